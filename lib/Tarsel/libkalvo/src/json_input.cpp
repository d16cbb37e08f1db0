/*
 * Parses or checks JSON text with nlohmann::json after a scan has bounded its nesting. Both entry
 * points run the scan first, so text nested too deep never reaches the library.
 */
#include "kalvo/json_input.h"

#include <nlohmann/json.hpp>

namespace kalvo {

// Only brackets outside strings count: in ["]"] the quoted one is skipped and the depth goes 1,
// then 0. Malformed text passes here and is left to the parser.
std::string json_depth_error(std::string_view text) {
    size_t depth = 0;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            // An escape takes the next character with it, so \" does not end the string.
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > json_max_depth)
                return "arrays and objects nested deeper than " + std::to_string(json_max_depth) +
                       " levels (at byte " + std::to_string(i) + ")";
        } else if ((c == ']' || c == '}') && depth > 0) {
            // A stray closer at depth 0 is ignored above, since the unsigned count would wrap.
            --depth;
        }
    }
    return {};
}

bool parse_json(std::string_view text, nlohmann::json& document, std::string& error) {
    error = json_depth_error(text);
    if (!error.empty()) return false;
    try {
        // Exceptions are on and comments are refused. A throw comes before the assignment, so
        // document then keeps its old value.
        document = nlohmann::json::parse(text.begin(), text.end(), nullptr, true, false);
    } catch (const nlohmann::json::exception& e) {
        error = e.what();
        return false;
    }
    return true;
}

bool accept_json(std::string_view text) {
    return json_depth_error(text).empty() && nlohmann::json::accept(text.begin(), text.end(), false);
}

}  // namespace kalvo
