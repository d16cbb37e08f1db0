// The game's small virtual-memory layer: code section 1 copied into the top 512
// KiB of RAM behind a fixed TLB entry at 0x00400000, and ROM-backed regions of
// virtual addresses from 0x00480000 whose 4 KiB pages are read into a pool of 24
// frames when a TLB miss faults. The manager thread (99) owns the region list,
// the frames and the TLB slots; the loader thread (98) reads pages. Here the
// host backs and fills each region whole as it is created (commit_vm_region),
// so no page ever faults and both the fault path and the loader stay idle.
#include "fh_os/fh_os.h"
#include "kalvo/memory.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "os/entry_points.h"
#include "sdk/sdk.h"

namespace game {

namespace {
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_u16;
using kalvo::write_u32;
using kalvo::write_u8;
using kernel::arg;
using kernel::call;
namespace vm = kernel::vm;
namespace rg = kernel::vm_region;
namespace fm = kernel::vm_frame;
namespace rq = kernel::vm_request;
namespace sl = kernel::vm_slot;

constexpr uint8_t not_resident = 0xFF;
constexpr uint8_t no_slot = 0xFF;
constexpr uint16_t free_owner = 0xFFFF;
constexpr uint16_t empty_slot = 0xFFFF;
constexpr uint32_t no_page = 0xFFFFFFFF;
// Cause-register fields of a faulted thread (the console thread record's saved context).
constexpr uint32_t thread_cause = 0x120;
constexpr uint32_t thread_bad_address = 0x124;

uint32_t frame_record(uint32_t n) { return vm::frames + fm::size * n; }
uint32_t frame_physical(uint32_t n) { return vm::frame_memory - 0x80000000u + vm::page_size * n; }
uint32_t slot_entry(uint32_t slot) { return vm::tlb_slots + sl::size * slot; }
uint32_t pages_for(uint32_t size) { return (size + 4095) >> 12; }

void frame_list_append(uint8_t* rdram, uint32_t f) {
    const uint32_t last = read_u32(rdram, vm::frame_list + 4);
    write_u32(rdram, f + fm::next, 0);
    write_u32(rdram, f + fm::prev, last);
    if (last != 0) write_u32(rdram, last + fm::next, f);
    else write_u32(rdram, vm::frame_list, f);
    write_u32(rdram, vm::frame_list + 4, f);
}

void frame_list_prepend(uint8_t* rdram, uint32_t f) {
    const uint32_t first = read_u32(rdram, vm::frame_list);
    write_u32(rdram, f + fm::prev, 0);
    write_u32(rdram, f + fm::next, first);
    if (first != 0) write_u32(rdram, first + fm::prev, f);
    else write_u32(rdram, vm::frame_list + 4, f);
    write_u32(rdram, vm::frame_list, f);
}

void frame_list_remove(uint8_t* rdram, uint32_t f) {
    const uint32_t prev = read_u32(rdram, f + fm::prev), next = read_u32(rdram, f + fm::next);
    if (prev != 0) write_u32(rdram, prev + fm::next, next);
    else write_u32(rdram, vm::frame_list, next);
    if (next != 0) write_u32(rdram, next + fm::prev, prev);
    else write_u32(rdram, vm::frame_list + 4, prev);
}

// osMapTLB(index, page mask, virtual, even physical, odd physical, address space).
void map_tlb(uint8_t* rdram, kalvo_context* ctx, uint32_t index, uint32_t mask, uint32_t vaddr, uint32_t even,
             uint32_t odd, uint32_t asid) {
    constexpr uint32_t frame = 0x18;
    const uint32_t sp = kalvo::open_frame(ctx, frame);
    write_u32(rdram, sp + 0x10, odd);
    write_u32(rdram, sp + 0x14, asid);
    call(fh::osMapTLB_fh, rdram, ctx, {index, mask, vaddr, even});
    kalvo::close_frame(ctx, frame);
}

}  // namespace

// vm_init 0x0028FBA0  (no arguments)
void vm_init(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t mem_size = read_u32(rdram, vm::os_mem_size);
    uint32_t top = 0x80000000u + mem_size - 0x80000;
    if (top <= 0x803FFFFF) top = 0;

    call(util_fill_bytes, rdram, ctx, {vm::state, 0, vm::state_size});
    call(util_fill_bytes, rdram, ctx, {vm::section1_states, 0xFF, vm::section1_pages});
    call(util_fill_bytes, rdram, ctx, {vm::frames, 0xFF, fm::size * vm::frame_count});
    call(kalvo::osUnmapTLBAll_kalvo, rdram, ctx, {});
    for (uint32_t slot = 0; slot < vm::slot_count; ++slot) {
        write_u16(rdram, slot_entry(slot) + sl::even_page, empty_slot);
        write_u8(rdram, slot_entry(slot) + sl::even_frame, no_slot);
        write_u8(rdram, slot_entry(slot) + sl::odd_frame, no_slot);
    }
    write_u32(rdram, vm::frame_list, 0);
    write_u32(rdram, vm::frame_list + 4, 0);
    for (uint32_t n = 0; n < vm::frame_count; ++n) {
        write_u8(rdram, frame_record(n) + fm::number, static_cast<uint8_t>(n));
        frame_list_append(rdram, frame_record(n));
    }

    call(vornic::osCreateMesgQueue_kalvo, rdram, ctx, {vm::manager_queue, vm::manager_ring, vm::manager_capacity});
    call(vornic::osCreateMesgQueue_kalvo, rdram, ctx, {vm::free_queue, vm::free_ring, vm::request_queue_capacity});
    call(vornic::osCreateMesgQueue_kalvo, rdram, ctx, {vm::loader_queue, vm::loader_ring, vm::request_queue_capacity});

    const uint32_t s1 = vm::section1_region;
    write_u32(rdram, s1 + rg::next, 0);
    write_u16(rdram, s1 + rg::first_page, vm::section1_first_page);
    write_u16(rdram, s1 + rg::page_count, vm::section1_pages);
    write_u32(rdram, s1 + rg::rom, vm::section1_rom);
    write_u32(rdram, s1 + rg::states, vm::section1_states);
    write_u16(rdram, vm::first_slot, 0);
    write_u16(rdram, vm::next_slot, 0);

    if (mem_size > 0x4FFFFF)
        call(dma_read_sync, rdram, ctx, {kernel::dma_object, vm::section1_rom, vm::section1_size, top});
    if (top != 0) {
        // TLB entry 0: two 256 KiB pages over the top 512 KiB; the pager keeps off it.
        const uint32_t physical = top - 0x80000000u;
        map_tlb(rdram, ctx, 0, 0x7E000, vm::section1_first_page << 12, physical, physical + 0x40000, vm::address_space);
        write_u16(rdram, vm::first_slot, 1);
        write_u16(rdram, vm::next_slot, 1);
    }

    for (uint32_t i = 0; i < vm::request_count; ++i)
        call(vornic::osSendMesg_kalvo, rdram, ctx, {vm::free_queue, vm::requests + rq::size * i, kernel::os_mesg_block});
    call(fh::osSetEventMesg_fh, rdram, ctx, {vm::fault_event, vm::manager_queue, vm::fault_message});
    kernel::create_and_start_thread(rdram, ctx, vm::manager_thread, vm::manager_id, vm::manager_entry, 0,
                                    vm::manager_stack_top, vm::manager_priority);
}

// vm_map_main_code 0x0029093C: TLB entry 31 maps two 1 MiB pages of RAM at
// 0x00200000 (the game's entry function makes this mapping itself).
void vm_map_main_code(uint8_t* rdram, kalvo_context* ctx) {
    map_tlb(rdram, ctx, 31, 0x1FE000, 0x00200000, 0, 0x100000, 0xFFFFFFFF);
}

// vm_region_create 0x00290978  a0=size in bytes a2=ROM offset -> v0=the region's
// virtual address, or 0 when no record could be allocated.
void vm_region_create(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t size = arg(ctx, 0), rom = arg(ctx, 2);
    const uint32_t pages = pages_for(size), even = (pages + 1) & ~1u;
    constexpr uint32_t frame = 0x40;
    const uint32_t sp = kalvo::open_frame(ctx, frame);
    const uint32_t reply = sp + 0x10, reply_ring = sp + 0x28, received = sp + 0x2C, request = sp + 0x30;
    call(vornic::osCreateMesgQueue_kalvo, rdram, ctx, {reply, reply_ring, 1});
    const uint32_t entry = call(heap_alloc_tagged, rdram, ctx, {0, rg::header_size + even + 4 * pages, 3, 0});
    uint32_t address = 0;
    if (entry != 0) {
        const uint32_t record = read_u32(rdram, entry);
        write_u32(rdram, record + rg::rom, rom);
        write_u32(rdram, record + rg::handle, entry);
        write_u16(rdram, request + rq::kind, vm::kind_create);
        write_u32(rdram, request + rq::create_size, size);
        write_u32(rdram, request + rq::create_region, record);
        write_u32(rdram, request + rq::create_reply, reply);
        call(vornic::osSendMesg_kalvo, rdram, ctx, {vm::manager_queue, request, kernel::os_mesg_block});
        call(vornic::osRecvMesg_kalvo, rdram, ctx, {reply, received, kernel::os_mesg_block});
        address = read_u32(rdram, received);
        // The host backs the whole range now and fills it from the ROM. The hook
        // reads v0, s2 and s3; the caller's s2 and s3 are kept.
        const gpr s2 = ctx->r18, s3 = ctx->r19;
        kalvo::set_result_u32(ctx, address);
        ctx->r18 = kernel::sign_extend(size);
        ctx->r19 = kernel::sign_extend(rom);
        fh::commit_vm_region(rdram, ctx);
        ctx->r18 = s2;
        ctx->r19 = s3;
    }
    kalvo::close_frame(ctx, frame);
    kalvo::set_result_u32(ctx, address);
}

// vm_region_free 0x00290A48  a0=virtual address of a region. An address that
// starts no region frees nothing.
void vm_region_free(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t address = arg(ctx, 0);
    constexpr uint32_t frame = 0x40;
    const uint32_t sp = kalvo::open_frame(ctx, frame);
    const uint32_t reply = sp + 0x10, reply_ring = sp + 0x28, received = sp + 0x2C, request = sp + 0x30;
    call(vornic::osCreateMesgQueue_kalvo, rdram, ctx, {reply, reply_ring, 1});
    write_u16(rdram, request + rq::kind, vm::kind_free);
    write_u32(rdram, request + rq::free_address, address);
    write_u32(rdram, request + rq::free_reply, reply);
    call(vornic::osSendMesg_kalvo, rdram, ctx, {vm::manager_queue, request, kernel::os_mesg_block});
    call(vornic::osRecvMesg_kalvo, rdram, ctx, {reply, received, kernel::os_mesg_block});
    const uint32_t record = read_u32(rdram, received);
    if (record != 0) call(heap_free, rdram, ctx, {0, read_u32(rdram, record + rg::handle)});
    kalvo::close_frame(ctx, frame);
}

// vm_get_stats 0x00290AC0  a0=buffer of eight words: fault count, page-in count,
// last faulting address, a spare word, then the four statistics.
void vm_get_stats(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t buffer = arg(ctx, 0);
    for (uint32_t i = 0; i < 8; ++i) write_u32(rdram, buffer + 4 * i, read_u32(rdram, vm::state + 4 * i));
}

// vm_manager_thread 0x00290B10  (thread 99); never returns
void vm_manager_thread(uint8_t* rdram, kalvo_context* ctx) {
    kernel::create_and_start_thread(rdram, ctx, vm::loader_thread, vm::loader_id, vm::loader_entry, 0,
                                    vm::loader_stack_top, vm::loader_priority);
    constexpr uint32_t frame = 0x18;
    const uint32_t slot = kalvo::open_frame(ctx, frame) + 0x10;
    for (;;) {
        call(vornic::osRecvMesg_kalvo, rdram, ctx, {vm::manager_queue, slot, kernel::os_mesg_block});
        const uint32_t message = read_u32(rdram, slot);
        switch (read_u16(rdram, message + rq::kind)) {
            case vm::kind_create: call(vm_alloc_region, rdram, ctx, {message}); break;
            case vm::kind_free: call(vm_release_region, rdram, ctx, {message}); break;
            case vm::kind_fault: call(vm_handle_fault, rdram, ctx, {message}); break;
            case vm::kind_page_loaded: call(vm_page_loaded, rdram, ctx, {message}); break;
            default: break;
        }
        call(vm_update_stats, rdram, ctx, {});
    }
}

// vm_loader_thread 0x00290BFC  (thread 98); never returns
void vm_loader_thread(uint8_t* rdram, kalvo_context* ctx) {
    constexpr uint32_t frame = 0x18;
    const uint32_t slot = kalvo::open_frame(ctx, frame) + 0x10;
    for (;;) {
        call(vornic::osRecvMesg_kalvo, rdram, ctx, {vm::loader_queue, slot, kernel::os_mesg_block});
        const uint32_t r = read_u32(rdram, slot);
        if (read_u8(rdram, read_u32(rdram, r + rq::state_byte)) == not_resident) {
            const uint32_t n = read_u8(rdram, read_u32(rdram, r + rq::frame) + fm::number);
            call(dma_read_sync, rdram, ctx,
                 {kernel::dma_object, read_u32(rdram, r + rq::rom), (read_u32(rdram, r + rq::length) + 1) & ~1u,
                  vm::frame_memory + vm::page_size * n});
        }
        write_u16(rdram, r + rq::kind, vm::kind_page_loaded);
        call(vornic::osSendMesg_kalvo, rdram, ctx, {vm::manager_queue, r, kernel::os_mesg_block});
    }
}

// vm_alloc_region  a0=create request: the new region starts after the last one,
// at an even page, and its pages start not resident; replies with its address.
void vm_alloc_region(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t m = arg(ctx, 0);
    const uint32_t record = read_u32(rdram, m + rq::create_region);
    const uint32_t pages = pages_for(read_u32(rdram, m + rq::create_size)), even = (pages + 1) & ~1u;
    uint32_t last = vm::section1_region;
    while (read_u32(rdram, last + rg::next) != 0) last = read_u32(rdram, last + rg::next);
    const uint32_t first = (read_u16(rdram, last + rg::first_page) + read_u16(rdram, last + rg::page_count) + 1u) & ~1u;
    write_u16(rdram, record + rg::first_page, static_cast<uint16_t>(first));
    write_u16(rdram, record + rg::page_count, static_cast<uint16_t>(pages));
    write_u32(rdram, record + rg::next, 0);
    write_u32(rdram, last + rg::next, record);
    write_u32(rdram, record + rg::states, record + rg::header_size);
    write_u32(rdram, record + rg::page_words, record + rg::header_size + even);
    call(util_fill_bytes, rdram, ctx, {record + rg::header_size, not_resident, even});
    call(vornic::osSendMesg_kalvo, rdram, ctx,
         {read_u32(rdram, m + rq::create_reply), (first & 0xFFFF) << 12, kernel::os_mesg_block});
}

// vm_release_region  a0=free request: unlinks the region starting at the address
// and frees its frames; replies with its record, or 0 when no region starts
// there (section 1's region is never released).
void vm_release_region(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t m = arg(ctx, 0);
    const uint32_t page = read_u32(rdram, m + rq::free_address) >> 12;
    uint32_t prev = vm::section1_region, found = 0;
    for (uint32_t r = read_u32(rdram, prev + rg::next); r != 0; prev = r, r = read_u32(rdram, r + rg::next)) {
        if (read_u16(rdram, r + rg::first_page) == page) {
            write_u32(rdram, prev + rg::next, read_u32(rdram, r + rg::next));
            found = r;
            break;
        }
    }
    if (found != 0) {
        const uint32_t states = read_u32(rdram, found + rg::states), count = read_u16(rdram, found + rg::page_count);
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t n = read_u8(rdram, states + i);
            if (n == not_resident || n >= vm::frame_count) continue;
            call(vm_unmap_frame, rdram, ctx, {frame_record(n)});
            write_u16(rdram, frame_record(n) + fm::owner, free_owner);
            write_u8(rdram, states + i, not_resident);
        }
    }
    call(vornic::osSendMesg_kalvo, rdram, ctx, {read_u32(rdram, m + rq::free_reply), found, kernel::os_mesg_block});
}

// vm_handle_fault  a0=the fault message. A TLB miss on a region's page that is not
// resident takes the least recently used frame and hands the read to the loader;
// the faulted thread stays stopped until the page is mapped. A resident page
// whose TLB entry was reused is mapped again at once.
void vm_handle_fault(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t t = call(fh::__osGetCurrFaultedThread_fh, rdram, ctx, {});
    if (t == 0) return;
    const uint32_t code = (read_u32(rdram, t + thread_cause) >> 2) & 0x1F;
    if (code != 1 && code != 2) return;
    write_u32(rdram, vm::fault_count, read_u32(rdram, vm::fault_count) + 1);
    const uint32_t bad = read_u32(rdram, t + thread_bad_address);
    write_u32(rdram, vm::last_fault, bad);
    const uint32_t page = bad >> 12;
    const uint32_t region = call(vm_find_region, rdram, ctx, {page});
    if (region == 0) return;
    const uint32_t state_byte = read_u32(rdram, region + rg::states) + page - read_u16(rdram, region + rg::first_page);
    const uint8_t resident = read_u8(rdram, state_byte);
    if (resident != not_resident && resident < vm::frame_count) {
        call(vm_map_page, rdram, ctx, {page, frame_record(resident), state_byte});
        call(vornic::osStartThread_kalvo, rdram, ctx, {t});
        return;
    }

    constexpr uint32_t frame = 0x18;
    const uint32_t slot = kalvo::open_frame(ctx, frame) + 0x10;
    call(vornic::osRecvMesg_kalvo, rdram, ctx, {vm::free_queue, slot, kernel::os_mesg_block});
    const uint32_t r = read_u32(rdram, slot);
    kalvo::close_frame(ctx, frame);
    write_u32(rdram, vm::pagein_count, read_u32(rdram, vm::pagein_count) + 1);
    // Every frame in use grows older by one page-in.
    for (uint32_t n = 0; n < vm::frame_count; ++n)
        if (read_u16(rdram, frame_record(n) + fm::owner) != free_owner)
            write_u32(rdram, frame_record(n) + fm::age, read_u32(rdram, frame_record(n) + fm::age) + 1);

    const uint32_t f = read_u32(rdram, vm::frame_list);
    frame_list_remove(rdram, f);
    const uint16_t old_page = read_u16(rdram, f + fm::owner);
    if (old_page != free_owner) {
        call(vm_unmap_frame, rdram, ctx, {f});
        const uint32_t old_region = call(vm_find_region, rdram, ctx, {old_page});
        if (old_region != 0)
            write_u8(rdram, read_u32(rdram, old_region + rg::states) + old_page - read_u16(rdram, old_region + rg::first_page),
                     not_resident);
    }
    write_u16(rdram, f + fm::owner, static_cast<uint16_t>(page));
    const uint32_t index = page - read_u16(rdram, region + rg::first_page);
    write_u32(rdram, r + rq::rom, read_u32(rdram, region + rg::rom) + index * vm::page_size);
    write_u32(rdram, r + rq::length, vm::page_size);
    write_u32(rdram, r + rq::frame, f);
    write_u32(rdram, r + rq::thread, t);
    write_u32(rdram, r + rq::state_byte, state_byte);
    write_u32(rdram, r + rq::page, page);
    call(vornic::osSendMesg_kalvo, rdram, ctx, {vm::loader_queue, r, kernel::os_mesg_block});
}

// vm_page_loaded  a0=page request back from the loader: maps the page and
// restarts the faulted thread. When the page became resident meanwhile, the
// frame goes back to the front of the list, free.
void vm_page_loaded(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t r = arg(ctx, 0);
    const uint32_t f = read_u32(rdram, r + rq::frame), state_byte = read_u32(rdram, r + rq::state_byte);
    if (read_u8(rdram, state_byte) == not_resident) {
        frame_list_append(rdram, f);
        write_u32(rdram, f + fm::age, 0);
        call(vm_map_page, rdram, ctx, {read_u32(rdram, r + rq::page), f, state_byte});
    } else {
        write_u16(rdram, f + fm::owner, free_owner);
        frame_list_prepend(rdram, f);
    }
    call(vornic::osStartThread_kalvo, rdram, ctx, {read_u32(rdram, r + rq::thread)});
    call(vornic::osSendMesg_kalvo, rdram, ctx, {vm::free_queue, r, kernel::os_mesg_block});
}

// vm_find_region  a0=virtual page -> v0=the region holding it, or 0
void vm_find_region(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t page = arg(ctx, 0);
    uint32_t found = 0;
    for (uint32_t r = vm::section1_region; r != 0 && found == 0; r = read_u32(rdram, r + rg::next)) {
        const uint32_t first = read_u16(rdram, r + rg::first_page);
        if (page >= first && page - first < read_u16(rdram, r + rg::page_count)) found = r;
    }
    kalvo::set_result_u32(ctx, found);
}

// vm_map_page  a0=virtual page a1=frame record a2=the page's state byte: one TLB
// entry of 4 KiB pages maps an even-odd pair; the pair keeps its slot, or takes
// the next one in rotation.
void vm_map_page(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t page = arg(ctx, 0), f = arg(ctx, 1), state_byte = arg(ctx, 2);
    const uint32_t even = page & ~1u;
    uint32_t slot = vm::slot_count;
    for (uint32_t s = read_u16(rdram, vm::first_slot); s < vm::slot_count && slot == vm::slot_count; ++s)
        if (read_u16(rdram, slot_entry(s) + sl::even_page) == even) slot = s;
    if (slot == vm::slot_count) {
        slot = call(vm_next_tlb_slot, rdram, ctx, {});
        write_u16(rdram, slot_entry(slot) + sl::even_page, static_cast<uint16_t>(even));
    }
    const uint8_t n = read_u8(rdram, f + fm::number);
    write_u8(rdram, slot_entry(slot) + ((page & 1) != 0 ? sl::odd_frame : sl::even_frame), n);
    write_u8(rdram, f + fm::tlb_slot, static_cast<uint8_t>(slot));
    write_u8(rdram, state_byte, n);
    call(vm_load_slot, rdram, ctx, {slot});
}

// vm_unmap_frame  a0=frame record: takes the frame's page out of its TLB slot; the
// other page of the pair stays mapped, an empty slot is unmapped.
void vm_unmap_frame(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t f = arg(ctx, 0);
    const uint8_t slot = read_u8(rdram, f + fm::tlb_slot);
    if (slot >= vm::slot_count) return;
    const uint32_t e = slot_entry(slot);
    const uint8_t n = read_u8(rdram, f + fm::number);
    if (read_u8(rdram, e + sl::even_frame) == n) write_u8(rdram, e + sl::even_frame, no_slot);
    if (read_u8(rdram, e + sl::odd_frame) == n) write_u8(rdram, e + sl::odd_frame, no_slot);
    write_u8(rdram, f + fm::tlb_slot, no_slot);
    if (read_u8(rdram, e + sl::even_frame) == no_slot && read_u8(rdram, e + sl::odd_frame) == no_slot) {
        write_u16(rdram, e + sl::even_page, empty_slot);
        call(fh::osUnmapTLB_fh, rdram, ctx, {slot});
    } else {
        call(vm_load_slot, rdram, ctx, {slot});
    }
}

// vm_next_tlb_slot  -> v0=the next slot in rotation from the first pager slot to
// 23; the frames it held lose their slot (their pages stay resident).
void vm_next_tlb_slot(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t slot = read_u16(rdram, vm::next_slot);
    const uint32_t first = read_u16(rdram, vm::first_slot);
    if (slot >= vm::slot_count || slot < first) slot = first;
    write_u16(rdram, vm::next_slot, static_cast<uint16_t>(slot + 1 >= vm::slot_count ? first : slot + 1));
    const uint32_t e = slot_entry(slot);
    for (uint32_t field : {sl::even_frame, sl::odd_frame}) {
        const uint8_t n = read_u8(rdram, e + field);
        if (n < vm::frame_count) write_u8(rdram, frame_record(n) + fm::tlb_slot, no_slot);
        write_u8(rdram, e + field, no_slot);
    }
    write_u16(rdram, e + sl::even_page, empty_slot);
    kalvo::set_result_u32(ctx, slot);
}

// vm_load_slot  a0=slot: writes the slot's pair into the console TLB.
void vm_load_slot(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t slot = arg(ctx, 0);
    const uint32_t e = slot_entry(slot);
    const uint8_t even = read_u8(rdram, e + sl::even_frame), odd = read_u8(rdram, e + sl::odd_frame);
    map_tlb(rdram, ctx, slot, 0, static_cast<uint32_t>(read_u16(rdram, e + sl::even_page)) << 12,
            even < vm::frame_count ? frame_physical(even) : no_page, odd < vm::frame_count ? frame_physical(odd) : no_page,
            vm::address_space);
}

// vm_update_stats: the oldest and youngest frame in use (ages count page-ins
// since a frame was loaded), the age of the least recently used frame, and the
// bytes of all regions.
void vm_update_stats(uint8_t* rdram, kalvo_context*) {
    uint32_t oldest = 0, youngest = 0xFFFFFFFF;
    for (uint32_t n = 0; n < vm::frame_count; ++n) {
        if (read_u16(rdram, frame_record(n) + fm::owner) == free_owner) continue;
        const uint32_t age = read_u32(rdram, frame_record(n) + fm::age);
        if (age > oldest) oldest = age;
        if (age < youngest) youngest = age;
    }
    if (youngest == 0xFFFFFFFF) youngest = 0;
    const uint32_t lru = read_u32(rdram, vm::frame_list);
    const uint32_t lru_age =
        lru != 0 && read_u16(rdram, lru + fm::owner) != free_owner ? read_u32(rdram, lru + fm::age) : 0;
    uint32_t bytes = 0;
    for (uint32_t r = vm::section1_region; r != 0; r = read_u32(rdram, r + rg::next))
        bytes += read_u16(rdram, r + rg::page_count) * vm::page_size;
    write_u32(rdram, vm::stats, oldest);
    write_u32(rdram, vm::stats + 4, youngest);
    write_u32(rdram, vm::stats + 8, lru_age);
    write_u32(rdram, vm::stats + 12, bytes);
}

}  // namespace game
