#include "tests/support/libretranslate_server.hpp"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

#include "utf8/utf8.hpp"

namespace test_support {

namespace {

using nlohmann::json;
using Options = LibreTranslateOptions;

// The error text of a 500, in the reply and in the record alike; the message of the exception
// behind it stays inside translate().
constexpr const char* kInternalError =
    "The server encountered an internal error and was unable to complete your request. Either the server is "
    "overloaded or there is an error in the application.";
constexpr const char* kBadRequest = "The browser (or proxy) sent a request that this server could not understand.";

// An answer with {"error": ...}, thrown by the check that fails.
struct Refusal {
    int status;
    std::string error;
};

// Texts are measured in code points, not bytes: "é" takes two bytes and counts as one. The loop
// needs length_at to return at least 1 to move on.
std::size_t code_points(const std::string& text) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); pos += utf8::length_at(text, pos)) ++count;
    return count;
}

// Python's str.strip() over the ASCII blanks, \x1c-\x1f included.
std::string strip(const std::string& text) {
    // The bytes of a multi-byte character fall outside these ranges whether char is signed or not,
    // so trimming cannot cut a character in half. Blanks outside ASCII, such as U+00A0, stay.
    const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r') || (c >= '\x1c' && c <= '\x1f'); };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && blank(text[begin])) ++begin;
    while (end > begin && blank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// html.unescape for the references a model or a test writes: the five of XML,
// &nbsp; and numeric ones; others stay as they are.
std::string unescape(const std::string& text) {
    static const std::map<std::string, char32_t> names = {{"amp", '&'},  {"lt", '<'},    {"gt", '>'},
                                                          {"quot", '"'}, {"apos", '\''}, {"nbsp", 0xA0}};
    std::string out;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t end = text[pos] == '&' ? text.find(';', pos) : std::string::npos;
        // A semicolon more than ten bytes away does not belong to this ampersand. The longest
        // numeric references still fit: in "&#x10FFFF;" the distance is 9.
        if (end == std::string::npos || end - pos > 10) {
            out += text[pos++];
            continue;
        }
        const std::string name = text.substr(pos + 1, end - pos - 1);
        std::optional<char32_t> c;
        if (const auto found = names.find(name); found != names.end()) {
            c = found->second;
        } else if (name.size() > 1 && name[0] == '#') {
            const bool hex = name[1] == 'x' || name[1] == 'X';
            unsigned long value = 0;
            const char* first = name.data() + (hex ? 2 : 1);
            const auto [last, error] = std::from_chars(first, name.data() + name.size(), value, hex ? 16 : 10);
            // The number must fill the whole name: "&#233;" gives é, while "&#12x;" stops at the x
            // and is left alone. Zero and values past the end of Unicode are turned down too.
            if (error == std::errc() && last == name.data() + name.size() && value > 0 && value <= 0x10FFFF)
                c = static_cast<char32_t>(value);
        }
        // Just the ampersand is copied and the scan goes on right behind it, so a reference that
        // follows is still found: "&&lt;" becomes "&<".
        if (!c) {
            out += text[pos++];
            continue;
        }
        utf8::append(out, *c);
        // Going on behind the semicolon means that the decoded character is not read again:
        // "&amp;lt;" becomes "&lt;", not "<".
        pos = end + 1;
    }
    return out;
}

// Whether the model sees the text: one made of spaces and emoji alone is
// answered as it came.
bool translatable(const std::string& text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = utf8::length_at(text, pos);
        const char32_t c = utf8::decode_at(text, pos, length);
        pos += length;
        // Flags, the variation selector and the joiner count as well, so an emoji built from
        // several code points is still emoji throughout. A digit or a line end is neither emoji
        // nor space and makes the text translatable.
        const bool emoji = (c >= 0x1F300 && c <= 0x1FAFF) || (c >= 0x1F1E0 && c <= 0x1F1FF) ||
                           (c >= 0x2600 && c <= 0x27BF) || c == 0xFE0F || c == 0x200D;
        if (c != U' ' && !emoji) return true;
    }
    return false;
}

// Follows Python's idea of truth, which decides whether a parameter is missing: 0, "", [] and null
// count as missing, the string "0" does not.
bool truthy(const json& value) {
    if (value.is_null()) return false;
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value.get<double>() != 0;
    if (value.is_string()) return !value.get_ref<const std::string&>().empty();  // json::empty() is false for a string
    if (value.is_array() || value.is_object()) return !value.empty();
    return true;
}

// The server's own code of a language: lower case, with its three aliases.
std::string internal_code(std::string code) {
    // The lambda takes an unsigned char because tolower is undefined for negative values. "PT-BR"
    // becomes "pt-br" and then "pb".
    std::transform(code.begin(), code.end(), code.begin(), [](unsigned char c) { return std::tolower(c); });
    static const std::map<std::string, std::string> aliases = {{"pt-br", "pb"}, {"zh-hans", "zh"}, {"zh-hant", "zt"}};
    const auto alias = aliases.find(code);
    return alias == aliases.end() ? code : alias->second;
}

std::string language_name(const std::string& code) {
    static const std::map<std::string, std::string> names = {{"ar", "Arabic"},
                                                             {"de", "German"},
                                                             {"en", "English"},
                                                             {"es", "Spanish"},
                                                             {"fr", "French"},
                                                             {"it", "Italian"},
                                                             {"ja", "Japanese"},
                                                             {"nl", "Dutch"},
                                                             {"pl", "Polish"},
                                                             {"pt", "Portuguese"},
                                                             {"pt-BR", "Portuguese (Brazil)"},
                                                             {"ru", "Russian"},
                                                             {"tr", "Turkish"},
                                                             {"uk", "Ukrainian"},
                                                             {"zh-Hans", "Chinese"},
                                                             {"zh-Hant", "Chinese (traditional)"}};
    // The lookup is by the exact spelling: "pt-BR" has a name here, while its internal code "pb"
    // comes back unchanged.
    const auto name = names.find(code);
    return name == names.end() ? code : name->second;
}

// "\r\n".join(q.splitlines()) of a form field: every line end one \n, the last one dropped.
std::string normalise_line_ends(const std::string& text) {
    std::string out;
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        const char c = text[pos];
        // The \r of a pair is skipped and its \n written on the next round, so "a\r\nb" gives
        // "a\nb" with one line end, not two.
        if (c == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') continue;
        const bool ends_line = c == '\n' || c == '\r' || c == '\v' || c == '\f' || (c >= '\x1c' && c <= '\x1e');
        out += ends_line ? '\n' : c;
    }
    // One line end goes, no more: "a\n\n" keeps its empty second line as "a\n".
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// send_json is the one caller, so refusals and 500s carry these headers just like successful
// answers.
void add_cors(httplib::Response& response) {
    response.set_header("Access-Control-Allow-Origin", "*");
    response.set_header("Access-Control-Allow-Headers", "Authorization, Content-Type");
    response.set_header("Access-Control-Expose-Headers", "Authorization");
    response.set_header("Access-Control-Allow-Methods", "GET, POST");
    response.set_header("Access-Control-Allow-Credentials", "true");
    response.set_header("Access-Control-Max-Age", "1728000");
}

// jsonify: compact, keys sorted, raw UTF-8, a newline at the end.
void send_json(httplib::Response& response, int status, const json& body) {
    response.status = status;
    // With the replace handler, a broken UTF-8 byte in a text is written as U+FFFD. The default
    // handler would throw, and translate() also calls this from its catch clauses, where nothing
    // would catch it.
    response.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace) + "\n", "application/json");
    add_cors(response);
}

// The HTML page of a routing error, without the CORS headers: no route took the request.
void send_routing_error(httplib::Response& response, int status) {
    // Two statuses are expected, 404 and 405: anything other than 404 gets the wording of a 405.
    const bool not_found = status == 404;
    const std::string name = not_found ? "Not Found" : "Method Not Allowed";
    const std::string text = not_found ? "The requested URL was not found on the server. If you entered the URL "
                                         "manually please check your spelling and try again."
                                       : "The method is not allowed for the requested URL.";
    response.status = status;
    response.set_content("<!doctype html>\n<html lang=en>\n<title>" + std::to_string(status) + " " + name +
                             "</title>\n<h1>" + name + "</h1>\n<p>" + text + "</p>\n",
                         "text/html; charset=utf-8");
}

// Builds a handler that owns its Allow value, since the handler outlives this call. Without such a
// route, a known path asked with the wrong method would end in the 404 page.
httplib::Server::Handler method_not_allowed(std::string allow) {
    return [allow = std::move(allow)](const httplib::Request&, httplib::Response& response) {
        send_routing_error(response, 405);
        response.set_header("Allow", allow);
    };
}

// The parameters of a request: its JSON object, or the query string then the form.
struct Fields {
    json values = json::object();
    bool form = false;
    // Stays empty when no key was sent or the one sent is not a string; check_key treats both as
    // no key.
    std::string api_key;
    std::optional<Refusal> unreadable;  // a body that is no JSON object, answered after the limiter

    // A missing name gives null, and so does a body that is not an object, since contains() is
    // false there. translate() can therefore record q before it looks at `unreadable`.
    json get(const char* name) const { return values.contains(name) ? values.at(name) : json(); }
};

bool is_json(const std::string& content_type) {
    // Parameters and case do not matter: "Application/JSON; charset=utf-8" is compared as
    // "application/json". Without a semicolon, find returns npos and the whole value is taken.
    std::string type = strip(content_type.substr(0, content_type.find(';')));
    std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
    return type == "application/json" || (type.starts_with("application/") && type.ends_with("+json"));
}

Fields read_fields(const httplib::Request& request) {
    Fields fields;
    if (!is_json(request.get_header_value("Content-Type"))) {
        fields.form = true;
        // Form values arrive as strings, so alternatives is "2" here but may be the number 2 in a
        // JSON body; read_alternatives takes both.
        for (const char* name : {"q", "source", "target", "format", "alternatives", "api_key"})
            if (request.has_param(name)) fields.values[name] = request.get_param_value(name);  // the first one
    } else {
        try {
            fields.values = json::parse(request.body);
        } catch (const json::exception&) {
            // The failure is stored instead of thrown, so that the caller can still pick a rate
            // bucket and record the request. `values` remains the empty object.
            fields.unreadable = Refusal{400, kBadRequest};
            return fields;
        }
        if (!fields.values.is_object()) {
            fields.unreadable = Refusal{400, "Invalid JSON format"};
            return fields;
        }
    }
    if (const json key = fields.get("api_key"); key.is_string()) fields.api_key = key.get<std::string>();
    return fields;
}

// A wrong key is refused in whichever mode uses keys; a missing one only where a key is required.
// Hence the two statuses: 403 for a wrong key, 400 for none.
void check_key(const Options& options, const std::string& key) {
    if (options.key_mode == Options::KeyMode::none) return;
    if (!key.empty() &&
        std::find(options.valid_keys.begin(), options.valid_keys.end(), key) == options.valid_keys.end())
        throw Refusal{403, "Invalid API key"};
    if (options.key_mode == Options::KeyMode::key_required && key.empty())
        throw Refusal{400, options.get_api_key_link.empty()
                               ? "Please contact the server operator to get an API key"
                               : "Visit " + options.get_api_key_link + " to get an API key"};
}

// int() of the alternatives asked: a form's bad value is a 400, a JSON one a 500 (int() outside the try).
int read_alternatives(const Fields& fields) {
    const json value = fields.get("alternatives");
    // Only an absent field means 0. An explicit null in a JSON body goes on and ends in the
    // exception below.
    if (!fields.values.contains("alternatives")) return 0;
    // Fractions are cut and negative numbers raised to 0: 2.9 asks for 2, -1 for none.
    if (value.is_number() || value.is_boolean()) return std::max(0, static_cast<int>(value.get<double>()));
    const std::string text = value.is_string() ? strip(value.get<std::string>()) : "";
    int number = 0;
    const auto [last, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The number has to fill the trimmed text: " 3 " gives 3, while "3x" leaves `last` on the x
    // and fails.
    if (!value.is_string() || text.empty() || error != std::errc() || last != text.data() + text.size()) {
        if (fields.form) throw Refusal{400, "Invalid request: alternatives parameter is not a number"};
        throw std::invalid_argument("alternatives");
    }
    return std::max(0, number);
}

// A string comes without quotes, anything else as its JSON text: the number 5 becomes "5".
std::string as_text(const json& item) { return item.is_string() ? item.get<std::string>() : item.dump(); }

void record_q(TranslateRecord& record, const json& q) {
    record.q_is_list = q.is_array();
    // A request can be recorded twice: first as received, so that refusals keep their texts, then
    // by answer_translation once a form's line ends are normalised. Without the clear, the texts
    // would be listed double.
    record.q.clear();
    if (q.is_null()) return;
    for (const json& item : q.is_array() ? q : json::array({q})) record.q.push_back(as_text(item));
}

// 0 switches the limiter off: rate_allows lets the request pass and rate_record stores nothing.
long long request_limit(const Options& options) {
    if (options.req_limit > 0) return options.req_limit;
    return options.key_mode == Options::KeyMode::none ? 0 : 9999999999999LL;  // on for the keys, without a limit
}

// The items of a list over the batch limit, or the first text over the length
// limit: one message for both.
void check_texts(const Options& options, const json& q) {
    const auto check = [](std::size_t size, int limit) {
        // -1 means no limit and is tested before the cast, which would turn it into a huge number.
        // A size equal to the limit passes: with a limit of 50, 50 items are taken and 51 are
        // refused.
        if (limit != -1 && size > static_cast<std::size_t>(limit))
            throw Refusal{400, "Invalid request: request (" + std::to_string(size) + ") exceeds text limit (" +
                                   std::to_string(limit) + ")"};
    };
    if (q.is_array()) check(q.size(), options.batch_limit);
    // Plays a server that breaks down on long lists. This is no Refusal, so it ends as a 500: with
    // failing_batch at 8, a list of 9 fails and one of 8 goes through.
    if (q.is_array() && options.failing_batch != -1 && q.size() > static_cast<std::size_t>(options.failing_batch))
        throw std::runtime_error("out of memory");
    // Without a length limit the items' types go unchecked here; answer_translation tests them
    // itself before it translates.
    if (options.char_limit == -1) return;
    for (const json& item : q.is_array() ? q : json::array({q})) {
        if (!item.is_string()) throw std::invalid_argument("len() of an item that is not a string");
        check(code_points(item.get<std::string>()), options.char_limit);
    }
}

// The language of a request's field, as the server knows it; empty if it does not.
std::string installed(const Options& options, const json& field) {
    if (!field.is_string()) throw std::invalid_argument("lower() of a code that is not a string");
    // Both sides are compared as internal codes, so "pt-BR" in the options is matched by "pt-br"
    // and "pb" alike. The result is the internal code, here "pb", and that is what the model gets.
    const std::string code = internal_code(field.get<std::string>());
    for (const std::string& language : options.languages)
        if (internal_code(language) == code) return code;
    return "";
}

using Model = std::function<std::string(const std::string&, const std::string&, const std::string&)>;

std::string answer_text(const Model& model, const std::string& text, const std::string& source,
                        const std::string& target) {
    // A blank text is answered with "" without calling the model. Otherwise the model sees the
    // text untrimmed, and just its answer is trimmed, before the references are decoded.
    if (strip(text).empty()) return "";
    return unescape(strip(model(text, source, target)));
}

// Each text node apart, its tags as they were and a space on either side kept; no trimming.
std::string answer_html(const Model& model, const std::string& text, const std::string& source,
                        const std::string& target) {
    std::string out;
    for (std::size_t pos = 0; pos < text.size();) {
        // A "<" with no ">" after it is ordinary text and falls through to the node below.
        const std::size_t tag_end = text[pos] == '<' ? text.find('>', pos) : std::string::npos;
        if (tag_end != std::string::npos) {
            out += text.substr(pos, tag_end + 1 - pos);
            pos = tag_end + 1;
            continue;
        }
        // Searching from pos + 1 steps over such a lone "<"; from pos, the node would be empty and
        // the loop would not advance. "a < b" is read as the nodes "a " and "< b".
        const std::size_t next = std::min(text.find('<', pos + 1), text.size());
        const std::string node = text.substr(pos, next - pos);
        pos = next;
        if (strip(node).empty()) {
            out += node;
            continue;
        }
        // The model gets the trimmed node, and a single space is put back on a side that had one.
        // "<b>Hi </b>" keeps the space before its closing tag; several spaces shrink to one, and a
        // line end at the edge is dropped.
        out += (node.front() == ' ' ? " " : "") + strip(model(strip(node), source, target)) +
               (node.back() == ' ' ? " " : "");
    }
    return unescape(out);
}

// What follows the limiter and the keys, in the real server's order: the body's
// fields, the limits, the languages and the format, then the translation.
json answer_translation(const Options& options, const Fields& fields, TranslateRecord& record, std::size_t& cost) {
    json q = fields.get("q");
    if (!truthy(q)) throw Refusal{400, "Invalid request: missing q parameter"};
    // This comes after the check for a missing q, so a form's lone line end is accepted, becomes
    // "" and is answered as "".
    if (fields.form) q = normalise_line_ends(q.get<std::string>());  // its text as translated
    record_q(record, q);
    for (const char* name : {"source", "target"})
        if (!truthy(fields.get(name)))
            throw Refusal{400, std::string("Invalid request: missing ") + name + " parameter"};
    // The order of the checks decides which error a request with several mistakes gets: bad
    // alternatives are reported before a text that is too long.
    const int alternatives = read_alternatives(fields);
    const json items = q.is_array() ? q : json::array({q});
    check_texts(options, q);
    // Set through the reference, so it outlives a later throw: a list of 5 with an unknown target
    // costs 5, while a request refused before this point keeps the caller's cost of 1.
    cost = q.is_array() ? std::max<std::size_t>(1, q.size()) : 1;

    bool any_translatable = false;
    for (const json& item : items) {
        if (!item.is_string()) throw std::invalid_argument("an item that is not a string");
        // One translatable text is enough for the whole list. The loop still visits the remaining
        // items, as each must be a string.
        any_translatable = any_translatable || translatable(item.get<std::string>());
    }
    const bool automatic =
        fields.get("source").is_string() && internal_code(fields.get("source").get<std::string>()) == "auto";
    // Detection finds English here; text that is not translated is English whatever the source.
    std::string source = !any_translatable ? "en" : installed(options, automatic ? json("en") : fields.get("source"));
    // get() cannot fail here, because installed() has already thrown for a code that is not a
    // string. With detection on and no English among the languages, the message names "auto".
    if (source.empty())
        throw Refusal{400, internal_code(fields.get("source").get<std::string>()) + " is not supported"};
    const std::string target = installed(options, fields.get("target"));
    if (target.empty())
        throw Refusal{400, internal_code(fields.get("target").get<std::string>()) + " is not supported"};
    // Null, "" or no format at all means text. Case counts: "HTML" is refused.
    const json format = truthy(fields.get("format")) ? fields.get("format") : json("text");
    if (format != "text" && format != "html") throw Refusal{400, as_text(format) + " format is not supported"};

    // Refused requests have left by now and do not wait. No lock is held, so slow requests can
    // overlap. With a request cost of 10 ms and a text cost of 2 ms, five texts take 20 ms.
    std::this_thread::sleep_for(options.request_cost + options.text_cost * items.size());
    json translated = json::array();
    // The model runs on the server's thread; a std::exception thrown by a test's own model ends as
    // a 500.
    const Model& model = options.translate ? options.translate : LibreTranslateServer::fake_translation;
    for (const json& item : items) {
        const std::string text = item.get<std::string>();
        // Decided for the list as a whole: an emoji among real sentences does go to the model, and
        // comes back untouched only if no other item is translatable.
        if (!any_translatable)
            translated.push_back(text);
        else if (format == "html")
            translated.push_back(answer_html(model, text, source, target));
        else
            translated.push_back(answer_text(model, text, source, target));
    }
    // The reply takes the shape of q: a list of one text is answered with a list of one, a lone
    // text with a string.
    json answer = {{"translatedText", q.is_array() ? translated : translated[0]}};
    const json detected = {{"confidence", any_translatable ? 90.0 : 0.0}, {"language", source}};
    if (automatic) answer["detectedLanguage"] = q.is_array() ? json(std::vector<json>(q.size(), detected)) : detected;
    // The field appears only when alternatives were asked for, and is empty whatever their number:
    // one empty list per text, or a single one for a lone text.
    if (alternatives > 0)
        answer["alternatives"] = q.is_array() ? json(std::vector<json>(q.size(), json::array())) : json::array();
    return answer;
}

}  // namespace

LibreTranslateServer::LibreTranslateServer(LibreTranslateOptions options)
    : options_(std::make_shared<const LibreTranslateOptions>(std::move(options))) {
    // A client may send a great many requests over one connection; httplib's default would close
    // it after far fewer.
    server_.set_keep_alive_max_count(1000000);
    server_.Post("/translate", [this](const httplib::Request& request, httplib::Response& response) {
        translate(request, response);
    });
    server_.Get("/languages", [this](const httplib::Request&, httplib::Response& response) {
        const auto options = this->options();
        std::vector<std::string> targets = options->languages;
        // Sorted by internal code but listed as spelled in the options: "pt-BR" sorts as "pb" and
        // so comes before "pl".
        std::sort(targets.begin(), targets.end(),
                  [](const std::string& a, const std::string& b) { return internal_code(a) < internal_code(b); });
        json languages = json::array();
        for (const std::string& code : options->languages)
            languages.push_back({{"code", code}, {"name", language_name(code)}, {"targets", targets}});
        send_json(response, 200, languages);
    });
    server_.Get("/health", [](const httplib::Request&, httplib::Response& response) {
        send_json(response, 200, {{"status", "ok"}});
    });
    server_.Get("/frontend/settings",
                [this](const httplib::Request&, httplib::Response& response) { frontend_settings(response); });
    server_.Get("/translate", method_not_allowed("POST, OPTIONS"));
    for (const char* path : {"/languages", "/health", "/frontend/settings"})
        server_.Post(path, method_not_allowed("GET, HEAD, OPTIONS"));
    server_.set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& response) {
            // httplib calls this handler for error statuses in general, those set by the routes
            // included. A body that is already there must survive, so only a bare 404 gets the
            // page.
            if (response.status != 404 || !response.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
            send_routing_error(response, 404);
            return httplib::Server::HandlerResponse::Handled;
        }));
    port_ = server_.bind_to_any_port("127.0.0.1");
    // Thrown before the thread starts: a joinable std::thread destroyed while the constructor
    // unwinds would end the program.
    if (port_ <= 0) throw std::runtime_error("LibreTranslate server: cannot bind 127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Waits up to 200 times 5 ms, one second, for the loop to run. stop() acts on a running
    // server, so a destructor that came earlier could be left waiting in join().
    for (int i = 0; i < 200 && !server_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

LibreTranslateServer::~LibreTranslateServer() {
    // listen_after_bind returns once the server is stopped, so the join has to come second. It
    // also keeps the members alive until the handlers are done with them.
    server_.stop();
    thread_.join();
}

void LibreTranslateServer::set_options(LibreTranslateOptions options) {
    std::lock_guard lock(mutex_);
    // The pointer is swapped and the old object left as it is: a request already under way
    // finishes with the options it started with.
    options_ = std::make_shared<const LibreTranslateOptions>(std::move(options));
}

// The lock covers the copying of the pointer alone. What it points to is const, so callers read it
// without a lock.
std::shared_ptr<const LibreTranslateOptions> LibreTranslateServer::options() const {
    std::lock_guard lock(mutex_);
    return options_;
}

std::string LibreTranslateServer::url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/translate"; }

std::string LibreTranslateServer::fake_translation(const std::string& text, const std::string&,
                                                   const std::string& target) {
    std::string out;
    // With <=, a text that ends in a line end gets one more, empty round and so keeps that line
    // end. For target "fr", "Hi\n\nBye" gives "[fr] Hi\n\n[fr] Bye": empty lines get no prefix.
    for (std::size_t begin = 0; begin <= text.size();) {
        const std::size_t end = std::min(text.find('\n', begin), text.size());
        const std::string paragraph = strip(text.substr(begin, end - begin));
        if (begin > 0) out += '\n';
        if (!paragraph.empty()) out += "[" + target + "] " + paragraph;
        begin = end + 1;
    }
    return out;
}

void LibreTranslateServer::translate(const httplib::Request& request, httplib::Response& response) {
    const auto options = this->options();
    const Fields fields = read_fields(request);
    // The limiter counts by key when keys are on and one is sent, by address otherwise.
    const bool by_key = options->key_mode != LibreTranslateOptions::KeyMode::none && !fields.api_key.empty();
    // The two prefixes keep a key that looks like an address out of that address's bucket. The key
    // has not been checked yet, so a wrong one has a bucket of its own.
    const std::string bucket = by_key ? "key " + fields.api_key : "address " + request.remote_addr;
    TranslateRecord record;
    record_q(record, fields.get("q"));
    std::size_t cost = 1;
    try {
        // The limiter goes first: a client over its limit gets a 429 even if its body or key is
        // bad.
        if (!rate_allows(*options, bucket))
            throw Refusal{429, "Slowdown: " + std::to_string(request_limit(*options)) + " per 1 minute"};
        if (fields.unreadable) throw *fields.unreadable;
        check_key(*options, fields.api_key);
        send_json(response, 200, answer_translation(*options, fields, record, cost));
    } catch (const Refusal& refusal) {
        record.error = refusal.error;
        send_json(response, refusal.status, {{"error", refusal.error}});
    } catch (const std::exception&) {  // a TypeError in the real one
        record.error = kInternalError;
        send_json(response, 500, {{"error", kInternalError}});
    }
    record.status = response.status;
    // Refused requests are charged too. rate_record takes the mutex itself, so it has to be done
    // before the lock below.
    rate_record(*options, bucket, cost);
    std::lock_guard lock(mutex_);
    // httplib sends the reply after the handler returns, so a client that has its answer can
    // already find the request in requests().
    requests_.push_back(std::move(record));
}

void LibreTranslateServer::frontend_settings(httplib::Response& response) {
    const auto options = this->options();
    {
        std::lock_guard lock(mutex_);
        // Counted before the settings may be refused, so requests answered with 404 are included.
        ++settings_requests_;
    }
    if (!options->expose_settings) return send_routing_error(response, 404);
    const auto& languages = options->languages;
    // The second language is the default target: "fr" for {"en", "fr"}. A single language is its
    // own target, and an empty list gives "".
    const std::string target = languages.empty() ? "" : languages[languages.size() > 1 ? 1 : 0];
    send_json(response, 200,
              {{"apiKeys", options->key_mode != LibreTranslateOptions::KeyMode::none},
               {"charLimit", options->char_limit},
               {"filesTranslation", true},
               {"frontendTimeout", 500},
               {"keyRequired", options->key_mode == LibreTranslateOptions::KeyMode::key_required},
               {"language",
                {{"source", {{"code", "auto"}, {"name", "Auto Detect"}}},
                 {"target", {{"code", internal_code(target)}, {"name", language_name(target)}}}}},
               {"suggestions", false},
               {"supportedFilesFormat", {".txt", ".odt", ".odp", ".docx", ".pptx", ".epub", ".html", ".srt", ".pdf"}}});
}

// The moving window of Flask-Limiter: before the view, whether one more request
// fits; after the answer, the request's cost, recorded only if all of it fits.
bool LibreTranslateServer::rate_allows(const LibreTranslateOptions& options, const std::string& bucket) {
    const long long limit = request_limit(options);
    if (limit == 0) return true;
    std::lock_guard lock(mutex_);
    auto& window = windows_[bucket];
    const auto start = std::chrono::steady_clock::now() - std::chrono::minutes(1);
    // The times are appended under the lock in rising order, which lower_bound relies on. Those
    // older than a minute are dropped here.
    window.erase(window.begin(), std::lower_bound(window.begin(), window.end(), start));
    // The real cost is not known yet, so room for one is enough. With a limit of 3, two recorded
    // entries let the request in and three do not.
    return static_cast<long long>(window.size()) + 1 <= limit;
}

void LibreTranslateServer::rate_record(const LibreTranslateOptions& options, const std::string& bucket,
                                       std::size_t cost) {
    const long long limit = request_limit(options);
    if (limit == 0) return;
    std::lock_guard lock(mutex_);
    auto& window = windows_[bucket];
    // With a limit of 10 and 8 recorded, a list of 5 was let in because 9 fits, but 13 does not:
    // nothing is added and the window stays at 8.
    if (static_cast<long long>(window.size() + cost) > limit) return;
    // One time stamp for each unit of cost, so the size of the window is the sum of the costs.
    window.insert(window.end(), cost, std::chrono::steady_clock::now());
}

// Returns a copy, so the caller can walk through it while the server adds more.
std::vector<TranslateRecord> LibreTranslateServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t LibreTranslateServer::translate_requests() const { return requests().size(); }

// Includes the 429s of the limiter and the 500s, not just the refused parameters.
std::size_t LibreTranslateServer::refused() const {
    const auto all = requests();
    return std::count_if(all.begin(), all.end(), [](const TranslateRecord& r) { return r.status >= 400; });
}

// Counts the texts of answered requests; those returned unchanged because there was nothing to
// translate are included.
std::size_t LibreTranslateServer::texts_translated() const {
    std::size_t count = 0;
    for (const auto& r : requests())
        if (r.status == 200) count += r.q.size();
    return count;
}

// Unlike texts_translated and longest_text, this looks at refused requests too, so a list over the
// batch limit shows up. A lone text counts as one item.
std::size_t LibreTranslateServer::max_items() const {
    std::size_t most = 0;
    for (const auto& r : requests()) most = std::max(most, r.q.size());
    return most;
}

// Measured in code points like the length limit, so the result can be compared with char_limit
// directly.
std::size_t LibreTranslateServer::longest_text() const {
    std::size_t longest = 0;
    for (const auto& r : requests())
        if (r.status == 200)
            for (const auto& text : r.q) longest = std::max(longest, code_points(text));
    return longest;
}

std::size_t LibreTranslateServer::settings_requests() const {
    // The handlers raise this counter on the server's side, so reading it needs the lock as well.
    std::lock_guard lock(mutex_);
    return settings_requests_;
}

}  // namespace test_support
