// The audio manager: created once by the sound player's set-up, it opens the
// audio library, lays out the sample windows, the two command lists and the three
// frame records with their audio tasks, and starts the audio thread (8). The
// thread builds frames while the audio interface has room for another buffer:
// each frame is one command list from the synthesizer, run as a task by the
// scheduler, and its buffer handed to the interface.
#include "audio/library/library.h"
#include "audio/library/records.h"
#include "audio/manager.h"
#include "audio/audio.h"
#include "fh_os/fh_os.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "os/entry_points.h"

namespace game {

namespace {
using kalvo::read_s32;
using kalvo::read_u32;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
namespace am = audio_manager;
namespace fr = audio_manager::frame_record;
namespace db = audio_manager::dma_buffer;
namespace mc = audio_manager::mgr_config;

// A block of the synthesizer heap; a heap without room ends the program.
uint32_t take(uint8_t* rdram, kalvo_context* ctx, uint32_t heap, uint32_t bytes, const char* what) {
    return audlib::heap_take(rdram, ctx, heap, 1, bytes, what, "audio_mgr_create");
}

// Samples per frame: fields x rate x the game's factor, rounded up to a whole
// sample and then to a multiple of 16.
int32_t frame_samples(uint8_t* rdram, uint32_t fields, int32_t rate) {
    const float product = static_cast<float>(fields) * static_cast<float>(rate) * kalvo::read_f32(rdram, am::frame_factor);
    int32_t n = TRUNC_W_S(product);
    if (static_cast<float>(static_cast<uint32_t>(n)) < product) n += 1;
    if ((n & 15) != 0) n = (n & ~15) + 16;
    return n;
}

void burst(uint8_t* rdram, kalvo_context* ctx) {
    while ((call(fh::osAiGetStatus_fh, rdram, ctx, {}) & am::ai_full) == 0) {
        const uint32_t index = read_u32(rdram, am::frame_counter) % fr::count;
        call(audio_frame, rdram, ctx, {read_u32(rdram, am::frame_records + 4 * index), 0});
    }
    namespace bk = audio_manager::book_slot;
    for (uint32_t slot = read_u32(rdram, am::book_cache); slot != 0; slot = read_u32(rdram, slot + bk::next)) {
        const uint16_t left = kalvo::read_u16(rdram, slot + bk::countdown);
        if (left != 0) kalvo::write_u16(rdram, slot + bk::countdown, static_cast<uint16_t>(left - 1));
    }
}
}  // namespace

// audio_mgr_create 0x0026E040  a0=syn_config a1=thread priority a2=audio_mgr_config
void audio_mgr_create(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t syn_config = arg(ctx, 0), priority = arg(ctx, 1), config = arg(ctx, 2);
    kalvo::write_u8(rdram, am::dma_state + am::dma_lists::initialised, 0);
    write_u32(rdram, syn_config + audlib::syn_config::dma_setup, am::dma_new_routine);

    const int32_t rate =
        static_cast<int32_t>(call(vornic::osAiSetFrequency_kalvo, rdram, ctx, {read_u32(rdram, config + mc::rate)}));
    write_u32(rdram, syn_config + audlib::syn_config::output_rate, static_cast<uint32_t>(rate));
    const int32_t samples = frame_samples(rdram, read_u32(rdram, config + mc::fields), rate);
    write_u32(rdram, am::frame_samples, static_cast<uint32_t>(samples));

    call(alInit, rdram, ctx, {am::library_globals, syn_config});
    const uint32_t heap = read_u32(rdram, syn_config + audlib::syn_config::heap);

    // The sample windows: every record on one chain, each with its buffer.
    write_u32(rdram, am::dma_buffers + db::next, 0);
    write_u32(rdram, am::dma_buffers + db::prev, 0);
    for (uint32_t i = 0; i < db::count; ++i) {
        const uint32_t r = am::dma_buffers + db::size * i;
        if (i + 1 < db::count) call(alLink, rdram, ctx, {r + db::size, r});
        write_u32(rdram, r + db::buffer, take(rdram, ctx, heap, db::window_bytes, "a sample window"));
    }

    const uint32_t list_bytes = 8 * read_u32(rdram, config + mc::list_capacity);
    for (uint32_t i = 0; i < 2; ++i)
        write_u32(rdram, am::command_lists + 4 * i, take(rdram, ctx, heap, list_bytes, "a command list"));

    for (uint32_t i = 0; i < fr::count; ++i) {
        const uint32_t r = take(rdram, ctx, heap, fr::size, "a frame record");
        write_u32(rdram, am::frame_records + 4 * i, r);
        write_u32(rdram, r + fr::buffer, take(rdram, ctx, heap, 4 * static_cast<uint32_t>(samples), "an output buffer"));
        write_u32(rdram, r + fr::type, fr::audio_task);
        write_u32(rdram, r + fr::flags, 0);
        write_u32(rdram, r + fr::ucode_boot, fr::boot_image);
        write_u32(rdram, r + fr::ucode_boot_size, fr::boot_bytes);
        write_u32(rdram, r + fr::ucode, fr::ucode_image);
        write_u32(rdram, r + fr::ucode_size, fr::ucode_bytes);
        write_u32(rdram, r + fr::ucode_data, fr::data_image);
        write_u32(rdram, r + fr::ucode_data_size, fr::data_bytes);
        for (uint32_t field : {fr::dram_stack, fr::dram_stack_size, fr::output, fr::output_size, fr::yield, fr::yield_size})
            write_u32(rdram, r + field, 0);
        write_u32(rdram, r + fr::reply_queue, am::done_queue);
        write_u32(rdram, r + fr::reply_message, r);
    }

    call(vornic::osCreateMesgQueue_kalvo, rdram, ctx, {am::done_queue, am::done_ring, am::queue_messages});
    call(vornic::osCreateMesgQueue_kalvo, rdram, ctx, {am::frame_queue, am::frame_ring, am::queue_messages});
    call(vornic::osCreateMesgQueue_kalvo, rdram, ctx, {am::dma_completion_queue, am::dma_completion_ring, db::count});
    call(fh::osSetEventMesg_fh, rdram, ctx, {am::ai_event, am::frame_queue, am::msg_frame});
    write_u32(rdram, am::book_cache, 0);
    write_u32(rdram, am::synth_heap, heap);
    kernel::create_and_start_thread(rdram, ctx, am::thread, am::thread_id, am::thread_entry, 0, am::stack_top, priority);
    call(vornic::osSendMesg_kalvo, rdram, ctx, {am::frame_queue, am::msg_frame, kernel::os_mesg_noblock});
}

// audio_thread_main 0x0026E43C  a0=0 (not read); never returns
// The AI event (and the start message) runs a burst of frames; so does every
// 21st retrace, in case the interface's event is missed.
void audio_thread_main(uint8_t* rdram, kalvo_context* ctx) {
    constexpr uint32_t frame = 0x28;
    const uint32_t sp = kalvo::open_frame(ctx, frame);
    const uint32_t client = sp + 0x10, message = sp + 0x18;
    call(osScAddClient, rdram, ctx, {kernel::sched::record, client, am::frame_queue});
    uint32_t retraces = 0;
    for (;;) {
        call(vornic::osRecvMesg_kalvo, rdram, ctx, {am::frame_queue, message, kernel::os_mesg_block});
        switch (read_u32(rdram, message)) {
        case am::msg_frame:
            burst(rdram, ctx);
            break;
        case am::msg_retrace:
            if (++retraces == am::retraces_per_burst) {
                retraces = 0;
                burst(rdram, ctx);
            }
            break;
        default:  // pre-NMI and anything else
            break;
        }
    }
}

// audio_frame 0x0026E60C  a0=audio_frame_record a1=0 (not read) -> v0=1 handed over, 0 no commands
void audio_frame(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t r = arg(ctx, 0);
    call(audio_dma_recycle, rdram, ctx, {});
    const uint32_t buffer = read_u32(rdram, r + fr::buffer);
    const uint32_t out = call(vornic::osVirtualToPhysical_kalvo, rdram, ctx, {buffer});
    const int32_t samples = read_s32(rdram, am::frame_samples);
    kernel::write_s16(rdram, r + fr::samples, static_cast<int16_t>(samples));

    constexpr uint32_t frame = 0x18;
    const uint32_t count_word = kalvo::open_frame(ctx, frame) + 0x10;
    const uint32_t list = read_u32(rdram, am::command_lists + 4 * (read_u32(rdram, am::list_index) & 1));
    call(snd_player_lock, rdram, ctx, {});
    const uint32_t end = call(alAudioFrame, rdram, ctx, {list, count_word, out, static_cast<uint32_t>(samples)});
    call(snd_player_unlock, rdram, ctx, {});
    if (read_u32(rdram, count_word) == 0) {
        kalvo::close_frame(ctx, frame);
        kalvo::set_result_u32(ctx, 0);
        return;
    }
    write_u32(rdram, r + fr::data, list);
    write_u32(rdram, r + fr::data_size, (end - list) & ~7u);
    call(vornic::osWritebackDCacheAll_kalvo, rdram, ctx, {});
    call(sched_submit_task, rdram, ctx, {kernel::sched::record, r + fr::task});
    write_u32(rdram, am::list_index, read_u32(rdram, am::list_index) ^ 1);
    call(snd_update, rdram, ctx, {});
    call(vornic::osRecvMesg_kalvo, rdram, ctx, {am::done_queue, count_word, kernel::os_mesg_block});
    kalvo::close_frame(ctx, frame);
    call(fh::osAiSetNextBuffer_fh, rdram, ctx, {buffer, 4 * static_cast<uint32_t>(samples)});
    kalvo::set_result_u32(ctx, 1);
}

}  // namespace game
