// A proxy on loopback that tunnels CONNECT requests and forwards plain HTTP requests sent
// in absolute form, recording what passed through it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/http/server.h"

namespace test_support::http {

template <class Connection>
class LoopbackListener;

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
    void serve(Connection& connection);

    std::uint16_t m_port = 0;
    mutable std::mutex m_mutex;
    std::vector<RecordedRequest> m_requests;
    std::unique_ptr<LoopbackListener<Connection>> m_listener;
};

} // namespace test_support::http
