// Reading JSON that comes from outside the program: texture-pack databases,
// preset libraries, mod manifests and option files, "mods.json" and the
// renderer's user configuration. The JSON library builds, copies and compares
// its trees by recursion, so a small file of nothing but "[" would exhaust the
// stack; every such text is measured first and refused when its arrays and
// objects nest deeper than json_max_depth, before the library builds anything.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kalvo {

// Far more than any file of ours nests (the deepest, a preset library, nests 6).
inline constexpr size_t json_max_depth = 64;

// Empty when the arrays and objects of `text` nest at most json_max_depth deep,
// else why the text is refused. Brackets inside strings do not count; the syntax
// is not checked. One pass, no allocation but the message.
std::string json_depth_error(std::string_view text);

// Parses `text` (comments are not JSON and are refused) into `document`. False,
// with `error` saying why and `document` untouched, for a text nested too deep
// or one that does not parse.
bool parse_json(std::string_view text, nlohmann::json& document, std::string& error);
// Whether parse_json would take `text`; builds no tree.
bool accept_json(std::string_view text);

}  // namespace kalvo
