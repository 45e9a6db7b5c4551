// The socket calls of the loopback servers and proxy whose spelling differs between
// systems; socket_linux.cpp and socket_windows.cpp hold them. A socket is an int on both:
// Windows socket handles are small numbers, and OpenSSL takes them as int too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/base/handle.h"

namespace test_support::http {

// A TCP connection to `host` (IPv4) and `port`, with Nagle off; -1 when it fails.
int connect_to(const std::string& host, int port);
// A listening socket on 127.0.0.1 with a free port.
int listen_on_loopback(std::uint16_t& port);

namespace net {

// The next connection on `listener`, not inherited by child processes; -1 on an error.
int accept_connection(int listener);
void close_socket(int socket);
// Closes with a reset (RST) instead of an orderly end (FIN).
void reset_connection(int socket);
// Wakes the thread blocked accepting on `listener`; true when that closed the socket too.
bool wake_accept(int listener);
// Ends both directions: wakes a thread blocked on the socket.
void shut_down(int socket);
// What one call moved: a count, 0 at the end of the stream, negative on an error.
// Interrupted calls are retried; a peer that went away never raises a signal.
long send_some(int socket, const char* data, std::size_t size);
long receive_some(int socket, char* data, std::size_t size);
bool send_all(int socket, const char* data, std::size_t size);
// Blocks until `a` or `b` has something to read or has hung up: 0 for a, 1 for b, -1 on an
// error.
int wait_readable(int a, int b);
// The whole file over a plain socket.
bool send_file(int socket, const std::filesystem::path& file);
// Reads `file` in pieces of 1 MiB and hands each to `send`; false when the file cannot be
// read or `send` fails.
bool send_in_pieces(const std::filesystem::path& file,
                    const std::function<bool(std::string_view)>& send);
// A write to a peer that went away fails instead of ending the test program. OpenSSL
// writes without MSG_NOSIGNAL, so the signal is blocked in the servers' own threads, never
// ignored for the whole process: a client under test that raised it must still end the test.
void block_broken_pipe_in_this_thread();

} // namespace net

// A socket closed when dropped.
using Socket = platform::UniqueValue<int, net::close_socket, -1>;

} // namespace test_support::http
