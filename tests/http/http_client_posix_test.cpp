// HttpClient against loopback servers: what goes on the wire, how redirects are followed, how
// heads and bodies come back, and how failures are told apart.
#include "http/http_client.hpp"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/test_http_server.hpp"

namespace lumivex {
namespace {

using test::TestHttpServer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr const char* kAgent = "Lumivex-Test/1.0";

std::vector<std::string> values_of(const httplib::Headers& headers, const std::string& name) {
    std::vector<std::string> values;
    auto [first, last] = headers.equal_range(name);
    for (auto it = first; it != last; ++it) values.push_back(it->second);
    return values;
}

std::string repeated(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

HttpRequest req(std::string url, HttpHeaders headers = {}) {
    HttpRequest request;
    request.url = std::move(url);
    request.headers = std::move(headers);
    return request;
}

HttpClientOptions agent_options(std::string agent) {
    HttpClientOptions options;
    options.default_user_agent = std::move(agent);
    return options;
}

const std::string kFixedBody = repeated("0123456789", 1000);

// One loopback server with every route the tests below use, and a client with a default User-Agent.
class HttpClientTest : public ::testing::Test {
protected:
    ~HttpClientTest() override { release_slow_ = true; }

    HttpResponse get_ok(const HttpRequest& request) {
        auto result = client_.get(request);
        if (auto* failure = std::get_if<HttpFailure>(&result)) {
            ADD_FAILURE() << request.url << ": " << failure->text;
            return {};
        }
        return std::get<HttpResponse>(std::move(result));
    }

    HttpFailure get_failure(const HttpRequest& request) {
        auto result = client_.get(request);
        if (!std::holds_alternative<HttpFailure>(result)) {
            ADD_FAILURE() << request.url << ": expected a failure";
            return {};
        }
        return std::get<HttpFailure>(std::move(result));
    }

    static void add_routes(httplib::Server& s, std::atomic<bool>& release_slow) {
        s.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.get_param_value("n"), "application/octet-stream");
        });
        // /r/3 -> /r/2 -> /r/1 -> /r/0, which answers.
        s.Get(R"(/r/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            const int left = std::stoi(req.matches[1]);
            if (left == 0) {
                res.set_content("done", "application/octet-stream");
            } else {
                // A body of its own, which must not reach the receiver.
                res.set_redirect("/r/" + std::to_string(left - 1));
                res.set_content("moved", "application/octet-stream");
            }
        });
        s.Get(R"(/code/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.set_redirect("/echo?n=landed", std::stoi(req.matches[1]));
        });
        s.Get(R"(/to-host/([^/]+))", [](const httplib::Request& req, httplib::Response& res) {
            res.set_redirect(
                fmt::format("http://{}:{}/echo?n=landed", std::string(req.matches[1]), req.local_port));
        });
        s.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.status = std::stoi(req.matches[1]);
        });
        s.Get("/cookies", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Set-Cookie", "a=1");
            res.set_header("Set-Cookie", "b=2; Path=/");
            res.set_header("Set-Cookie", "c=3");
        });
        // Text, so that httplib compresses it for a client that accepts it.
        s.Get("/text", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(repeated("compressible text ", 500), "text/plain");
        });
        s.Get("/fixed", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(kFixedBody, "application/octet-stream");
        });
        s.Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream",
                                             [](std::size_t, httplib::DataSink& sink) {
                                                 for (std::string_view part : {"first,", "second,", "third"})
                                                     sink.write(part.data(), part.size());
                                                 sink.done();
                                                 return true;
                                             });
        });
        s.Get("/empty", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("", "application/octet-stream");
        });
        s.Get("/no-content", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
        // Announces 1000 bytes, sends 100 and hangs up.
        s.Get("/drop", [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(1000, "application/octet-stream",
                                     [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         if (offset > 0) return false;
                                         sink.write(std::string(100, 'x').data(), 100);
                                         return true;
                                     });
        });
        // A hundred bytes, then nothing for twenty seconds, or until the test is over.
        s.Get("/stall", [&release_slow](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider(
                "application/octet-stream", [&release_slow](size_t offset, httplib::DataSink& sink) {
                    if (offset == 0) {
                        sink.write(std::string(100, 'x').data(), 100);
                        return true;
                    }
                    for (int i = 0; i < 2000 && !release_slow; ++i)
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    sink.done();
                    return true;
                });
        });
        // Answers after two seconds, or as soon as the test is over.
        s.Get("/slow", [&release_slow](const httplib::Request&, httplib::Response& res) {
            for (int i = 0; i < 200 && !release_slow; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            res.set_content("late", "application/octet-stream");
        });
    }

    std::atomic<bool> release_slow_{false};
    TestHttpServer server_{[this](httplib::Server& s) { add_routes(s, release_slow_); }};
    HttpClient client_{agent_options(kAgent)};
};

// Serves one connection with a canned answer and keeps the raw request head: for the exact bytes
// a client puts on the wire (httplib's parsed headers are sorted) and answers httplib cannot give.
class RawServer {
public:
    explicit RawServer(std::string answer = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n")
        : answer_(std::move(answer)) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof addr;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), size) != 0 || listen(listener_, 1) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
            throw std::runtime_error("raw server: cannot listen");
        }
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve_one(); });
    }
    ~RawServer() {
        shutdown(listener_, SHUT_RDWR);  // wakes accept() when no client came
        if (thread_.joinable()) thread_.join();
        close(listener_);
    }

    std::string url() const { return fmt::format("http://127.0.0.1:{}/raw", port_); }

    // The header lines of the request received, in order (after the request line).
    std::vector<std::string> header_lines() {
        if (thread_.joinable()) thread_.join();
        std::vector<std::string> lines;
        std::size_t start = head_.find("\r\n");
        while (start != std::string::npos && start + 2 < head_.size()) {
            const std::size_t end = head_.find("\r\n", start + 2);
            if (end == std::string::npos || end == start + 2) break;
            lines.push_back(head_.substr(start + 2, end - start - 2));
            start = end;
        }
        return lines;
    }

private:
    void serve_one() {
        const int conn = accept(listener_, nullptr, nullptr);
        if (conn < 0) return;
        char buffer[4096];
        while (head_.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = recv(conn, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            head_.append(buffer, static_cast<std::size_t>(n));
        }
        (void)!send(conn, answer_.data(), answer_.size(), MSG_NOSIGNAL);
        close(conn);
    }

    const std::string answer_;
    int listener_ = -1;
    int port_ = 0;
    std::string head_;
    std::thread thread_;
};

TEST_F(HttpClientTest, UserAgentIsTheRequestsOwnOrTheDefault) {
    struct Case {
        const char* name;
        std::string client_agent;
        HttpHeaders headers;
        std::vector<std::string> seen;
    };
    const Case cases[] = {
        {"default", kAgent, {}, {kAgent}},
        {"request replaces default", kAgent, {{"User-Agent", "Custom/2"}}, {"Custom/2"}},
        {"request's, lower-case name", kAgent, {{"user-agent", "Custom/3"}}, {"Custom/3"}},
        {"none configured", "", {}, {}},
        // An unusable default must not reach the wire, nor inject a header line.
        {"unusable default falls back to none", "Bad\r\nX-Injected: 1", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpClient client(agent_options(c.client_agent));
        ASSERT_TRUE(std::holds_alternative<HttpResponse>(client.get(req(server_.url("/echo"), c.headers))));
        const auto seen = server_.requests().back().headers;
        EXPECT_EQ(values_of(seen, "User-Agent"), c.seen);
        EXPECT_EQ(seen.count("X-Injected"), 0u);
    }
}

TEST(HttpClientWireTest, HeadersGoOutInOrderWithTheirValuesUntouched) {
    RawServer server;
    HttpClient client(agent_options(kAgent));
    const HttpHeaders headers = {{"X-B", "2"},    {"X-A", "1"},      {"Accept", "text/html"},
                                 {"X-Empty", ""}, {"X-Tab", "a\tb"}, {"X-A", "3, with spaces "}};
    auto result = client.get(req(server.url(), headers));
    ASSERT_TRUE(std::holds_alternative<HttpResponse>(result)) << std::get<HttpFailure>(result).text;

    const auto lines = server.header_lines();
    std::vector<std::string> custom;
    for (const auto& line : lines) {
        const std::string name = line.substr(0, line.find(':'));
        if (name.starts_with("X-") || name == "Accept") custom.push_back(line);
    }
    EXPECT_THAT(custom, ElementsAre("X-B: 2", "X-A: 1", "Accept: text/html", "X-Empty:", "X-Tab: a\tb",
                                    "X-A: 3, with spaces "));
    // The library's defaults come first, and its own Accept gives way to the request's.
    ASSERT_FALSE(lines.empty());
    EXPECT_THAT(lines.front(), HasSubstr("Host: 127.0.0.1:"));
    EXPECT_THAT(lines, ::testing::Contains("User-Agent: " + std::string(kAgent)));
    EXPECT_THAT(lines, ::testing::Not(::testing::Contains("Accept: */*")));
}

TEST_F(HttpClientTest, ControlCharacterInHeaderFailsBeforeAnythingIsSent) {
    struct Case {
        std::pair<std::string, std::string> header;
        std::string text;
    };
    const Case cases[] = {
        {{"X-Line", "a\r\nX-Injected: 1"}, "invalid HTTP header value for X-Line"},
        {{"User-Agent", "a\nb"}, "invalid HTTP header value for User-Agent"},
        {{"Cookie", std::string("a\0b", 3)}, "invalid HTTP header value for Cookie"},
        {{"X-Low", "a\x01"}, "invalid HTTP header value for X-Low"},
        {{"X-Del", "a\x7f"}, "invalid HTTP header value for X-Del"},
        {{"Bad Name", "v"}, "invalid HTTP header name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header.first);
        const auto failure = get_failure(req(server_.url("/echo"), {{"X-Ok", "1"}, c.header}));
        EXPECT_EQ(failure.text, c.text);
        EXPECT_FALSE(failure.in_body);
    }
    EXPECT_THAT(server_.requests(), IsEmpty());
}

TEST_F(HttpClientTest, RepeatedResponseHeadersKeepEveryValueInOrder) {
    const auto response = get_ok(req(server_.url("/cookies")));
    EXPECT_THAT(response.head.header_values("set-cookie"), ElementsAre("a=1", "b=2; Path=/", "c=3"));
}

TEST_F(HttpClientTest, RedirectChainEndsAtTheFinalAnswer) {
    const auto response = get_ok(req(server_.url("/r/3")));
    EXPECT_EQ(response.head.status, 200);
    EXPECT_EQ(response.body, "done");
    EXPECT_EQ(response.head.final_url, server_.url("/r/0"));
    // The head is the final answer's alone, not the redirects' before it.
    EXPECT_THAT(response.head.header_values("Location"), IsEmpty());
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests.back().path, "/r/0");
}

TEST(HttpClientHeadTest, InterimAnswerIsNotPartOfTheHead) {
    RawServer server(
        "HTTP/1.1 103 Early Hints\r\nLink: </style.css>\r\n\r\n"
        "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-Final: yes\r\nConnection: close\r\n\r\nok");
    HttpClient client(HttpClientOptions{});
    auto result = client.get(req(server.url()));
    ASSERT_TRUE(std::holds_alternative<HttpResponse>(result)) << std::get<HttpFailure>(result).text;
    const auto& response = std::get<HttpResponse>(result);
    EXPECT_EQ(response.head.status, 200);
    EXPECT_EQ(response.body, "ok");
    EXPECT_THAT(response.head.header_values("Link"), IsEmpty());
    EXPECT_THAT(response.head.header_values("X-Final"), ElementsAre("yes"));
}

TEST_F(HttpClientTest, EveryRedirectStatusIsFollowedWithGet) {
    for (int code : {301, 302, 303, 307, 308}) {
        SCOPED_TRACE(code);
        const auto response = get_ok(req(server_.url(fmt::format("/code/{}", code))));
        EXPECT_EQ(response.head.status, 200);
        EXPECT_EQ(response.body, "landed");
        EXPECT_EQ(server_.requests().back().method, "GET");
    }
}

TEST_F(HttpClientTest, CredentialsStayWithTheFirstHost) {
    struct Case {
        std::string header;
        std::string target_host;
        bool kept;
    };
    const Case cases[] = {
        {"Cookie", "localhost", false}, {"authorization", "localhost", false}, {"COOKIE", "localhost", false},
        {"Cookie", "127.0.0.1", true},  {"Authorization", "127.0.0.1", true},  {"X-Other", "localhost", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header + " to " + c.target_host);
        const auto response = get_ok(req(server_.url("/to-host/" + c.target_host), {{c.header, "secret"}}));
        EXPECT_EQ(response.body, "landed");
        const auto requests = server_.requests();
        ASSERT_GE(requests.size(), 2u);
        EXPECT_EQ(requests[requests.size() - 2].headers.count(c.header), 1u);
        EXPECT_EQ(requests.back().headers.count(c.header), c.kept ? 1u : 0u);
    }
}

TEST_F(HttpClientTest, HttpsOnlyRequestRefusesARedirectToHttp) {
    HttpRequest request = req(server_.url("/to-host/127.0.0.1"));
    request.https_only = true;
    const auto failure = get_failure(request);
    EXPECT_FALSE(failure.in_body);
    EXPECT_THAT(failure.text, HasSubstr("non-https"));
    EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(HttpClientTest, RedirectsBeyondTheLimitFailTheRequest) {
    struct Case {
        int hops;
        int max_redirects;
        bool ok;
    };
    for (const Case c : {Case{2, 2, true}, Case{3, 2, false}, Case{1, 0, false}}) {
        SCOPED_TRACE(fmt::format("{} hops, limit {}", c.hops, c.max_redirects));
        HttpClientOptions options;
        options.max_redirects = c.max_redirects;
        HttpClient client(options);
        auto result = client.get(req(server_.url(fmt::format("/r/{}", c.hops))));
        ASSERT_EQ(std::holds_alternative<HttpResponse>(result), c.ok);
        if (!c.ok) {
            EXPECT_THAT(std::get<HttpFailure>(result).text, HasSubstr("too many redirects"));
            EXPECT_FALSE(std::get<HttpFailure>(result).in_body);
        }
    }
}

TEST_F(HttpClientTest, CompressedBodyIsDecodedAndHasNoKnownLength) {
    // Left alone, the library offers every coding it has; asked for, gzip alone.
    for (const HttpHeaders& headers : {HttpHeaders{}, HttpHeaders{{"Accept-Encoding", "gzip"}}}) {
        SCOPED_TRACE(headers.empty() ? "default codings" : "gzip");
        const auto response = get_ok(req(server_.url("/text"), headers));
        EXPECT_EQ(response.body, repeated("compressible text ", 500));
        const auto coding = response.head.header_values("Content-Encoding");
        ASSERT_EQ(coding.size(), 1u);
        if (!headers.empty()) {
            EXPECT_EQ(coding[0], "gzip");
        }
        EXPECT_EQ(response.head.content_length, std::nullopt);
    }
}

TEST_F(HttpClientTest, StatusTextUsesTheStandardPhraseNotTheServers) {
    EXPECT_EQ(get_ok(req(server_.url("/status/403"))).head.status_text(), "403 Forbidden");
    EXPECT_EQ(get_ok(req(server_.url("/status/599"))).head.status_text(), "599 <unknown status code>");
    EXPECT_EQ(http_status_text(418), "418 I'm a teapot");
    EXPECT_EQ(http_status_text(451), "451 Unavailable For Legal Reasons");
    EXPECT_EQ(http_status_text(306), "306 <unknown status code>");
}

TEST(UrlHostTest, FindsTheHostOfHttpAddresses) {
    struct Case {
        std::string url;
        std::string host;
    };
    const Case cases[] = {
        {"https://Live.Example.COM/room/1?x=1#top", "live.example.com"},
        {"http://user:pass@example.com:8080/path", "example.com"},
        {"http://example.com?next=http://evil.test/", "example.com"},
        {"http://example.com#@evil.test", "example.com"},
        {"http://[::1]:8080/", "[::1]"},
        {"HTTP://127.0.0.1", "127.0.0.1"},
        {"ftp://example.com/file", ""},
        {"example.com/path", ""},
        {"http://", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(url_host(c.url), c.host) << c.url;
}

TEST_F(HttpClientTest, StreamAnnouncesTheHeadOnceThenEveryChunk) {
    struct Case {
        std::string path;
        std::string body;
        std::optional<std::uint64_t> content_length;
    };
    const Case cases[] = {
        {"/fixed", kFixedBody, kFixedBody.size()},
        {"/chunked", "first,second,third", std::nullopt},
        {"/empty", "", 0},
        {"/no-content", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        int heads = 0;
        std::string body;
        std::optional<std::uint64_t> announced_length;
        auto result = client_.get_stream(
            req(server_.url(c.path)),
            [&](const HttpResponseHead& head) {
                ++heads;
                EXPECT_TRUE(body.empty()) << "head after a chunk";
                announced_length = head.content_length;
                return true;
            },
            [&](std::string_view chunk) {
                EXPECT_EQ(heads, 1) << "chunk before the head";
                body += chunk;
                return true;
            });
        ASSERT_TRUE(std::holds_alternative<HttpResponseHead>(result)) << std::get<HttpFailure>(result).text;
        EXPECT_EQ(heads, 1);
        EXPECT_EQ(body, c.body);
        EXPECT_EQ(announced_length, c.content_length);
        EXPECT_EQ(std::get<HttpResponseHead>(result).content_length, c.content_length);
    }
}

TEST_F(HttpClientTest, ReceiverCanStopAtTheHeadOrInTheBody) {
    int chunks = 0;
    auto at_head = client_.get_stream(
        req(server_.url("/fixed")), [](const HttpResponseHead&) { return false; },
        [&](std::string_view) { return ++chunks, true; });
    ASSERT_TRUE(std::holds_alternative<HttpResponseHead>(at_head)) << "stopping at the head is not a failure";
    EXPECT_EQ(std::get<HttpResponseHead>(at_head).status, 200);
    EXPECT_EQ(chunks, 0);

    auto in_body = client_.get_stream(
        req(server_.url("/fixed")), [](const HttpResponseHead&) { return true; },
        [](std::string_view) { return false; });
    ASSERT_TRUE(std::holds_alternative<HttpFailure>(in_body));
    const auto& failure = std::get<HttpFailure>(in_body);
    EXPECT_EQ(failure.text, "stopped by the receiver");
    EXPECT_TRUE(failure.in_body);
    ASSERT_TRUE(failure.head.has_value());
    EXPECT_EQ(failure.head->status, 200);
}

TEST_F(HttpClientTest, ConnectionLostInTheBodyIsABodyFailureWithTheHead) {
    const auto failure = get_failure(req(server_.url("/drop")));
    EXPECT_TRUE(failure.in_body);
    ASSERT_TRUE(failure.head.has_value());
    EXPECT_EQ(failure.head->status, 200);
    EXPECT_EQ(failure.head->content_length, 1000u);
}

TEST(HttpClientFailureTest, RefusedConnectionIsARequestFailure) {
    std::string closed_url;
    {
        TestHttpServer gone;
        closed_url = gone.url("/");
    }
    HttpClient client(HttpClientOptions{});
    auto result = client.get(req(closed_url));
    ASSERT_TRUE(std::holds_alternative<HttpFailure>(result));
    const auto& failure = std::get<HttpFailure>(result);
    EXPECT_FALSE(failure.in_body);
    EXPECT_FALSE(failure.head.has_value());
    EXPECT_FALSE(failure.text.empty());
}

TEST_F(HttpClientTest, TotalTimeoutEndsAStalledRequest) {
    HttpClientOptions options;
    options.total_timeout = std::chrono::milliseconds(200);
    HttpClient client(options);
    auto result = client.get(req(server_.url("/slow")));
    ASSERT_TRUE(std::holds_alternative<HttpFailure>(result));
    EXPECT_THAT(std::get<HttpFailure>(result).text, HasSubstr("timed out"));
    EXPECT_FALSE(std::get<HttpFailure>(result).in_body);
}

TEST_F(HttpClientTest, AStalledBodyFailsUnderTheLowSpeedLimitOrAtAStop) {
    HttpClientOptions options;
    options.low_speed = LowSpeedLimit{1024, std::chrono::seconds(1)};
    HttpClient slow_limit(options);
    const auto too_slow = slow_limit.get(req(server_.url("/stall")));
    ASSERT_TRUE(std::holds_alternative<HttpFailure>(too_slow));
    EXPECT_THAT(std::get<HttpFailure>(too_slow).text, HasSubstr("too slow"));
    EXPECT_TRUE(std::get<HttpFailure>(too_slow).in_body);

    Latch stop;
    HttpRequest stoppable = req(server_.url("/stall"));
    stoppable.stop = &stop;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop.set();
    });
    const auto stopped = client_.get(stoppable);
    stopper.join();
    ASSERT_TRUE(std::holds_alternative<HttpFailure>(stopped));
    EXPECT_EQ(std::get<HttpFailure>(stopped).text, "stopped");
    EXPECT_TRUE(std::get<HttpFailure>(stopped).in_body);
    // A request made after the stop is not sent at all.
    const auto after = client_.get(stoppable);
    ASSERT_TRUE(std::holds_alternative<HttpFailure>(after));
    EXPECT_FALSE(std::get<HttpFailure>(after).in_body);
}

TEST(HttpClientConnectionTest, SequentialRequestsReuseOneConnection) {
    TestHttpServer server([](httplib::Server& s) {
        s.set_keep_alive_max_count(100);
        s.Get("/",
              [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    });
    HttpClient client(HttpClientOptions{});
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(std::holds_alternative<HttpResponse>(client.get(req(server.url("/")))));
    EXPECT_EQ(server.requests().size(), 20u);
    EXPECT_EQ(server.connection_count(), 1u);
}

TEST_F(HttpClientTest, ConcurrentRequestsOnOneClientEachGetTheirOwnAnswer) {
    constexpr int kThreads = 4;
    constexpr int kRequests = 10;
    std::vector<std::thread> threads;
    std::atomic<int> right{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRequests; ++i) {
                const std::string n = fmt::format("{}-{}", t, i);
                auto result = client_.get(req(server_.url("/echo?n=" + n)));
                if (auto* response = std::get_if<HttpResponse>(&result); response && response->body == n)
                    ++right;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(right, kThreads * kRequests);
}

}  // namespace
}  // namespace lumivex
