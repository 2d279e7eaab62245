// HttpClient on libcurl easy handles. Redirects are followed here rather than by libcurl so that
// every hop can be checked (credentials kept to the first host, https-only downloads) and so that
// the head handed out is always the final answer's.
#include "http/http_client.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <climits>
#include <exception>
#include <mutex>

#include "util/text.hpp"

namespace lumivex {
namespace {

bool is_token_char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool valid_header_name(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), is_token_char);
}

// Control characters would let a value end the header line and start another one.
bool valid_header_value(std::string_view value) {
    return std::none_of(value.begin(), value.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return (c < 0x20 && c != '\t') || c == 0x7F;
    });
}

CURLcode global_init_result() {
    static std::once_flag once;
    static CURLcode result = CURLE_FAILED_INIT;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    return result;
}

struct UrlParts {
    std::string scheme;  // lower-cased
    std::string host;    // lower-cased, IPv6 addresses in brackets
    std::string port;    // as the address gives it; empty when it gives none
};

// Parsed with libcurl's own URL parser so that the host checked is the host connected to. Any
// scheme with a host is read when `any_scheme` is set, else only http and https.
std::optional<UrlParts> parse_url(std::string_view url, bool any_scheme) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
    if (!handle) return std::nullopt;
    const std::string text(url);
    if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), any_scheme ? CURLU_NON_SUPPORT_SCHEME : 0) !=
        CURLUE_OK)
        return std::nullopt;
    auto part = [&](CURLUPart which) -> std::optional<std::string> {
        char* value = nullptr;
        if (curl_url_get(handle.get(), which, &value, 0) != CURLUE_OK || value == nullptr) {
            return std::nullopt;
        }
        std::string out(value);
        curl_free(value);
        std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
        return out;
    };
    auto scheme = part(CURLUPART_SCHEME);
    auto host = part(CURLUPART_HOST);
    if (!scheme || !host || host->empty()) return std::nullopt;
    if (!any_scheme && *scheme != "http" && *scheme != "https") return std::nullopt;
    return UrlParts{std::move(*scheme), std::move(*host), part(CURLUPART_PORT).value_or("")};
}

std::optional<UrlParts> parse_http_url(std::string_view url) { return parse_url(url, false); }

bool is_followed_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Headers that belong to the host first asked for and must not follow a redirect elsewhere.
// Host is among them because a custom one would send the new server the old server's name.
bool is_host_bound_header(std::string_view name) {
    return equals_ignoring_ascii_case(name, "Cookie") || equals_ignoring_ascii_case(name, "Authorization") ||
           equals_ignoring_ascii_case(name, "Host");
}

long parse_status_line(std::string_view line) {
    const auto space = line.find(' ');
    if (space == std::string_view::npos) return 0;
    long status = 0;
    int digits = 0;
    for (std::size_t i = space + 1; i < line.size() && digits < 3; ++i) {
        const char c = line[i];
        if (c == ' ' && digits == 0) continue;
        if (c < '0' || c > '9') break;
        status = status * 10 + (c - '0');
        ++digits;
    }
    return digits == 3 ? status : 0;
}

HttpFailure request_failure(std::string text) { return HttpFailure{std::move(text), false, std::nullopt}; }

using CurlHeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// What one hop's transfer has seen so far, fed by libcurl's header and body callbacks.
struct Transfer {
    enum class Stage { head, redirect, body };

    CURL* easy = nullptr;
    const HttpHeadSink* on_head = nullptr;
    const HttpChunkSink* on_chunk = nullptr;

    Stage stage = Stage::head;
    long status = 0;
    HttpHeaders headers;
    std::optional<HttpResponseHead> head;  // made on first need, once the final head is complete
    bool head_delivered = false;
    bool stopped_by_head = false;
    bool stopped_by_receiver = false;
    const Latch* stop = nullptr;
    bool stopped = false;
    std::exception_ptr callback_error;  // exceptions must not unwind through libcurl

    void start_hop() {
        stage = Stage::head;
        status = 0;
        headers.clear();
        head.reset();
    }

    bool has_header(std::string_view name) const {
        return std::any_of(headers.begin(), headers.end(),
                           [&](const auto& h) { return equals_ignoring_ascii_case(h.first, name); });
    }

    // Final URL and length are read from libcurl only now: both are settled by the time the
    // body starts or the transfer ends, not necessarily at the blank line ending the head.
    HttpResponseHead& final_head() {
        if (!head) {
            HttpResponseHead h;
            h.status = status;
            if (h.status == 0) curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &h.status);
            char* url = nullptr;
            if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url) h.final_url = url;
            curl_off_t length = -1;
            // A decoded body is not as long as the length announced for the encoded one.
            if (!has_header("Content-Encoding") &&
                curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
                length >= 0) {
                h.content_length = static_cast<std::uint64_t>(length);
            }
            h.headers = std::move(headers);
            head = std::move(h);
        }
        return *head;
    }

    void on_header_line(std::string_view line) {
        // Once the final head is complete, what follows (chunked trailers) is not part of it.
        if (stage != Stage::head) return;
        if (line.starts_with("HTTP/")) {
            // Each response of the exchange (1xx, redirect, final) starts afresh.
            headers.clear();
            status = parse_status_line(line);
            return;
        }
        if (trim_ascii(line).empty()) {
            if (status >= 100 && status < 200) return;  // an interim answer: the real one follows
            stage = (is_followed_redirect(status) && has_header("Location")) ? Stage::redirect : Stage::body;
            return;
        }
        if ((line.front() == ' ' || line.front() == '\t') && !headers.empty()) {
            // An obsolete folded line continues the previous value.
            auto& value = headers.back().second;
            value += ' ';
            value += trim_ascii(line);
            return;
        }
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) return;
        headers.emplace_back(std::string(trim_ascii(line.substr(0, colon))),
                             std::string(trim_ascii(line.substr(colon + 1))));
    }

    bool on_body(std::string_view chunk) {
        if (stage != Stage::body) return true;  // a redirect's own body is of no use
        try {
            if (!head_delivered) {
                head_delivered = true;
                if (*on_head && !(*on_head)(final_head())) {
                    stopped_by_head = true;
                    return false;
                }
            }
            if (*on_chunk && !(*on_chunk)(chunk)) {
                stopped_by_receiver = true;
                return false;
            }
        } catch (...) {
            callback_error = std::current_exception();
            return false;
        }
        return true;
    }
};

extern "C" size_t header_callback(char* data, size_t size, size_t count, void* user) {
    const size_t length = size * count;
    static_cast<Transfer*>(user)->on_header_line(std::string_view(data, length));
    return length;
}

extern "C" size_t body_callback(char* data, size_t size, size_t count, void* user) {
    const size_t length = size * count;
    // libcurl never hands over an empty piece, so 0 is always an abort here.
    return static_cast<Transfer*>(user)->on_body(std::string_view(data, length)) ? length : 0;
}

// libcurl calls it about once a second while nothing arrives, and more often while data flows.
extern "C" int progress_callback(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(user);
    if (transfer->stop == nullptr || !transfer->stop->is_set()) return 0;
    transfer->stopped = true;
    return 1;
}

long as_curl_ms(std::chrono::milliseconds ms) {
    return static_cast<long>(std::min<std::chrono::milliseconds::rep>(ms.count(), LONG_MAX));
}

bool valid_options(const HttpClientOptions& o) {
    auto positive = [](const std::optional<std::chrono::milliseconds>& t) { return !t || t->count() > 0; };
    const bool speed = !o.low_speed || (o.low_speed->bytes_per_second > 0 && o.low_speed->period.count() > 0);
    return valid_header_value(o.default_user_agent) && positive(o.total_timeout) &&
           positive(o.connect_timeout) && speed && o.max_redirects >= 0;
}

constexpr std::size_t kMaxIdleHandles = 16;
// A body's announced length is trusted for pre-allocation only up to this much.
constexpr std::uint64_t kMaxBodyReserve = 16 * 1024 * 1024;

}  // namespace

// The share handle holds the DNS and TLS session caches for every transfer of the client. Open
// connections are not put in it: libcurl does not support a shared connection cache used by
// concurrent threads. Each pooled easy handle keeps its own connections instead, and the most
// recently used handle is lent first, so a series of requests keeps using the same connection.
struct HttpClient::Impl {
    HttpClientOptions options;
    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks;
    std::mutex pool_mutex;
    std::vector<CURL*> idle;

    explicit Impl(HttpClientOptions wanted) {
        const bool curl_ready = global_init_result() == CURLE_OK;
        options = (curl_ready && valid_options(wanted)) ? std::move(wanted) : HttpClientOptions{};
        if (curl_ready) share = make_share();
    }

    ~Impl() {
        for (CURL* easy : idle) curl_easy_cleanup(easy);
        if (share) curl_share_cleanup(share);
    }

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Impl*>(user)->share_lock(data).lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<Impl*>(user)->share_lock(data).unlock();
    }

    std::mutex& share_lock(curl_lock_data data) {
        const auto index = static_cast<std::size_t>(data);
        return share_locks[index < share_locks.size() ? index : 0];
    }

    CURLSH* make_share() {
        CURLSH* sh = curl_share_init();
        if (!sh) return nullptr;
        const bool ok = curl_share_setopt(sh, CURLSHOPT_USERDATA, this) == CURLSHE_OK &&
                        curl_share_setopt(sh, CURLSHOPT_LOCKFUNC, &Impl::lock) == CURLSHE_OK &&
                        curl_share_setopt(sh, CURLSHOPT_UNLOCKFUNC, &Impl::unlock) == CURLSHE_OK &&
                        curl_share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK &&
                        curl_share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
        if (!ok) {
            // Without the caches requests still work, only with more look-ups and handshakes.
            curl_share_cleanup(sh);
            return nullptr;
        }
        return sh;
    }

    CURL* acquire() {
        {
            std::lock_guard lock(pool_mutex);
            if (!idle.empty()) {
                CURL* easy = idle.back();
                idle.pop_back();
                return easy;
            }
        }
        CURL* easy = curl_easy_init();
        if (easy && share) curl_easy_setopt(easy, CURLOPT_SHARE, share);
        return easy;
    }

    void release(CURL* easy) {
        // Reset drops the options (and pointers to this request's buffers) but keeps the
        // handle's open connections and its share.
        curl_easy_reset(easy);
        {
            std::lock_guard lock(pool_mutex);
            if (idle.size() < kMaxIdleHandles) {
                idle.push_back(easy);
                return;
            }
        }
        curl_easy_cleanup(easy);
    }

    void set_client_options(CURL* easy) const {
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
        // A proxy's CONNECT answer would otherwise reach the header callback as a response.
        curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
#ifdef _WIN32
        // Schannel refuses a certificate whose revocation it cannot look up (CRYPT_E_NO_REVOCATION_CHECK),
        // which a scanning antivirus or a company proxy in the way causes; a certificate known to be
        // revoked is still refused, and every other check stays.
        curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
        curl_easy_setopt(easy, CURLOPT_PROXY_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
#endif
        if (options.connect_timeout) {
            curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, as_curl_ms(*options.connect_timeout));
        }
        if (options.low_speed) {
            curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, options.low_speed->bytes_per_second);
            curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME,
                             static_cast<long>(options.low_speed->period.count()));
        }
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &header_callback);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &body_callback);
    }

    static std::optional<HttpFailure> check_headers(const HttpHeaders& headers) {
        for (const auto& [name, value] : headers) {
            if (!valid_header_name(name)) return request_failure("invalid HTTP header name");
            if (!valid_header_value(value)) {
                return request_failure(fmt::format("invalid HTTP header value for {}", name));
            }
        }
        return std::nullopt;
    }

    // None when memory ran out; an empty list (null) when no header is left to send.
    static std::optional<CurlHeaderList> header_list(const HttpHeaders& headers, bool drop_host_bound) {
        CurlHeaderList list(nullptr, curl_slist_free_all);
        for (const auto& [name, value] : headers) {
            if (drop_host_bound && is_host_bound_header(name)) continue;
            // libcurl reads "Name:" with nothing after it as "do not send Name"; "Name;" sends it empty.
            const std::string line = trim_ascii(value).empty() ? name + ";" : name + ": " + value;
            curl_slist* grown = curl_slist_append(list.get(), line.c_str());
            if (!grown) return std::nullopt;
            list.release();
            list.reset(grown);
        }
        return list;
    }

    std::variant<HttpResponseHead, HttpFailure> fetch(const HttpRequest& request, const HttpHeadSink& on_head,
                                                      const HttpChunkSink& on_chunk) {
        if (auto refused = check_headers(request.headers)) return std::move(*refused);

        struct Lease {
            Impl& impl;
            CURL* easy;
            ~Lease() {
                if (easy) impl.release(easy);
            }
        } lease{*this, acquire()};
        CURL* easy = lease.easy;
        if (!easy) return request_failure("cannot start an HTTP transfer");

        set_client_options(easy);
        const bool own_agent = std::any_of(request.headers.begin(), request.headers.end(), [](const auto& h) {
            return equals_ignoring_ascii_case(h.first, "User-Agent");
        });
        if (!own_agent && !options.default_user_agent.empty()) {
            curl_easy_setopt(easy, CURLOPT_USERAGENT, options.default_user_agent.c_str());
        }

        std::array<char, CURL_ERROR_SIZE> error_text{};
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text.data());

        Transfer transfer;
        transfer.easy = easy;
        transfer.on_head = &on_head;
        transfer.on_chunk = &on_chunk;
        transfer.stop = request.stop;
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
        if (request.stop != nullptr) {
            curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &progress_callback);
            curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
            curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        }

        const auto started = std::chrono::steady_clock::now();
        const std::string first_host = url_host(request.url);
        std::string url = request.url;
        bool left_first_host = false;
        int redirects = 0;

        while (true) {
            const auto headers = header_list(request.headers, left_first_host);
            if (!headers) return request_failure("out of memory for HTTP headers");
            curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers->get());
            curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
            if (options.total_timeout) {
                // The limit covers the whole chain of redirects, not each hop.
                const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - started);
                const auto left = *options.total_timeout - spent;
                if (left.count() <= 0) {
                    return request_failure(
                        fmt::format("timed out after {} ms", options.total_timeout->count()));
                }
                curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, as_curl_ms(left));
            }

            if (request.stop != nullptr && request.stop->is_set()) return request_failure("stopped");
            transfer.start_hop();
            error_text[0] = '\0';
            const CURLcode code = curl_easy_perform(easy);
            if (transfer.callback_error) std::rethrow_exception(transfer.callback_error);
            if (transfer.stopped_by_head) return std::move(transfer.final_head());
            if (code != CURLE_OK) {
                const bool in_body = transfer.stage == Transfer::Stage::body;
                std::string text = transfer.stopped_by_receiver ? std::string("stopped by the receiver")
                                   : transfer.stopped           ? std::string("stopped")
                                   : error_text[0] != '\0'      ? std::string(trim_ascii(error_text.data()))
                                                                : std::string(curl_easy_strerror(code));
                std::optional<HttpResponseHead> head;
                if (in_body) head = std::move(transfer.final_head());
                return HttpFailure{std::move(text), in_body, std::move(head)};
            }
            if (transfer.stage != Transfer::Stage::redirect) break;

            char* location = nullptr;
            curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location);
            if (!location) {
                return request_failure(fmt::format("redirect ({}) to an unusable address", transfer.status));
            }
            if (redirects >= options.max_redirects) {
                return request_failure(
                    fmt::format("too many redirects (more than {})", options.max_redirects));
            }
            const auto target = parse_http_url(location);
            if (!target) {
                return request_failure(fmt::format("redirect to an unsupported address: {}", location));
            }
            if (request.https_only && target->scheme != "https") {
                return request_failure(fmt::format("refused redirect to a non-https address: {}", location));
            }
            // Credentials stay with the first host, and never go on over plain http once the
            // exchange has been encrypted.
            const auto current = parse_http_url(url);
            const bool downgrade = current && current->scheme == "https" && target->scheme != "https";
            if (target->host != first_host || downgrade) {
                left_first_host = true;
            }
            url = location;
            ++redirects;
        }

        HttpResponseHead& head = transfer.final_head();
        if (!transfer.head_delivered) {
            // An empty body: the head is announced at the end instead of at the first byte.
            transfer.head_delivered = true;
            if (on_head) on_head(head);
        }
        return std::move(head);
    }
};

HttpClient::HttpClient(HttpClientOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

HttpClient::~HttpClient() = default;

std::variant<HttpResponse, HttpFailure> HttpClient::get(const HttpRequest& request) const {
    std::string body;
    auto result = impl_->fetch(
        request,
        [&body](const HttpResponseHead& head) {
            if (head.content_length)
                body.reserve(static_cast<std::size_t>(std::min(*head.content_length, kMaxBodyReserve)));
            return true;
        },
        [&body](std::string_view chunk) {
            body.append(chunk);
            return true;
        });
    if (auto* failure = std::get_if<HttpFailure>(&result)) return std::move(*failure);
    return HttpResponse{std::move(std::get<HttpResponseHead>(result)), std::move(body)};
}

std::variant<HttpResponseHead, HttpFailure> HttpClient::get_stream(const HttpRequest& request,
                                                                   const HttpHeadSink& on_head,
                                                                   const HttpChunkSink& on_chunk) const {
    return impl_->fetch(request, on_head, on_chunk);
}

const HttpClientOptions& HttpClient::options() const { return impl_->options; }

std::vector<std::string> HttpResponseHead::header_values(std::string_view name) const {
    std::vector<std::string> values;
    for (const auto& [key, value] : headers) {
        if (equals_ignoring_ascii_case(key, name)) values.push_back(value);
    }
    return values;
}

std::string HttpResponseHead::status_text() const { return http_status_text(status); }

std::optional<std::string_view> http_reason_phrase(long status) {
    switch (status) {
        case 100:
            return "Continue";
        case 101:
            return "Switching Protocols";
        case 102:
            return "Processing";
        case 103:
            return "Early Hints";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 202:
            return "Accepted";
        case 203:
            return "Non-Authoritative Information";
        case 204:
            return "No Content";
        case 205:
            return "Reset Content";
        case 206:
            return "Partial Content";
        case 207:
            return "Multi-Status";
        case 208:
            return "Already Reported";
        case 226:
            return "IM Used";
        case 300:
            return "Multiple Choices";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 305:
            return "Use Proxy";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 402:
            return "Payment Required";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 406:
            return "Not Acceptable";
        case 407:
            return "Proxy Authentication Required";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 410:
            return "Gone";
        case 411:
            return "Length Required";
        case 412:
            return "Precondition Failed";
        case 413:
            return "Payload Too Large";
        case 414:
            return "URI Too Long";
        case 415:
            return "Unsupported Media Type";
        case 416:
            return "Range Not Satisfiable";
        case 417:
            return "Expectation Failed";
        case 418:
            return "I'm a teapot";
        case 421:
            return "Misdirected Request";
        case 422:
            return "Unprocessable Entity";
        case 423:
            return "Locked";
        case 424:
            return "Failed Dependency";
        case 425:
            return "Too Early";
        case 426:
            return "Upgrade Required";
        case 428:
            return "Precondition Required";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 451:
            return "Unavailable For Legal Reasons";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        case 505:
            return "HTTP Version Not Supported";
        case 506:
            return "Variant Also Negotiates";
        case 507:
            return "Insufficient Storage";
        case 508:
            return "Loop Detected";
        case 510:
            return "Not Extended";
        case 511:
            return "Network Authentication Required";
        default:
            return std::nullopt;
    }
}

std::string http_status_text(long status) {
    return fmt::format("{} {}", status, http_reason_phrase(status).value_or("<unknown status code>"));
}

std::string url_host(std::string_view url) {
    auto parts = parse_http_url(url);
    return parts ? std::move(parts->host) : std::string();
}

std::string url_origin(std::string_view url) {
    auto parts = parse_url(url, true);
    if (!parts) return {};
    return parts->scheme + "://" + parts->host + (parts->port.empty() ? "" : ":" + parts->port);
}

Result<std::string> parse_web_url(std::string_view url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
    if (!handle) return err("out of memory");
    const std::string text(url);
    if (const CURLUcode rc = curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0); rc != CURLUE_OK) {
        return err(curl_url_strerror(rc));
    }
    if (!parse_http_url(text)) return err("not an http(s) address");
    char* whole = nullptr;
    if (const CURLUcode rc = curl_url_get(handle.get(), CURLUPART_URL, &whole, 0); rc != CURLUE_OK) {
        return err(curl_url_strerror(rc));
    }
    std::string out(whole);
    curl_free(whole);
    return out;
}

}  // namespace lumivex
