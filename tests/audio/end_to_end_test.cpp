// The sound road as the game uses it: an audio task through the "SP Task Thread"
// and the audio microcode, its output handed to the audio interface, the floats
// in SDL's queue. The task thread ends only with the runtime's exit flag, so the
// scenario runs in a child process (a death test in threadsafe style) and reports
// on standard error; so does the start-up failure of the device.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "audio/asp_fixture.h"
#include "audio/sound.h"
#include "audio/queue_tap.h"
#include "audio/audio.h"
#include "events/event_threads.h"
#include "events/hooks.h"
#include "kalvo/rsp.h"
#include "kalvo/runtime_state.h"
#include "queues/queues.h"
#include "support/fake_renderer.h"

namespace fh_test {
namespace {

using ::testing::ExitedWithCode;
using ::testing::HasSubstr;

constexpr uint32_t completion_queue = 0x80210000;
constexpr uint32_t completion_ring = 0x80210040;
constexpr uint32_t sp_message = 0x5350;
constexpr uint32_t task_address = 0x80250000;
constexpr uint32_t segment_address = 0x80100000;
constexpr uint32_t list_address = 0x80101000;
constexpr uint32_t left_address = 0x80102000;
constexpr uint32_t right_address = 0x80102100;
constexpr uint32_t out_address = 0x80103000;

// Waits (bounded) until the SP completion message reached its queue.
bool wait_for_completion(uint8_t* rdram) {
    for (int i = 0; i < 60000; ++i) {
        vornic::drain_external_messages(rdram);
        if (kalvo::read_u32(rdram, completion_queue + vornic::os_mesg_queue::valid_count) != 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

void audio_task_to_sdl() {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SDL_InitSubSystem(SDL_INIT_AUDIO);
    fh::open_audio_output();
    SDL_PauseAudioDevice(fh::audio_device(), 1);
    SDL_ClearQueuedAudio(fh::audio_device());
    clear_queue_tap();

    uint8_t* rdram = console_memory();
    // The data segment: only the jump table is needed.
    const uint16_t jump[16] = {0x1118, 0x1470, 0x11DC, 0x1B38, 0x1214, 0x187C, 0x1254, 0x12D0,
                               0x12EC, 0x1328, 0x140C, 0x1294, 0x1E24, 0x138C, 0x170C, 0x144C};
    BeWriter seg(rdram, segment_address + 0x10);
    for (uint16_t e : jump) seg.u16(e);
    // Eight left samples 0x1000·(i+1) and eight right samples -0x800·(i+1).
    BeWriter l(rdram, left_address), r(rdram, right_address);
    for (int i = 1; i <= 8; ++i) {
        l.s16(static_cast<int16_t>(0x1000 * i));
        r.s16(static_cast<int16_t>(-0x800 * i));
    }
    const Cmd list[] = {cmd(op_buffers, 0, 0x000, halves(0, 16)), cmd(op_load, 0, 0, left_address),
                        cmd(op_buffers, 0, 0x020, halves(0, 16)), cmd(op_load, 0, 0, right_address),
                        cmd(op_buffers, 0, 0, halves(0x040, 16)), cmd(op_interleave, 0, 0, halves(0x000, 0x020)),
                        cmd(op_buffers, 0, 0, halves(0x040, 32)), cmd(op_save, 0, 0, out_address)};
    BeWriter lw(rdram, list_address);
    for (const Cmd& c : list) lw.u32(c.w0).u32(c.w1);
    BeWriter task(rdram, task_address);
    task.u32(vornic::task_type_audio).u32(0).u32(0).u32(0).u32(0x80001000).u32(0).u32(segment_address).u32(0xF80);
    task.u32(0).u32(0).u32(0).u32(0).u32(list_address).u32(sizeof list).u32(0).u32(0);

    vornic::AudioHooks audio;
    audio.push_samples = fh::queue_audio_samples;
    audio.pending_frames = fh::pending_audio_frames;
    audio.set_rate = fh::set_audio_rate;
    vornic::install_host_callbacks(vornic::RspRunner{kalvo::init_rsp_tables, kalvo::run_rsp_task},
                                   vornic::RendererHooks{FakeRendererContext::create, nullptr}, audio, {}, {}, {}, {}, {});
    vornic::RspHooks rsp;
    rsp.get_microcode = fh::microcode_for_task;
    kalvo::set_rsp_hooks(rsp);
    vornic::create_mesg_queue(rdram, completion_queue, completion_ring, 16);
    vornic::set_event_message(vornic::event_sp, completion_queue, sp_message);
    vornic::start_event_threads(rdram, vornic::WindowInfo{});

    vornic::enqueue_rsp_task(rdram, task_address);
    std::fprintf(stderr, "task done: %d\n", wait_for_completion(rdram) ? 1 : 0);
    vornic::queue_ai_buffer(rdram, out_address, 32);
    std::string line = "queued:";
    for (float f : queued_floats()) line += " " + std::to_string(f);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    std::_Exit(0);
}

TEST(EndToEndTest, AnAudioTaskReachesSdlAsInterleavedFloats) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // At 48000 Hz: two frames of silent history, then the first six frames, left
    // 0x1000·i / 65536 and right -0x800·i / 65536.
    EXPECT_EXIT(audio_task_to_sdl(), ExitedWithCode(0),
                HasSubstr("task done: 1\nqueued: 0.000000 0.000000 0.000000 0.000000 0.062500 -0.031250 0.125000 "
                          "-0.062500 0.187500 -0.093750 0.250000 -0.125000 0.312500 -0.156250 0.375000 -0.187500\n"));
}

void open_without_a_device() {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    setenv("KALVOLAUNCHER", "1", 1);  // the line only, no message box
    SDL_InitSubSystem(SDL_INIT_AUDIO);
    fh::open_audio_output();
    std::_Exit(0);
}

TEST(EndToEndTest, AnOutputDeviceThatCannotOpenEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(open_without_a_device(), ExitedWithCode(1), HasSubstr("SDL error opening audio device: "));
}

}  // namespace
}  // namespace fh_test
