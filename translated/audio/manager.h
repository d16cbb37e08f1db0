// The audio manager's globals, records and routines at fixed console addresses:
// the frame counter, the sample DMA windows (60 records of 768-byte buffers filled
// from the cartridge) and the code-book cache, as the sample loaders reach them
// inside the audio frame.
#pragma once

#include <cstdint>

#include "kalvo/runtime.h"

namespace game {

// ---- manager.cpp: creation, the audio thread (8) and one audio frame --------------------------
KALVO_FUNC void audio_mgr_create(uint8_t* rdram, kalvo_context* ctx);   // 0x0026E040
KALVO_FUNC void audio_thread_main(uint8_t* rdram, kalvo_context* ctx);  // 0x0026E43C
KALVO_FUNC void audio_frame(uint8_t* rdram, kalvo_context* ctx);        // 0x0026E60C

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

inline constexpr uint32_t list_index = 0x800B1980;      // u32: the command list the next frame writes
inline constexpr uint32_t frame_ring = 0x800E6F70;      // 10 messages
inline constexpr uint32_t done_ring = 0x800E6F98;       // 10 messages
inline constexpr uint32_t thread = 0x800E6FC0;          // OSThread of the audio thread
inline constexpr uint32_t frame_queue = 0x800E76C8;     // OSMesgQueue: retraces, the AI event, the start
inline constexpr uint32_t command_lists = 0x800E76E8;   // 2 x u32
inline constexpr uint32_t frame_records = 0x800E76F0;   // 3 x u32
inline constexpr uint32_t library_globals = 0x800E76FC; // handed to alInit
inline constexpr uint32_t done_queue = 0x800E7748;      // OSMesgQueue: the audio task is done
inline constexpr uint32_t frame_samples = 0x800E7760;   // s32, a multiple of 16
inline constexpr uint32_t stack_top = 0x800F7330;
inline constexpr uint32_t frame_factor = 0x800A9B60;    // single: frame length per video field, in seconds
inline constexpr int32_t thread_id = 8;
inline constexpr uint32_t thread_entry = 0x0026E43C;
inline constexpr uint32_t queue_messages = 10;
inline constexpr uint32_t ai_event = 6;
// Messages of the frame queue.
inline constexpr uint32_t msg_retrace = 1;
inline constexpr uint32_t msg_prenmi = 4;
inline constexpr uint32_t msg_frame = 7;                // the AI event and the start message
inline constexpr uint32_t retraces_per_burst = 21;
// osAiGetStatus: the interface holds two buffers.
inline constexpr uint32_t ai_full = 0x80000000;

// audio_mgr_config (12 bytes).
namespace mgr_config {
inline constexpr uint32_t rate = 0x0;
inline constexpr uint32_t fields = 0x4;
inline constexpr uint32_t list_capacity = 0x8;
}  // namespace mgr_config

// audio_frame_record (112 bytes): the output buffer and the OSScTask at +8.
namespace frame_record {
inline constexpr uint32_t buffer = 0x00;
inline constexpr uint32_t samples = 0x04;   // s16
inline constexpr uint32_t task = 0x08;
inline constexpr uint32_t type = 0x18;
inline constexpr uint32_t flags = 0x1C;
inline constexpr uint32_t ucode_boot = 0x20;
inline constexpr uint32_t ucode_boot_size = 0x24;
inline constexpr uint32_t ucode = 0x28;
inline constexpr uint32_t ucode_size = 0x2C;
inline constexpr uint32_t ucode_data = 0x30;
inline constexpr uint32_t ucode_data_size = 0x34;
inline constexpr uint32_t dram_stack = 0x38;
inline constexpr uint32_t dram_stack_size = 0x3C;
inline constexpr uint32_t output = 0x40;
inline constexpr uint32_t output_size = 0x44;
inline constexpr uint32_t data = 0x48;       // the command list
inline constexpr uint32_t data_size = 0x4C;  // its bytes
inline constexpr uint32_t yield = 0x50;
inline constexpr uint32_t yield_size = 0x54;
inline constexpr uint32_t reply_queue = 0x58;
inline constexpr uint32_t reply_message = 0x5C;
inline constexpr uint32_t size = 112;
inline constexpr uint32_t count = 3;
inline constexpr uint32_t audio_task = 2;
inline constexpr uint32_t boot_image = 0x800B7C88, boot_bytes = 208;
inline constexpr uint32_t ucode_image = 0x800BA278, ucode_bytes = 4096;
inline constexpr uint32_t data_image = 0x800BB8A8, data_bytes = 2048;
}  // namespace frame_record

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
