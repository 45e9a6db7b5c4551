// A proxy on loopback that tunnels CONNECT requests and forwards plain HTTP requests sent
// in absolute form, recording what passed through it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/http/server.h"

namespace test_support::http {

class LoopbackProxy {
public:
    LoopbackProxy();
    LoopbackProxy(const LoopbackProxy&) = delete;
    LoopbackProxy& operator=(const LoopbackProxy&) = delete;
    ~LoopbackProxy();

    std::uint16_t port() const { return m_port; }
    // "http://127.0.0.1:port"
    std::string address() const;
    // Each request the proxy received: CONNECT with "host:port", or GET with the address.
    std::vector<RecordedRequest> requests() const;
    void clear();

private:
    struct Connection;
    void accept_loop();
    void serve(Connection& connection);

    int m_listener = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptor;
    mutable std::mutex m_mutex;
    std::vector<RecordedRequest> m_requests;
    std::vector<std::unique_ptr<Connection>> m_connections;
};

} // namespace test_support::http
