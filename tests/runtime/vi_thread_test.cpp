// The real "VI Thread": after a start request it sends the retrace message every
// retrace-count ticks and the audio-interface message on every tick. The check
// relies on the order of the messages, not on timing, so a loaded machine only
// makes it slower. The exit flag that ends the thread never goes back, so the run
// happens in a fresh child process (a death test in threadsafe style).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "events/event_threads.h"
#include "events/hooks.h"
#include "kalvo/runtime_state.h"
#include "platform/clock.h"
#include "queues/queues.h"
#include "support/console_memory.h"
#include "support/fake_renderer.h"
#include "vi/vi.h"

namespace vi_thread_test {

using ::testing::AllOf;
using ::testing::ExitedWithCode;
using ::testing::HasSubstr;

constexpr uint32_t queue = 0x80210000;
constexpr uint32_t ring = 0x80212000;
constexpr uint32_t capacity = 4096;  // room for a minute of ticks if this thread is starved
constexpr uint32_t retrace_message = 0x5649;
constexpr uint32_t ai_message = 0x4149;
constexpr size_t wanted = 60;  // messages: 40 ticks

void retraces_every_second_tick() {
    uint8_t* rdram = fh_test::console_memory();
    vornic::RendererHooks renderer{fh_test::FakeRendererContext::create, nullptr};
    vornic::install_host_callbacks({}, renderer, {}, {}, {}, {}, {}, {});
    vornic::create_mesg_queue(rdram, queue, ring, capacity);
    // The event is set before any mode: it still takes effect on the next tick.
    vornic::vi_set_event(queue, retrace_message, 2);
    vornic::set_event_message(vornic::event_ai, queue, ai_message);
    vornic::start_event_threads(rdram, vornic::WindowInfo{});

    // Before the start request the VI thread shows placeholders and sends nothing.
    const int presents = fh_test::FakeRendererContext::counts().presents.load();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (fh_test::FakeRendererContext::counts().presents.load() < presents + 3 &&
           std::chrono::steady_clock::now() < deadline)
        vornic::platform::sleep_for_ns(1000000);
    vornic::drain_external_messages(rdram);
    std::fprintf(stderr, "before the start request: %u messages\n",
                 kalvo::read_u32(rdram, queue + vornic::os_mesg_queue::valid_count));

    kalvo::set_start_state(kalvo::StartState::start);
    std::string sequence;
    while (sequence.size() < wanted && std::chrono::steady_clock::now() < deadline) {
        vornic::drain_external_messages(rdram);
        const uint32_t address = 0x80211000;
        while (sequence.size() < wanted && vornic::mesg_queue_receive(rdram, queue, address, false)) {
            const uint32_t m = kalvo::read_u32(rdram, address);
            sequence += m == retrace_message ? 'V' : m == ai_message ? 'A' : '?';
        }
        vornic::platform::sleep_for_ns(1000000);
    }
    std::fprintf(stderr, "after the start request: %s\n", sequence.c_str());
    kalvo::set_exit_flag();
    kalvo::signal_renderer_shutdown();
    vornic::join_event_threads();
    std::fflush(stderr);
    std::_Exit(0);
}

TEST(ViThreadTest, RetraceCountTwoSendsOnEverySecondTickOnceTheGameStarted) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each tick sends its retrace (when due) before its audio message; the
    // countdown starts at 1, so the first tick after the start request is due.
    std::string want;
    while (want.size() < wanted) want += "VAA";
    want.resize(wanted);
    EXPECT_EXIT(retraces_every_second_tick(), ExitedWithCode(0),
                AllOf(HasSubstr("before the start request: 0 messages\n"),
                      HasSubstr("after the start request: " + want + "\n")));
}

}  // namespace
