// A small HTTP client: POST a JSON body, get the status and the body back.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace platform {

// The most of a reply (status line, headers and body together) that is read:
// far above any real translation of a cue, far below what would hurt.
inline constexpr std::size_t kMaxReplyBytes = std::size_t{1} << 20;
// The most of its status lines and headers: real servers send a few hundred bytes.
inline constexpr std::size_t kMaxHeaderBytes = std::size_t{64} << 10;

struct HttpResponse {
    long status = 0;
    std::string body;
    std::optional<std::chrono::seconds> retry_after;  // the server's Retry-After, if any
    std::string location;                             // its Location header, if any
    std::string content_encoding;                     // its Content-Encoding header, if any
};

// The exchange itself failed: no usable reply came back. French message.
class HttpError : public std::runtime_error {
public:
    HttpError(const std::string& message, bool transient, bool unreached = false)
        : std::runtime_error(message), transient_(transient), unreached_(unreached) {}
    // True for what may go away by itself: no connection, a time limit, a broken connection.
    bool transient() const { return transient_; }
    // True when the request never reached the server: its name unknown, or no connection made.
    bool unreached() const { return unreached_; }

private:
    bool transient_;
    bool unreached_;
};

class HttpClient {
public:
    virtual ~HttpClient() = default;
    // Posts `body` with the content type application/json to `url`, exactly as
    // given, and returns the reply whatever its status. Throws HttpError.
    virtual HttpResponse post_json(const std::string& url, const std::string& body) = 0;
    // Asks `url` with a GET, within the same limits. Throws HttpError, by default
    // at once: a client that only posts has no answer to give.
    virtual HttpResponse get(const std::string& url);
};

struct HttpTimeouts {
    std::chrono::milliseconds connect{std::chrono::seconds(10)};
    std::chrono::milliseconds whole_exchange{std::chrono::seconds(60)};
};

// libcurl behind the interface. One instance keeps its connection alive from
// one request to the next; it is meant for one thread at a time. It speaks
// HTTP/1.1 only, follows no redirect and asks for no compression. Certificates
// of https servers are verified against the system's authorities, or, as
// OpenSSL's own tools do, against those of the file SSL_CERT_FILE and of the
// folder SSL_CERT_DIR when these variables are set. A reply
// above kMaxReplyBytes or with headers above kMaxHeaderBytes (reading stops
// there), one that is not HTTP/1.x, one that brings only interim (1xx)
// statuses, and an exchange past its time limit, however fast data keeps
// coming, throw HttpError.
// curl_global_init must have run before the first instance is made.
class CurlHttpClient : public HttpClient {
public:
    explicit CurlHttpClient(HttpTimeouts timeouts = {});
    ~CurlHttpClient() override;
    CurlHttpClient(const CurlHttpClient&) = delete;
    CurlHttpClient& operator=(const CurlHttpClient&) = delete;

    HttpResponse post_json(const std::string& url, const std::string& body) override;
    HttpResponse get(const std::string& url) override;

private:
    HttpResponse perform(const std::string& url);
    struct Handles;
    std::unique_ptr<Handles> handles_;
};

}  // namespace platform
