#include "platform/http_client.hpp"

#include <curl/curl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <string_view>

namespace platform {

namespace {

size_t append_body(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

bool is_passing(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
            return true;
        default:
            return false;
    }
}

// Every libcurl failure becomes one French sentence, with curl's own detail.
std::string describe(CURLcode code, const char* detail, const std::string& url) {
    std::string what;
    switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            what = "adresse du serveur inutilisable (" + url + ")";
            break;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            what = "nom d'hôte introuvable dans " + url;
            break;
        case CURLE_COULDNT_CONNECT:
            what = "connexion impossible au serveur " + url;
            break;
        case CURLE_OPERATION_TIMEDOUT:
            what = "le serveur " + url + " n'a pas répondu à temps";
            break;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CONNECT_ERROR:
            what = "connexion sécurisée refusée : le certificat du serveur " + url +
                   " n'a pas pu être vérifié";
            break;
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
            what = "connexion au serveur " + url + " interrompue";
            break;
        default:
            what = "échange avec le serveur " + url + " impossible";
            break;
    }
    return what + " (" + (detail[0] != '\0' ? detail : curl_easy_strerror(code)) + ")";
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

    static int on_new_socket(void* self, curl_socket_t socket, curlsocktype) {
        static_cast<Handles*>(self)->socket = socket;
        return CURL_SOCKOPT_OK;
    }
    static size_t on_header(char* data, size_t size, size_t count, void* self) {
        if (std::string_view(data, size * count).starts_with("HTTP/")) acknowledge_now(static_cast<Handles*>(self)->socket);
        return size * count;
    }

    ~Handles() {
        if (easy != nullptr) curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
    }
};

CurlHttpClient::CurlHttpClient(HttpTimeouts timeouts) : handles_(std::make_unique<Handles>()) {
    Handles& h = *handles_;
    h.easy = curl_easy_init();
    if (h.easy == nullptr) throw HttpError("initialisation du client HTTP impossible", false);
    h.headers = curl_slist_append(nullptr, "Content-Type: application/json");
    // No "Expect: 100-continue": servers that ignore it would cost a second per large request.
    h.headers = curl_slist_append(h.headers, "Expect:");
    curl_easy_setopt(h.easy, CURLOPT_HTTPHEADER, h.headers);
    curl_easy_setopt(h.easy, CURLOPT_ERRORBUFFER, h.error);
    curl_easy_setopt(h.easy, CURLOPT_NOSIGNAL, 1L);  // we are a threaded program
    curl_easy_setopt(h.easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h.easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect.count()));
    curl_easy_setopt(h.easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeouts.whole_exchange.count()));
    curl_easy_setopt(h.easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h.easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h.easy, CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(h.easy, CURLOPT_SOCKOPTFUNCTION, Handles::on_new_socket);
    curl_easy_setopt(h.easy, CURLOPT_SOCKOPTDATA, &h);
    curl_easy_setopt(h.easy, CURLOPT_HEADERFUNCTION, Handles::on_header);
    curl_easy_setopt(h.easy, CURLOPT_HEADERDATA, &h);
}

CurlHttpClient::~CurlHttpClient() = default;

HttpResponse CurlHttpClient::post_json(const std::string& url, const std::string& body) {
    Handles& h = *handles_;
    HttpResponse response;
    h.error[0] = '\0';
    curl_easy_setopt(h.easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h.easy, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h.easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h.easy, CURLOPT_WRITEDATA, &response.body);
    const CURLcode code = curl_easy_perform(h.easy);
    if (code != CURLE_OK) throw HttpError(describe(code, h.error, url), is_passing(code));
    curl_easy_getinfo(h.easy, CURLINFO_RESPONSE_CODE, &response.status);
    curl_off_t retry_after = 0;
    if (curl_easy_getinfo(h.easy, CURLINFO_RETRY_AFTER, &retry_after) == CURLE_OK && retry_after > 0)
        response.retry_after = std::chrono::seconds(retry_after);
    return response;
}

}  // namespace platform
