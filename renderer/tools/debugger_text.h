#pragma once

#include <cstdint>
#include <string>

namespace Vesmer {

// Names the frame debugger's panels share for RDP values.
std::string imageFormatName(uint32_t fmt);
std::string pixelSizeName(uint32_t siz);
std::string addressingName(uint32_t cm);
// A framebuffer operation's kind: 1 "WriteChanges", 2 "CreateTileCopy", 3 "ReinterpretTile", else
// "Unknown".
const char* framebufferOperationName(uint32_t kind);

// A label, then a name on the same line (inside a Dear ImGui window).
void labelledName(const char* label, const std::string& name);

} // namespace Vesmer
