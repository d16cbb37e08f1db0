// The smallest game window the program allows. The host keeps its window at least
// this large, and every window of the tools is laid out to fit into it.
#pragma once

namespace Vesmer {

// The console's high-resolution picture, twice its usual 320 x 240.
constexpr int SmallestGameWindowWidth = 640;
constexpr int SmallestGameWindowHeight = 480;

} // namespace Vesmer
