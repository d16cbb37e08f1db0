// The host's window loop inside the runtime: the first pump starts the game, an
// SDL quit event ends start_runtime, and the process then exits normally.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "fh_os/fh_os.h"
#include "support/program_start.h"

namespace window_runtime_test {

using fh_test::run_until_quit;

void push_quit_entry(uint8_t*, kalvo_context*) {
    std::fprintf(stderr, "[test] entry ran\n");
    fh_test::push_quit_event();
}

class RuntimeLoop : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no DISPLAY: the window loop needs an X server (Xvfb)";
    }
};

TEST_F(RuntimeLoop, QuitEventEndsTheRuntimeAndTheProcessExitsZero) {
    EXPECT_EXIT(run_until_quit(push_quit_entry), ::testing::ExitedWithCode(0),
                "\\[test\\] entry ran\n(.|\n)*\\[test\\] runtime returned: exit flag 1, window \"Fernhollow: "
                "Rozazuded\" 1280x960 resizable 1\n");
}

// The program's own entry on the synthetic cartridge: the code is mapped and the
// boot routine runs on the start thread, setting the game's defaults before it
// starts the game's threads and returns. The settings record's music and
// effect volumes show that the defaults were set.
void program_entry_then_quit(uint8_t* rdram, kalvo_context* ctx) {
    fh::kalvo_entrypoint(rdram, ctx);
    std::fprintf(stderr, "[test] volumes %u %u\n", kalvo::read_u16(rdram, 0x800CD22C), kalvo::read_u16(rdram, 0x800CD22E));
    push_quit_entry(rdram, ctx);
}

TEST_F(RuntimeLoop, ProgramEntryRunsTheBootRoutine) {
    EXPECT_EXIT(run_until_quit(program_entry_then_quit), ::testing::ExitedWithCode(0),
                "\\[test\\] volumes 128 256\n\\[test\\] entry ran\n(.|\n)*"
                "\\[test\\] runtime returned: exit flag 1");
}

}  // namespace
