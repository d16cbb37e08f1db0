#include "textures/file_system.h"

#include <algorithm>
#include <cstdio>

namespace Vesmer {

namespace {

bool isDrive(std::string_view component) {
    return component.size() >= 2 && component[1] == ':' &&
        ((component[0] >= 'A' && component[0] <= 'Z') || (component[0] >= 'a' && component[0] <= 'z'));
}

} // namespace

PackPath normalisePackPath(std::string_view path, std::string &normal, uint32_t maxComponents, size_t maxBytes) {
    normal.clear();
    if (!path.empty() && path[0] == '/') {
        return PackPath::Outside;
    }
    if (path.find('\0') != std::string_view::npos) {
        return PackPath::NoFile;
    }
    uint32_t components = 0;
    bool tooDeep = false;
    bool tooLong = false;
    std::string_view last;
    for (size_t start = 0; start <= path.size();) {
        const size_t end = std::min(path.find('/', start), path.size());
        last = path.substr(start, end - start);
        start = end + 1;
        if (last == "..") {
            normal.clear();
            return PackPath::Outside;
        }
        if (last.empty() || last == "." || tooDeep) {
            continue;
        }
        if (components == 0 && isDrive(last)) {
            normal.clear();
            return PackPath::Outside;
        }
        // The rest is still read for a ".." that would make the path one outside the pack.
        if (++components > maxComponents) {
            tooDeep = true;
            normal.clear();
            continue;
        }
        // Components are still counted past the length bound: a path both too deep and too long
        // is too deep, whichever bound it passes first.
        if (tooLong || normal.size() + (normal.empty() ? 0 : 1) + last.size() > maxBytes) {
            tooLong = true;
            normal.clear();
            continue;
        }
        if (!normal.empty()) {
            normal += '/';
        }
        normal += last;
    }
    if (tooDeep) {
        return PackPath::TooDeep;
    }
    if (tooLong) {
        return PackPath::TooLong;
    }
    if (components == 0 || last.empty() || last == ".") {
        normal.clear();
        return PackPath::NoFile;
    }
    return PackPath::File;
}

std::string slashedPackPath(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// Control bytes are written as \xNN, so the line stays one and no byte of the name reaches the
// terminal as a command, and '"' and '\' as \x22 and \x5C, so a name can neither end its quotes
// early nor be taken for another name's escapes.
std::string quotedPackName(std::string_view name) {
    std::string quoted = "\"";
    for (const char c : name) {
        const auto byte = uint8_t(c);
        if (byte < 0x20 || byte == 0x7F || c == '"' || c == '\\') {
            char escaped[5];
            std::snprintf(escaped, sizeof(escaped), "\\x%02X", unsigned(byte));
            quoted += escaped;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

} // namespace Vesmer
