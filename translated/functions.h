// The function table of each game area (rows sorted by console address).
#pragma once

#include <span>

#include "sections.h"

namespace game {

// Console-OS routines the runtime core provides in place of the game's own.
std::span<const FunctionRow> runtime_functions();
// Console-SDK routines: memory, search and bit arrays, maths, text output, 64-bit integers.
std::span<const FunctionRow> sdk_functions();
// Game maths: matrices, vectors, quaternions, angles, random numbers, line records.
std::span<const FunctionRow> math_functions();
// The game kernel: boot, threads, heap, DMA, worker and loader.
std::span<const FunctionRow> kernel_functions();
// Game rendering: the frame's display list, combine and render modes, data blocks, cameras.
std::span<const FunctionRow> rendering_functions();
// Player characters and actor services.
std::span<const FunctionRow> characters_functions();
// The front end, in the second code section.
std::span<const FunctionRow> front_end_functions();
std::span<const FunctionRow> world_functions();
// World objects: the pool, spawning, placement and the mine passes.
std::span<const FunctionRow> objects_functions();
// Actors: animation choice, playback and cross-fades.
std::span<const FunctionRow> actors_functions();
// Level flow: world set-up, level loading, level sequences with their cameras and events, player slots.
std::span<const FunctionRow> level_flow_functions();
// Game audio: sound set-up, the sound player, effects, music and attached sounds.
std::span<const FunctionRow> audio_functions();

}  // namespace game
