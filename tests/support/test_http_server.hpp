// A loopback HTTP server for tests: httplib::Server on 127.0.0.1 at a free port, served from its
// own thread for the life of the object, with a record of every request it received. Answers are
// sent without Nagle delay and idle kept-alive connections are closed after a second.
#pragma once

#include <httplib.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace lumivex::test {

// One request as the server received it.
struct RecordedRequest {
    std::string method;
    std::string path;          // as sent, not percent-decoded
    std::string query;         // as sent, without the '?'
    httplib::Headers headers;  // names compared without regard to case
    std::string remote_addr;
    int remote_port = 0;
};

class TestHttpServer {
public:
    // Runs before the server starts listening: the place to add routes and settings.
    using Setup = std::function<void(httplib::Server&)>;

    // Returns once the server accepts connections; throws std::runtime_error when it cannot start.
    explicit TestHttpServer(const Setup& setup = {});
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    // Routes may also be added here after the start, before the requests that use them.
    // The pre-routing handler is taken by the request record.
    httplib::Server& server() { return server_; }

    int port() const { return port_; }
    // "http://127.0.0.1:<port><path>"
    std::string url(std::string_view path) const;

    // Every request received so far, in the order they reached the server.
    std::vector<RecordedRequest> requests() const;
    // Distinct client (address, port) pairs seen: the number of TCP connections used.
    std::size_t connection_count() const;

private:
    void record(const httplib::Request& request);

    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stopped_{false};
    mutable std::mutex mutex_;
    std::vector<RecordedRequest> requests_;
};

}  // namespace lumivex::test
