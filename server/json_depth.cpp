/*
 * Parses a body twice: a streaming pass checks syntax and nesting, and only then is the tree
 * built.
 */
#include "server/json_depth.hpp"

namespace server {

std::optional<nlohmann::json> parse_within_depth(const std::string& body, int limit) {
    DepthLimitedSax depth(limit);
    if (!nlohmann::json::sax_parse(body, &depth)) return std::nullopt;
    nlohmann::json tree = nlohmann::json::parse(body, nullptr, false);
    if (tree.is_discarded()) return std::nullopt;
    return tree;
}

}  // namespace server
