// A small HTTP client: POST a JSON body, get the status and the body back.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace platform {

struct HttpResponse {
    long status = 0;
    std::string body;
    std::optional<std::chrono::seconds> retry_after;  // the server's Retry-After, if any
};

// The exchange itself failed: no usable reply came back. French message.
class HttpError : public std::runtime_error {
public:
    HttpError(const std::string& message, bool passing) : std::runtime_error(message), passing_(passing) {}
    // True for what may go away by itself: no connection, a time limit, a broken connection.
    bool passing() const { return passing_; }

private:
    bool passing_;
};

class HttpClient {
public:
    virtual ~HttpClient() = default;
    // Posts `body` with the content type application/json to `url`, exactly as
    // given, and returns the reply whatever its status. Throws HttpError.
    virtual HttpResponse post_json(const std::string& url, const std::string& body) = 0;
};

struct HttpTimeouts {
    std::chrono::milliseconds connect{std::chrono::seconds(10)};
    std::chrono::milliseconds whole_exchange{std::chrono::seconds(60)};
};

// libcurl behind the interface. One instance keeps its connection alive from
// one request to the next; it is meant for one thread at a time. Certificates
// of https servers are verified against the system's authorities.
// curl_global_init must have run before the first instance is made.
class CurlHttpClient : public HttpClient {
public:
    explicit CurlHttpClient(HttpTimeouts timeouts = {});
    ~CurlHttpClient() override;
    CurlHttpClient(const CurlHttpClient&) = delete;
    CurlHttpClient& operator=(const CurlHttpClient&) = delete;

    HttpResponse post_json(const std::string& url, const std::string& body) override;

private:
    struct Handles;
    std::unique_ptr<Handles> handles_;
};

}  // namespace platform
