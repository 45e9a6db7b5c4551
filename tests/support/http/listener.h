// The accepting side of the loopback server and proxy: a socket on 127.0.0.1 with a free
// port, a thread that accepts on it and a thread for each connection.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/http/socket.h"
#include "support/http/stream.h"

namespace test_support::http {

// `Connection` is the owner's per-connection state with a `stream` member
// (std::unique_ptr<Stream>). Stopping wakes every connection's stream and waits for its
// thread, so whatever `serve` uses must outlive stop().
template <class Connection>
class LoopbackListener {
public:
    // Makes the connection for an accepted socket, on the accepting thread.
    using Open = std::function<std::unique_ptr<Connection>(int fd)>;
    // Serves one connection on its own thread.
    using Serve = std::function<void(Connection&)>;

    // Throws when no socket can be had; `who` names the owner in that error.
    LoopbackListener(const std::string& who, Open open, Serve serve)
        : m_open(std::move(open)), m_serve(std::move(serve)) {
        m_socket.reset(listen_on_loopback(m_port));
        if (!m_socket)
            throw std::runtime_error(who + ": cannot listen on loopback");
        m_acceptor = std::thread([this] {
            // Each connection's thread inherits this, so the block covers the whole server.
            net::block_broken_pipe_in_this_thread();
            accept_loop();
        });
    }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;
    ~LoopbackListener() { stop(); }

    std::uint16_t port() const { return m_port; }
    bool stopping() const { return m_stopping; }

    void stop() {
        if (m_stopping.exchange(true))
            return;
        const bool closed = net::wake_accept(m_socket.get());
        m_acceptor.join();
        if (closed)
            static_cast<void>(m_socket.take());
        else
            m_socket.reset();
        std::vector<Running> running;
        {
            const std::lock_guard lock(m_mutex);
            running.swap(m_running);
        }
        for (auto& each : running)
            each.connection->stream->shut_down();
        for (auto& each : running)
            each.thread.join();
    }

private:
    struct Running {
        std::unique_ptr<Connection> connection;
        std::thread thread;
    };

    void accept_loop() {
        while (!m_stopping) {
            const int fd = net::accept_connection(m_socket.get());
            if (fd < 0) {
                if (m_stopping)
                    return;
                continue;
            }
            Running each{m_open(fd), {}};
            Connection& connection = *each.connection;
            const std::lock_guard lock(m_mutex);
            if (m_stopping)
                return;
            each.thread = std::thread([this, &connection] { m_serve(connection); });
            m_running.push_back(std::move(each));
        }
    }

    Open m_open;
    Serve m_serve;
    Socket m_socket;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::vector<Running> m_running;
};

} // namespace test_support::http
