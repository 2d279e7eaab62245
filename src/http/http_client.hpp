// The program's HTTP client (libcurl): GET with the program's own headers, redirects followed by
// the client itself, gzip answers decoded, every response header kept in order (Set-Cookie can
// repeat), the body as text or as a stream of chunks, time-outs and a low-speed limit per client,
// a stop signal per request, proxies from the usual environment variables, and connections kept
// open for the later requests of the same client.
//
// Only http and https are spoken. A request whose header value holds a control character fails
// before anything is sent. A Cookie or Authorization header is sent only to the host of the
// address asked for: a redirect to another host, or from https to plain http, does not carry it on.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "runtime/waitable.hpp"
#include "util/result.hpp"

namespace lumivex {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// A transfer slower than `bytes_per_second` for `period` fails: a source that stalls is given up.
struct LowSpeedLimit {
    long bytes_per_second = 0;
    std::chrono::seconds period{0};
};

struct HttpClientOptions {
    std::string default_user_agent;  // sent when a request sets no User-Agent itself; empty: none
    std::optional<std::chrono::milliseconds> total_timeout;    // connect to last body byte
    std::optional<std::chrono::milliseconds> connect_timeout;  // each connection attempt
    std::optional<LowSpeedLimit> low_speed;
    int max_redirects = 10;
};

struct HttpRequest {
    std::string url;
    // Sent in this order after the client's own defaults. A User-Agent here replaces the default.
    HttpHeaders headers;
    // Redirects may lead to https addresses only (used for downloads from built-in sources).
    bool https_only = false;
    // Once set, the transfer ends (within about a second, also while nothing arrives) and fails
    // with the text "stopped".
    const Latch* stop = nullptr;
};

// What is known once the status line and headers of the final answer have arrived.
struct HttpResponseHead {
    long status = 0;
    std::string final_url;  // the address after every redirect, written out whole
    HttpHeaders headers;    // every header line of the final answer, in the order received
    std::optional<std::uint64_t> content_length;  // when the body length is known exactly

    // Every value of a header (name compared without regard to case), in the order received.
    std::vector<std::string> header_values(std::string_view name) const;
    // "403 Forbidden", or "403 <unknown status code>" for a code without a standard phrase.
    std::string status_text() const;
};

struct HttpResponse {
    HttpResponseHead head;
    std::string body;
};

// A failed exchange: `in_body` tells whether the head had arrived (the failure came while the
// body was read) or the request itself failed (no connection, time-out, TLS, refused header).
struct HttpFailure {
    std::string text;
    bool in_body = false;
    // The head, when it had arrived before the failure.
    std::optional<HttpResponseHead> head;
};

// Receives the body as it arrives. Returning false ends the transfer (reported as a failure
// with in_body set and the text "stopped by the receiver").
using HttpChunkSink = std::function<bool(std::string_view chunk)>;
// Called once with the head of the final answer, before the first chunk. Returning false ends
// the transfer before the body is read (not a failure: the result is the head).
using HttpHeadSink = std::function<bool(const HttpResponseHead& head)>;

class HttpClient {
public:
    // Never fails: when the client cannot be configured as asked it falls back to the library's
    // plain settings (no default User-Agent, no time-outs).
    explicit HttpClient(HttpClientOptions options);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // The whole answer, body as text.
    std::variant<HttpResponse, HttpFailure> get(const HttpRequest& request) const;

    // Streams the body to `on_chunk` after `on_head`; the result is the head or the failure.
    std::variant<HttpResponseHead, HttpFailure> get_stream(const HttpRequest& request,
                                                           const HttpHeadSink& on_head,
                                                           const HttpChunkSink& on_chunk) const;

    const HttpClientOptions& options() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The standard reason phrase of a status code, or none.
std::optional<std::string_view> http_reason_phrase(long status);

// "<code> <phrase>", with "<unknown status code>" in place of a phrase the code has not.
std::string http_status_text(long status);

// The host of an absolute http(s) address, lower-cased, without port or credentials; empty when
// the address has none.
std::string url_host(std::string_view url);

// "scheme://host[:port]" of an address of any scheme, lower-cased, with the port only when the
// address names one; empty when it has no host.
std::string url_origin(std::string_view url);

// An http(s) address as libcurl's URL parser writes it back whole; the error is the parser's text.
Result<std::string> parse_web_url(std::string_view url);

}  // namespace lumivex
