#include "kalvo/memory.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unordered_set>

#include "platform/memory.h"

namespace kalvo {

namespace {
std::atomic<uint8_t*> g_rdram{nullptr};
std::atomic<kalvo_func> g_thread_create_callback{nullptr};

constexpr uint32_t page_bits = 16;
constexpr uint32_t page_mask = (1u << page_bits) - 1;
constexpr uint32_t fr_bit = 0x04000000;
}  // namespace

bool build_console_memory() {
    static std::mutex build_mutex;
    std::lock_guard lock(build_mutex);
    if (g_rdram.load()) return true;
    uint8_t* base = vornic::platform::create_console_window();
    if (!base) return false;
    g_rdram.store(base);
    return true;
}

uint8_t* rdram_base() { return g_rdram.load(); }

namespace {

// What the 64 KiB pages outside the RDRAM view hold once something was placed
// there. A view and private memory never replace each other, and neither
// replaces the RDRAM view: the game's memory would silently change under it.
// Never destroyed: the game's paging threads are console threads, which may
// still run while the process exits.
struct PlacedPages {
    std::mutex mutex;
    std::unordered_set<uint32_t> views;
    std::unordered_set<uint32_t> committed;
};
PlacedPages& placed_pages() {
    static auto* pages = new PlacedPages;
    return *pages;
}

bool in_rdram_view(uint32_t page) {
    return window_offset(page << page_bits) < vornic::platform::rdram_object_size;
}

}  // namespace

bool map_rdram_view(uint32_t address, uint32_t offset, uint32_t size) {
    if (((address | offset | size) & page_mask) != 0) return false;
    uint8_t* base = g_rdram.load();
    if (!base) return false;
    PlacedPages& placed = placed_pages();
    std::lock_guard lock(placed.mutex);
    const uint32_t first = address >> page_bits;
    const uint32_t count = size >> page_bits;
    for (uint32_t i = 0; i < count; ++i)
        if (in_rdram_view(first + i) || placed.committed.count(first + i)) return false;
    if (!vornic::platform::map_object_view(base, window_offset(address), offset, size)) return false;
    for (uint32_t i = 0; i < count; ++i) placed.views.insert(first + i);
    return true;
}

bool commit_rdram_pages(uint32_t address, uint32_t size) {
    PlacedPages& placed = placed_pages();
    std::unordered_set<uint32_t>& committed = placed.committed;
    std::lock_guard lock(placed.mutex);
    // An empty range touches no page (the end address would wrap below the start).
    if (size == 0) return true;
    uint8_t* base = g_rdram.load();
    if (!base) return false;
    uint32_t first = address >> page_bits;
    uint32_t last = (address + size - 1) >> page_bits;
    for (uint64_t p = first; p <= last; ++p) {
        uint32_t page = static_cast<uint32_t>(p);
        if (committed.count(page)) continue;
        if (in_rdram_view(page) || placed.views.count(page)) return false;
        if (!vornic::platform::commit_private(base, window_offset(page << page_bits), 1u << page_bits)) return false;
        committed.insert(page);
    }
    return true;
}

void init_context(kalvo_context* ctx) {
    *ctx = kalvo_context{};
    ctx->f_odd = &ctx->f0.u32l + 1;
    ctx->fr_mode = false;
}

void cop0_status_write(kalvo_context* ctx, gpr value) {
    uint32_t v = static_cast<uint32_t>(value);
    uint32_t changed = v ^ ctx->cop0_status;
    if (changed & fr_bit) {
        bool fr = (v & fr_bit) != 0;
        ctx->f_odd = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(ctx) + 260 + 4 * (fr ? 1 : 0));
        ctx->fr_mode = fr;
        changed &= ~fr_bit;
    }
    if (changed != 0) {
        std::printf("Unhandled status register bits changed: 0x%08X\n", changed);
        std::fflush(stdout);
        std::exit(1);
    }
    ctx->cop0_status = v;
}

gpr cop0_status_read(kalvo_context* ctx) {
    return static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(ctx->cop0_status)));
}

void set_thread_create_callback(kalvo_func callback) { g_thread_create_callback.store(callback); }

void run_thread_entry(uint8_t* rdram, uint32_t entry, uint64_t stack_pointer, uint64_t argument) {
    kalvo_context ctx;
    init_context(&ctx);
    ctx.r29 = stack_pointer;
    ctx.r4 = argument;
    // A new host thread inherits its creator's rounding mode; a console thread
    // starts with the FPU control word at 0 (round to nearest).
    set_cop1_cs(0);
    if (kalvo_func callback = g_thread_create_callback.load()) callback(rdram, &ctx);
    get_function(entry)(rdram, &ctx);
}

void osGetMemSize_kalvo(uint8_t*, kalvo_context* ctx) { set_result_u32(ctx, 0x800000); }

// TLB mappings are views of console memory that stay in place; nothing to undo.
void osUnmapTLBAll_kalvo(uint8_t*, kalvo_context*) {}

}  // namespace kalvo
