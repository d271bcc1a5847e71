#include "platform/http_client.hpp"

#include <curl/curl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>

#include "platform/console.hpp"
#include "platform/message_text.hpp"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// How a failure reads ("{url}" stands for the server's address, "{limit}" for
// kMaxReplyBytes, "{header_limit}" for kMaxHeaderBytes), whether it may go
// away by itself, and whether libcurl's own words about it follow in brackets.
struct Failure {
    std::string_view what;
    bool transient;
    bool with_detail = true;
    bool unreached = false;  // the request never reached the server
};

constexpr std::string_view kInterrupted = "connexion au serveur {url} interrompue";
constexpr std::string_view kLate = "le serveur {url} n'a pas répondu à temps";
constexpr std::string_view kTooLargeWords = "la réponse du serveur dépasse {limit} ({url})";
constexpr std::string_view kUnverified =
    "connexion sécurisée refusée : le certificat du serveur {url} n'a pas pu être vérifié";

// Every libcurl failure that has words of its own; the others read as kOtherFailure.
constexpr std::array<std::pair<CURLcode, Failure>, 16> kCurlFailures{{
    {CURLE_UNSUPPORTED_PROTOCOL, {"adresse du serveur inutilisable ({url})", false}},
    {CURLE_URL_MALFORMAT, {"adresse du serveur inutilisable ({url})", false}},
    {CURLE_COULDNT_RESOLVE_HOST, {"nom d'hôte introuvable dans {url}", true, true, true}},
    {CURLE_COULDNT_RESOLVE_PROXY, {"nom d'hôte introuvable dans {url}", false}},
    {CURLE_COULDNT_CONNECT, {"connexion impossible au serveur {url}", true, true, true}},
    {CURLE_OPERATION_TIMEDOUT, {kLate, true}},
    {CURLE_ABORTED_BY_CALLBACK, {kLate, true, false}},  // our own watch of the time limit
    {CURLE_PEER_FAILED_VERIFICATION, {kUnverified, false}},
    {CURLE_SSL_CACERT_BADFILE, {kUnverified, false}},
    {CURLE_SSL_CONNECT_ERROR, {kUnverified, false}},
    {CURLE_GOT_NOTHING, {kInterrupted, true}},
    {CURLE_RECV_ERROR, {kInterrupted, true}},
    {CURLE_SEND_ERROR, {kInterrupted, true}},
    {CURLE_PARTIAL_FILE, {kInterrupted, true}},
    {CURLE_FILESIZE_EXCEEDED, {kTooLargeWords, false, false}},  // as announced by Content-Length
    {CURLE_WEIRD_SERVER_REPLY, {"réponse illisible du serveur {url}", false}},
}};
constexpr Failure kOtherFailure{"échange avec le serveur {url} impossible", false};
// Replies that libcurl takes, or fails on in words that would mislead, and
// those that we refuse to read on (libcurl then says CURLE_WRITE_ERROR).
constexpr Failure kNotHttp1{"le serveur {url} n'a pas répondu en HTTP/1.x", false};
constexpr Failure kTooLarge{kTooLargeWords, false, false};
constexpr Failure kHeadersTooLarge{"les en-têtes de la réponse du serveur dépassent {header_limit} ({url})", false,
                                   false};
constexpr Failure kInterimOnly{"le serveur {url} n'a envoyé qu'une réponse intermédiaire, sans réponse finale", false};

const Failure& failure_of(CURLcode code) {
    const auto it = std::find_if(kCurlFailures.begin(), kCurlFailures.end(),
                                 [code](const auto& entry) { return entry.first == code; });
    return it != kCurlFailures.end() ? it->second : kOtherFailure;
}

HttpError error_of(const Failure& failure, const std::string& url, std::string_view detail) {
    const std::string reply_limit = size_text(kMaxReplyBytes);
    const std::string header_limit = size_text(kMaxHeaderBytes);
    std::string message =
        fill_in(failure.what, {{"{url}", url}, {"{limit}", reply_limit}, {"{header_limit}", header_limit}});
    if (failure.with_detail && !detail.empty()) message += " (" + excerpt(detail, 200) + ")";
    return HttpError(message, failure.transient, failure.unreached);
}

template <class Value>
void set_option(CURL* easy, CURLoption option, Value value) {
    const CURLcode code = curl_easy_setopt(easy, option, value);
    if (code == CURLE_OK) return;
    const curl_easyoption* known = curl_easy_option_by_id(option);
    throw HttpError(std::string("libcurl refuse le réglage CURLOPT_") + (known != nullptr ? known->name : "?") + " (" +
                        curl_easy_strerror(code) + ")",
                    false);
}

std::string header_value(CURL* easy, const char* name) {
    curl_header* header = nullptr;
    if (curl_easy_header(easy, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK) return {};
    return header->value;
}

// Servers that send a reply's headers and body in two writes without TCP_NODELAY
// (Python's http.server, for one) hold the body back until the headers are
// acknowledged, and the usual delayed ACK makes that 40 ms per request. So when
// the status line arrives, we ask the kernel to send the pending ACK at once.
void acknowledge_now(curl_socket_t socket) {
    if (socket == CURL_SOCKET_BAD) return;
    const int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

}  // namespace

struct CurlHttpClient::Handles {
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    char error[CURL_ERROR_SIZE] = {};
    curl_socket_t socket = CURL_SOCKET_BAD;  // of the connection in use
    // Of the exchange in progress.
    std::string body;
    std::size_t received = 0;  // bytes of the reply so far, headers included
    std::size_t header_bytes = 0;
    const Failure* refusal = nullptr;  // why we stopped reading, if we did
    Clock::duration time_limit{};
    Clock::time_point deadline;

    void configure(const HttpTimeouts& timeouts);
    HttpError failure(CURLcode code, const std::string& url) const;
    HttpResponse reply(const std::string& url);

    static int on_new_socket(void* self, curl_socket_t socket, curlsocktype) {
        static_cast<Handles*>(self)->socket = socket;
        return CURL_SOCKOPT_OK;
    }
    // Counts what arrives; a wrong count returned makes libcurl stop with CURLE_WRITE_ERROR.
    bool take(std::size_t bytes) {
        received += bytes;
        if (received > kMaxReplyBytes) refusal = &kTooLarge;
        return refusal == nullptr;
    }
    static size_t on_header(char* data, size_t size, size_t count, void* self) {
        Handles& h = *static_cast<Handles*>(self);
        h.header_bytes += size * count;
        if (h.header_bytes > kMaxHeaderBytes) h.refusal = &kHeadersTooLarge;
        if (!h.take(size * count)) return 0;
        if (std::string_view(data, size * count).starts_with("HTTP/")) acknowledge_now(h.socket);
        return size * count;
    }
    static size_t on_body(char* data, size_t size, size_t count, void* self) {
        Handles& h = *static_cast<Handles*>(self);
        if (!h.take(size * count)) return 0;
        h.body.append(data, size * count);
        return size * count;
    }
    // Called while data flows and at least once a second: the time limit holds
    // even when a flood keeps libcurl busy.
    static int on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return Clock::now() > static_cast<Handles*>(self)->deadline ? 1 : 0;
    }

    ~Handles() {
        if (easy != nullptr) curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
    }
};

void CurlHttpClient::Handles::configure(const HttpTimeouts& timeouts) {
    time_limit = timeouts.whole_exchange;
    set_option(easy, CURLOPT_HTTPHEADER, headers);
    set_option(easy, CURLOPT_ERRORBUFFER, error);
    set_option(easy, CURLOPT_NOSIGNAL, 1L);  // we are a threaded program
    set_option(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    set_option(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set_option(easy, CURLOPT_FOLLOWLOCATION, 0L);
    set_option(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect.count()));
    set_option(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeouts.whole_exchange.count()));
    set_option(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    set_option(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // A private authority, named as for OpenSSL's tools; libcurl itself reads neither variable.
    if (const char* file = std::getenv("SSL_CERT_FILE"); file != nullptr && *file != '\0')
        set_option(easy, CURLOPT_CAINFO, file);
    if (const char* folder = std::getenv("SSL_CERT_DIR"); folder != nullptr && *folder != '\0')
        set_option(easy, CURLOPT_CAPATH, folder);
    set_option(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxReplyBytes));
    set_option(easy, CURLOPT_WRITEFUNCTION, on_body);
    set_option(easy, CURLOPT_WRITEDATA, this);
    set_option(easy, CURLOPT_HEADERFUNCTION, on_header);
    set_option(easy, CURLOPT_HEADERDATA, this);
    set_option(easy, CURLOPT_NOPROGRESS, 0L);
    set_option(easy, CURLOPT_XFERINFOFUNCTION, on_progress);
    set_option(easy, CURLOPT_XFERINFODATA, this);
    set_option(easy, CURLOPT_SOCKOPTFUNCTION, on_new_socket);
    set_option(easy, CURLOPT_SOCKOPTDATA, this);
}

HttpError CurlHttpClient::Handles::failure(CURLcode code, const std::string& url) const {
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    long request_bytes = 0;
    curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &request_bytes);
    if (code == CURLE_GOT_NOTHING && status >= 100 && status < 200)
        return error_of(kInterimOnly, url, "HTTP " + std::to_string(status));
    if (code == CURLE_WRITE_ERROR && refusal != nullptr) return error_of(*refusal, url, "");
    const std::string detail = error[0] != '\0' ? error : curl_easy_strerror(code);
    // The scheme was fine, since the request went out: the reply's protocol was not.
    if (code == CURLE_UNSUPPORTED_PROTOCOL && request_bytes > 0) return error_of(kNotHttp1, url, detail);
    // libcurl's way of refusing one header line of over 100 KiB.
    if (code == CURLE_OUT_OF_MEMORY && request_bytes > 0) return error_of(kHeadersTooLarge, url, "");
    return error_of(failure_of(code), url, detail);
}

HttpResponse CurlHttpClient::Handles::reply(const std::string& url) {
    long version = 0;
    curl_easy_getinfo(easy, CURLINFO_HTTP_VERSION, &version);
    if (version == CURL_HTTP_VERSION_2_0) throw error_of(kNotHttp1, url, "HTTP/2");
    if (version != CURL_HTTP_VERSION_1_0 && version != CURL_HTTP_VERSION_1_1) throw error_of(kNotHttp1, url, "");
    HttpResponse response;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &response.status);
    curl_off_t retry_after = 0;
    if (curl_easy_getinfo(easy, CURLINFO_RETRY_AFTER, &retry_after) == CURLE_OK && retry_after > 0)
        response.retry_after = std::chrono::seconds(retry_after);
    response.location = header_value(easy, "Location");
    response.content_encoding = header_value(easy, "Content-Encoding");
    response.body = std::move(body);
    body = std::string();
    return response;
}

CurlHttpClient::CurlHttpClient(HttpTimeouts timeouts) : handles_(std::make_unique<Handles>()) {
    Handles& h = *handles_;
    h.easy = curl_easy_init();
    if (h.easy == nullptr) throw HttpError("initialisation du client HTTP impossible", false);
    // No "Expect: 100-continue": servers that ignore it would cost a second per large request.
    for (const char* header : {"Content-Type: application/json", "Expect:"}) {
        curl_slist* const longer = curl_slist_append(h.headers, header);
        if (longer == nullptr) throw HttpError("initialisation du client HTTP impossible", false);
        h.headers = longer;
    }
    h.configure(timeouts);
}

CurlHttpClient::~CurlHttpClient() = default;

HttpResponse HttpClient::get(const std::string& url) {
    throw HttpError("ce client ne sait pas demander " + url, false);
}

HttpResponse CurlHttpClient::post_json(const std::string& url, const std::string& body) {
    Handles& h = *handles_;
    set_option(h.easy, CURLOPT_POSTFIELDS, body.data());
    set_option(h.easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    return perform(url);
}

HttpResponse CurlHttpClient::get(const std::string& url) {
    set_option(handles_->easy, CURLOPT_HTTPGET, 1L);
    return perform(url);
}

HttpResponse CurlHttpClient::perform(const std::string& url) {
    Handles& h = *handles_;
    h.error[0] = '\0';
    h.body.clear();
    h.received = 0;
    h.header_bytes = 0;
    h.refusal = nullptr;
    h.deadline = Clock::now() + h.time_limit;
    set_option(h.easy, CURLOPT_URL, url.c_str());
    const CURLcode code = curl_easy_perform(h.easy);
    if (code != CURLE_OK) {
        h.body = std::string();  // a refused reply's memory goes at once
        throw h.failure(code, url);
    }
    return h.reply(url);
}

}  // namespace platform
