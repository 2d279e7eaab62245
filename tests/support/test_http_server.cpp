#include "support/test_http_server.hpp"

#include <chrono>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <utility>

#include "support/process_env.hpp"

namespace lumivex::test {
namespace {

// Loopback tests must reach the loopback server even on a machine whose environment names a
// proxy; set before main, while the program has a single thread.
const bool loopback_bypasses_proxy = [] {
    set_env("no_proxy", "127.0.0.1,localhost,::1");
    set_env("NO_PROXY", "127.0.0.1,localhost,::1");
    return true;
}();

}  // namespace

TestHttpServer::TestHttpServer(const Setup& setup) {
    server_.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
        record(request);
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // An idle kept-alive connection holds a server thread this long when the server stops.
    server_.set_keep_alive_timeout(1);
    // httplib writes head and body separately; without this every answer on a reused
    // connection waits for the client's delayed ACK.
    server_.set_tcp_nodelay(true);
    if (setup) setup(server_);

    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("test HTTP server: cannot bind a loopback port");
    thread_ = std::thread([this] {
        server_.listen_after_bind();
        stopped_ = true;
    });
    // stop() is a no-op until the accept loop runs, so the destructor needs it running.
    while (!server_.is_running() && !stopped_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!server_.is_running()) {
        thread_.join();
        throw std::runtime_error("test HTTP server: cannot listen");
    }
}

TestHttpServer::~TestHttpServer() {
    server_.stop();
    thread_.join();
}

std::string TestHttpServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<RecordedRequest> TestHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t TestHttpServer::connection_count() const {
    std::lock_guard lock(mutex_);
    std::set<std::pair<std::string, int>> clients;
    for (const auto& r : requests_) clients.emplace(r.remote_addr, r.remote_port);
    return clients.size();
}

void TestHttpServer::record(const httplib::Request& request) {
    RecordedRequest r;
    r.method = request.method;
    const auto question = request.target.find('?');
    r.path = request.target.substr(0, question);
    if (question != std::string::npos) r.query = request.target.substr(question + 1);
    r.headers = request.headers;
    r.remote_addr = request.remote_addr;
    r.remote_port = request.remote_port;
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(r));
}

}  // namespace lumivex::test
