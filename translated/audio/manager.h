// The audio manager's globals, records and routines at fixed console addresses:
// the frame counter, the sample DMA windows (60 records of 768-byte buffers filled
// from the cartridge) and the code-book cache, as the sample loaders reach them
// inside the audio frame.
#pragma once

#include <cstdint>

#include "kalvo/runtime.h"

namespace game {

// ---- sample_dma.cpp: the sample windows and the code-book cache -------------------------------
KALVO_FUNC void audio_dma_new(uint8_t* rdram, kalvo_context* ctx);       // 0x0026E5D0
KALVO_FUNC void audio_dma_callback(uint8_t* rdram, kalvo_context* ctx);  // 0x0026E954
KALVO_FUNC void audio_dma_recycle(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void audio_book_cache_get(uint8_t* rdram, kalvo_context* ctx);

}  // namespace game

namespace game::audio_manager {

inline constexpr uint32_t frame_counter = 0x800B1978;   // u32, +1 at the start of every frame
inline constexpr uint32_t dma_count = 0x800B197C;       // u32 sample reads issued this frame
inline constexpr uint32_t sample_base = 0x800E6F68;     // ROM offset of the sample data
inline constexpr uint32_t dma_buffers = 0x800E71F0;     // 60 audio_dma_buffer records
inline constexpr uint32_t dma_completion_queue = 0x800E76A0;  // OSMesgQueue, 60 messages
inline constexpr uint32_t dma_completion_ring = 0x800E7770;
inline constexpr uint32_t dma_state = 0x800E76B8;       // audio_dma_state
inline constexpr uint32_t book_cache = 0x800E76C4;      // head of the audio_book_slot list
inline constexpr uint32_t synth_heap = 0x800E7768;      // the synthesizer's audio_heap

inline constexpr uint32_t dma_object = 0x800DCA18;      // the game's DMA thread
// Routines the synthesizer reaches by address.
inline constexpr uint32_t dma_new_routine = 0x0026E5D0;
inline constexpr uint32_t dma_callback_routine = 0x0026E954;

// audio_dma_buffer (20 bytes): one window of sample data.
namespace dma_buffer {
inline constexpr uint32_t next = 0x00;       // audlib_link
inline constexpr uint32_t prev = 0x04;
inline constexpr uint32_t start = 0x08;      // ROM address of its first byte (even)
inline constexpr uint32_t last_used = 0x0C;  // frame counter when a request last touched it
inline constexpr uint32_t buffer = 0x10;     // its 768-byte buffer
inline constexpr uint32_t size = 20;
inline constexpr uint32_t count = 60;
inline constexpr uint32_t window_bytes = 768;
}  // namespace dma_buffer

// audio_dma_state: the used list, ascending in ROM address, and the free list.
namespace dma_lists {
inline constexpr uint32_t initialised = 0x0;  // byte
inline constexpr uint32_t used = 0x4;
inline constexpr uint32_t free = 0x8;
}  // namespace dma_lists

// audio_book_slot (144 bytes): one cached ADPCM code book.
namespace book_slot {
inline constexpr uint32_t next = 0x00;
inline constexpr uint32_t source = 0x04;
inline constexpr uint32_t countdown = 0x08;  // u16: 3 when used, free at 0
inline constexpr uint32_t length = 0x0A;     // u16
inline constexpr uint32_t copy = 0x10;       // at most copy_bytes
inline constexpr uint32_t size = 144;
inline constexpr uint32_t copy_bytes = 128;
inline constexpr uint16_t fresh = 3;
}  // namespace book_slot

}  // namespace game::audio_manager
