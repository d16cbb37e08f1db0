#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace Vesmer {

class TextureCache;

// The frame debugger's panel for one texture hash: the hash with "Replace" and "Copy hash", and
// the shift and operation of the replacement that the loaded packs give it. It edits the texture
// pack database the cache keeps in memory; the game editor's "Save directory" writes it. Its
// three refusals are modal popups opened within the identifier scope the panel is drawn in.
class TextureReplacementPanel {
public:
    explicit TextureReplacementPanel(TextureCache* textureCache) : m_textureCache(textureCache) {}

    // Draws the panel at the current place of the window. `defaultShift` is the declared shift a
    // new replacement entry gets.
    void draw(uint64_t hash, uint32_t defaultShift);

    // The hash as the panel shows and copies it: sixteen lower-case hexadecimal digits.
    static std::string hashText(uint64_t hash);
    // The path of `file` relative to `folder`, both resolved as far as they exist; empty when no
    // relative path leads there.
    static std::filesystem::path relativePath(const std::filesystem::path& folder, const std::filesystem::path& file);

private:
    void replace(uint64_t hash, uint32_t defaultShift);

    TextureCache* m_textureCache = nullptr;
};

} // namespace Vesmer
