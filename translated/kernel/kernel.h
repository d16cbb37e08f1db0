// The game kernel: boot, threads, main loop, the main heap and the memory
// start-up, intrusive lists and counting locks, the DMA thread that reads the
// cartridge, the worker thread that runs game functions for other threads, and the
// two RNC decoders. Every routine takes its arguments in the context's registers
// and the console stack, as the game calls it; the kernel's objects live at fixed
// console addresses.
#pragma once

#include <cstdint>

#include "kalvo/runtime.h"

namespace game {

// ---- scaffolds.cpp: routines whose own area is not translated yet ----------------
KALVO_FUNC void boot_game(uint8_t* rdram, kalvo_context* ctx);             // 0x00209C34
KALVO_FUNC void gfx_draw_filled_rect(uint8_t* rdram, kalvo_context* ctx);  // 0x002095C4
KALVO_FUNC void res_mark_frame_use(uint8_t* rdram, kalvo_context* ctx);    // 0x00221B74

// ---- heap.cpp: the main heap and the memory start-up --------------------------------
KALVO_FUNC void heap_memory_init(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void heap_init(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void heap_block_alloc_low(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void heap_block_alloc_high(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void heap_block_alloc_at(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void heap_block_free(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void heap_reset(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void heap_stats(uint8_t* rdram, kalvo_context* ctx);

// ---- lists.cpp: intrusive lists and counting locks -----------------------------------
KALVO_FUNC void list_init(uint8_t* rdram, kalvo_context* ctx);           // 0x0021E590
KALVO_FUNC void list_prepend(uint8_t* rdram, kalvo_context* ctx);        // 0x0021E5A8
KALVO_FUNC void list_append(uint8_t* rdram, kalvo_context* ctx);         // 0x0021E604
KALVO_FUNC void list_insert_before(uint8_t* rdram, kalvo_context* ctx);  // 0x0021E660
KALVO_FUNC void list_insert_after(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void list_remove(uint8_t* rdram, kalvo_context* ctx);  // 0x0021E7C8
KALVO_FUNC void list_pop_head(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void list_pop_tail(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void list_move_to_head(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void list_move_to_tail(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void list_random_node(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void list_contains(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void list_walk(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void counting_lock_init(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void counting_lock_take(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void counting_lock_release(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void lock_wait_free(uint8_t* rdram, kalvo_context* ctx);

// ---- dma.cpp: the DMA thread ----------------------------------------------------------
KALVO_FUNC void dma_create(uint8_t* rdram, kalvo_context* ctx);  // 0x0021EC40
KALVO_FUNC void dma_request_take(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void dma_request_return(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void dma_read_sync(uint8_t* rdram, kalvo_context* ctx);  // 0x0021ED2C
KALVO_FUNC void dma_read_async(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void dma_thread(uint8_t* rdram, kalvo_context* ctx);  // 0x0021EF2C

// ---- worker.cpp: the worker thread ----------------------------------------------------
KALVO_FUNC void worker_create(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void worker_call_sync(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void worker_post(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void worker_wait_idle(uint8_t* rdram, kalvo_context* ctx);  // 0x0021F1A4
KALVO_FUNC void worker_thread(uint8_t* rdram, kalvo_context* ctx);     // 0x0021F1FC

// ---- rnc.cpp: RNC decompression ---------------------------------------------------------
// Both return v0 = 1 when the stream decoded inside its bounds, 0 when it would
// have read past the packed data or written past the unpacked size.
KALVO_FUNC void rnc_unpack_m1(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void rnc_unpack_m2(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void rnc_read_be32(uint8_t* rdram, kalvo_context* ctx);

// ---- scaffolds_startup.cpp: later steps of the memory start-up ----------------------
KALVO_FUNC void vm_init(uint8_t* rdram, kalvo_context* ctx);  // 0x0028FBA0
KALVO_FUNC void res_loader_create(uint8_t* rdram, kalvo_context* ctx);

// ---- fixed places in console memory ------------------------------------------------------
namespace kernel {

inline constexpr uint32_t main_heap = 0x800DCA08;
inline constexpr uint32_t dma_object = 0x800DCA18;
inline constexpr uint32_t mem_size = 0x800E1AA8;
inline constexpr uint32_t mem_top = 0x800E1AAC;
inline constexpr uint32_t worker_object = 0x800E1AB0;
inline constexpr uint32_t thread_priority_table = 0x800B1FA8;
inline constexpr uint32_t frame_counter = 0x800AB68C;
// The heap runs from here to mem_top.
inline constexpr uint32_t heap_start = 0x8011E000;

// heap_record and the block header in front of every block.
namespace heap_record {
inline constexpr uint32_t free_head = 0x00;
inline constexpr uint32_t free_tail = 0x04;
inline constexpr uint32_t first_block = 0x08;
}  // namespace heap_record
namespace heap_block {
inline constexpr uint32_t free_prev = 0x00;
inline constexpr uint32_t free_next = 0x04;
inline constexpr uint32_t block_prev = 0x08;
inline constexpr uint32_t block_next = 0x0C;
inline constexpr uint32_t used = 0x10;
inline constexpr uint32_t free = 0x14;
inline constexpr uint32_t header_size = 0x20;
}  // namespace heap_block

// list_header and counting_lock.
namespace list_header {
inline constexpr uint32_t head = 0x00;
inline constexpr uint32_t tail = 0x04;
inline constexpr uint32_t prev_offset = 0x08;
inline constexpr uint32_t next_offset = 0x0C;
inline constexpr uint32_t count = 0x10;
inline constexpr uint32_t size = 0x14;
}  // namespace list_header
namespace counting_lock {
inline constexpr uint32_t queue = 0x00;
inline constexpr uint32_t message_slot = 0x18;
inline constexpr uint32_t count = 0x1C;
inline constexpr uint32_t size = 0x20;
}  // namespace counting_lock

// dma_object and dma_request.
namespace dma {
inline constexpr uint32_t request_queue = 0x230;
inline constexpr uint32_t request_ring = 0x248;
inline constexpr uint32_t request_capacity = 512;
inline constexpr uint32_t completion_queue = 0xA48;
inline constexpr uint32_t completion_ring = 0xA60;
// The lowest words of the DMA thread's stack area, which this program's frames
// never reach: the queue on which readers wait while every request is taken.
inline constexpr uint32_t pool_wait_queue = 0xA68;
inline constexpr uint32_t pool_wait_ring = 0xA80;
inline constexpr uint32_t stack_top = 0xE68;
inline constexpr uint32_t requests = 0xE68;
inline constexpr uint32_t request_count = 528;
inline constexpr uint32_t free_list = 0x5068;
inline constexpr uint32_t busy_list = 0x507C;
inline constexpr uint32_t piece_size = 8192;
inline constexpr uint32_t pi_event = 8;
inline constexpr uint32_t pi_message = 2001;
}  // namespace dma
namespace dma_request {
inline constexpr uint32_t rom = 0x00;
inline constexpr uint32_t ram = 0x04;
inline constexpr uint32_t length = 0x08;
inline constexpr uint32_t reply_queue = 0x0C;
inline constexpr uint32_t reply_message = 0x10;
inline constexpr uint32_t in_use = 0x14;
inline constexpr uint32_t prev = 0x18;
inline constexpr uint32_t next = 0x1C;
inline constexpr uint32_t size = 0x20;
}  // namespace dma_request

// worker_object and the three words of a worker request.
namespace worker {
inline constexpr uint32_t request_queue = 0x230;
inline constexpr uint32_t valid_count = 0x238;
inline constexpr uint32_t request_ring = 0x248;
inline constexpr uint32_t request_capacity = 64;
inline constexpr uint32_t stack_top = 0x1348;
}  // namespace worker
namespace worker_request {
inline constexpr uint32_t function = 0x14;
inline constexpr uint32_t argument = 0x18;
inline constexpr uint32_t reply_queue = 0x20;
}  // namespace worker_request

// The OSMesgQueue word that heads its list of threads waiting to receive.
inline constexpr uint32_t mesg_queue_waiting_receivers = 0x00;
inline constexpr uint32_t mesg_queue_valid_count = 0x08;
inline constexpr int32_t os_mesg_noblock = 0;
inline constexpr int32_t os_mesg_block = 1;

// Console addresses of the two thread entries.
inline constexpr uint32_t dma_thread_entry = 0x0021EF2C;
inline constexpr uint32_t worker_thread_entry = 0x0021F1FC;

// Priority words of thread_priority_table that the kernel's threads use.
namespace priority {
inline constexpr uint32_t worker = 0x0C;
inline constexpr uint32_t worker_raised = 0x18;
inline constexpr uint32_t dma = 0x24;
}  // namespace priority

}  // namespace kernel

}  // namespace game
