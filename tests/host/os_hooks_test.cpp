// The host functions the translated game calls in place of console-SDK routines:
// TLB entries as RDRAM views, ROM-backed regions, PI transfers and the event
// registrations, the audio interface's status and messages, and the widened
// field of view.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "events/debug_events.h"
#include "events/hooks.h"
#include "fh_os/fh_os.h"
#include "fh_os/values.h"
#include "kalvo/memory.h"
#include "kalvo/pi.h"
#include "queues/queues.h"
#include "support/cartridge.h"
#include "support/console_memory.h"

namespace os_hooks_test {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

constexpr uint32_t stack_top = 0x80600000;

// The context of one hook call: a0-a3, the fifth argument on the stack.
kalvo_context hook_context(uint8_t* rdram, std::vector<uint32_t> args) {
    kalvo_context ctx;
    kalvo::init_context(&ctx);
    ctx.r2 = 0x1234;
    ctx.r29 = static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(stack_top)));
    for (unsigned i = 0; i < args.size(); ++i) kalvo::set_arg_u32(rdram, &ctx, i, args[i]);
    return ctx;
}

// ---- TLB entries ----------------------------------------------------------------------

class TlbTest : public fh_test::ConsoleMemoryTest {
protected:
    void map(uint32_t mask, uint32_t vaddr, uint32_t even, uint32_t odd) {
        kalvo_context ctx = hook_context(rdram, {31, mask, vaddr, even, odd});
        fh::osMapTLB_fh(rdram, &ctx);
    }
    // True when nothing is placed at the 64 KiB page of `address`: private pages
    // can still be committed there (they stay for the process).
    static bool page_is_free(uint32_t address) { return kalvo::commit_rdram_pages(address, 0x10000); }
    // Words written through RDRAM are read back through the view, at the first and
    // the last word of the range.
    void expect_alias(uint32_t vaddr, uint32_t physical, uint32_t size) {
        for (uint32_t k : {0u, size - 4}) {
            SCOPED_TRACE(testing::Message() << std::hex << "vaddr " << vaddr + k);
            kalvo::write_u32(rdram, 0x80000000 + physical + k, 0xC0DE0000 ^ vaddr ^ k);
            EXPECT_EQ(kalvo::read_u32(rdram, vaddr + k), 0xC0DE0000 ^ vaddr ^ k);
        }
    }
};

TEST_F(TlbTest, EntriesBecomeViewsOfRdram) {
    struct Row {
        uint32_t mask, vaddr, even, odd;
        uint32_t page;  // 0: nothing mapped
        const char* line;
    };
    const Row rows[] = {
        // 4 KiB pages cannot be placed at 64 KiB granularity.
        {0x00000, 0x01000000, 0x00100000, 0x00110000, 0,
         "[fh] osMapTLB: page size 1000 is below 64KB, not mapped\n"},
        {0x1E000, 0x01100000, 0x00100000, 0x00120000, 0x10000, nullptr},
        // 256 KiB pages: the odd page follows at +0x40000.
        {0x7E000, 0x01200000, 0x00200000, 0x00340000, 0x40000, nullptr},
        // No odd page: only the even one is mapped.
        {0x1E000, 0x01300000, 0x00180000, 0xFFFFFFFF, 0x10000, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << "mask " << row.mask);
        CaptureStderr();
        map(row.mask, row.vaddr, row.even, row.odd);
        const std::string out = GetCapturedStderr();
        char head[128];
        std::snprintf(head, sizeof head, "[fh] osMapTLB index=31 mask=%05X vaddr=%08X even=%08X odd=%08X\n", row.mask,
                      row.vaddr, row.even, row.odd);
        EXPECT_EQ(out, std::string(head) + (row.line ? row.line : ""));
        if (row.page == 0) {
            EXPECT_TRUE(page_is_free(row.vaddr));
            continue;
        }
        expect_alias(row.vaddr, row.even, row.page);
        if (row.odd == 0xFFFFFFFF) {
            EXPECT_TRUE(page_is_free(row.vaddr + row.page));
        } else {
            expect_alias(row.vaddr + row.page, row.odd, row.page);
        }
    }
}

TEST_F(TlbTest, FailedMapsAreReportedAndUnmapIsIgnored) {
    // The first page holds private memory: the even view cannot go there, the odd one can.
    ASSERT_TRUE(kalvo::commit_rdram_pages(0x01400000, 0x10000));
    CaptureStderr();
    map(0x1E000, 0x01400000, 0x00100000, 0x00130000);
    kalvo_context ctx = hook_context(rdram, {7});
    fh::osUnmapTLB_fh(rdram, &ctx);
    const std::string out = GetCapturedStderr();
    EXPECT_NE(out.find("[fh] osMapTLB: even page map failed\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("odd page map failed"), std::string::npos) << out;
    EXPECT_NE(out.find("[fh] osUnmapTLB index=7 (ignored)\n"), std::string::npos) << out;
    expect_alias(0x01410000, 0x00130000, 0x10000);
    EXPECT_EQ(ctx.r2, 0x1234u) << "no result";
}

// ---- ROM-backed regions ------------------------------------------------------------------

class RegionTest : public fh_test::ConsoleMemoryTest {
protected:
    static constexpr uint32_t rom_size = 0x6000;

    void SetUp() override {
        ConsoleMemoryTest::SetUp();
        std::vector<uint8_t> pattern(rom_size - 0x1000);
        for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(i * 7 + 3);
        fh_test::CartridgeBuilder cart(rom_size);
        cart.bytes(0x1000, pattern);
        m_rom = cart.big_endian();
        kalvo::set_rom_bytes(m_rom);
    }
    void TearDown() override { kalvo::set_rom_bytes({}); }

    std::string create(uint32_t address, uint32_t size, uint32_t rom_offset) {
        kalvo_context ctx;
        kalvo::init_context(&ctx);
        ctx.r2 = static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(address)));
        ctx.r18 = size;
        ctx.r19 = rom_offset;
        CaptureStderr();
        fh::commit_vm_region(rdram, &ctx);
        return GetCapturedStderr();
    }

    std::vector<uint8_t> m_rom;
};

TEST_F(RegionTest, RegionsAreCommittedAndFilledFromTheRom) {
    struct Row {
        uint32_t address, size, rom_offset;
        uint32_t filled;  // bytes that come from the ROM; the rest of the rounded size is zero
    };
    const Row rows[] = {
        // 0x2345 rounds up to 0x3000, all inside the ROM.
        {0x00480000, 0x2345, 0x1000, 0x3000},
        // The ROM ends 0x800 bytes into the region.
        {0x00490000, 0x2000, rom_size - 0x800, 0x800},
        // Entirely past the ROM's end: committed and left zero.
        {0x004A0000, 0x1000, rom_size + 0x100, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.address);
        const std::string out = create(row.address, row.size, row.rom_offset);
        char line[96];
        std::snprintf(line, sizeof line, "[fh] vm region: vaddr=%08X size=%X rom=%X\n", row.address, row.size,
                      row.rom_offset);
        EXPECT_EQ(out, line);
        const uint32_t rounded = (row.size + 0xFFF) & ~0xFFFu;
        std::vector<uint32_t> probes = {0, rounded - 1};
        if (row.filled > 0) probes.push_back(row.filled - 1);
        if (row.filled < rounded) probes.push_back(row.filled);
        for (uint32_t i : probes) {
            SCOPED_TRACE(i);
            const uint8_t want = i < row.filled ? m_rom[row.rom_offset + i] : 0;
            EXPECT_EQ(kalvo::read_u8(rdram, row.address + i), want);
        }
    }
}

TEST_F(RegionTest, RegionsOverTheCodeViewsAreRefused) {
    struct Row {
        uint32_t address, size;
    };
    // The last page below the end of section 1's view, and one reaching into the
    // start of section 0's view from below.
    const Row rows[] = {{0x0047F000, 0x1000}, {0x001FF000, 0x1001}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.address);
        const std::string out = create(row.address, row.size, 0x1000);
        EXPECT_NE(out.find("[fh] vm region overlaps a code view, not mapped\n"), std::string::npos) << out;
        // Nothing was committed: a view can still go on that page.
        EXPECT_TRUE(kalvo::map_rdram_view(row.address & ~0xFFFFu, 0, 0x10000));
    }
    // Right below section 0's view is allowed.
    EXPECT_EQ(create(0x001EF000, 0x1000, 0x1000).find("overlaps"), std::string::npos);
    EXPECT_EQ(kalvo::read_u8(rdram, 0x001EF000), m_rom[0x1000]);
}

// ---- PI transfers and event registrations --------------------------------------------------

class PiEventTest : public fh_test::ConsoleMemoryTest {
protected:
    static constexpr uint32_t queue = 0x80130000;
    static constexpr uint32_t ring = 0x80130040;

    void SetUp() override {
        ConsoleMemoryTest::SetUp();
        fh_test::CartridgeBuilder cart(0x3000);
        cart.u32(0x1000, 0x11223344).u32(0x1004, 0x55667788);
        kalvo::set_rom_bytes(cart.big_endian());
        vornic::drain_external_messages(rdram);
        vornic::create_mesg_queue(rdram, queue, ring, 8);
        set_event(8, queue, 0x55);
    }
    void TearDown() override {
        set_event(8, 0, 0);
        kalvo::set_rom_bytes({});
    }

    void set_event(uint32_t event, uint32_t q, uint32_t message) {
        kalvo_context ctx = hook_context(rdram, {event, q, message});
        fh::osSetEventMesg_fh(rdram, &ctx);
    }
    // Messages in the queue after the posted ones were delivered.
    uint32_t delivered() {
        vornic::drain_external_messages(rdram);
        return kalvo::read_u32(rdram, queue + vornic::os_mesg_queue::valid_count);
    }
};

TEST_F(PiEventTest, ReadsCopyAtOnceAndEveryTransferPostsOneMessage) {
    struct Row {
        uint32_t direction, device, ram, size;
        uint32_t want_first, want_second;  // the two words at `ram` afterwards
        const char* line;                  // the write's line, or null
    };
    const Row rows[] = {
        {0, 0x10001000, 0x80140000, 8, 0x11223344, 0x55667788, nullptr},
        // Only the low 28 bits of the device address count.
        {0, 0xB0001004, 0x80140010, 4, 0x55667788, 0xDDDDDDDD, nullptr},
        // A write to the cartridge copies nothing either way.
        {1, 0x10001000, 0x80140020, 8, 0xDDDDDDDD, 0xDDDDDDDD,
         "[fh] osPiRawStartDma: write to cart 10001000 ignored\n"},
    };
    uint32_t messages = delivered();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.ram);
        fh_test::BeWriter(rdram, row.ram).u32(0xDDDDDDDD).u32(0xDDDDDDDD);
        kalvo_context ctx = hook_context(rdram, {row.direction, row.device, row.ram, row.size});
        CaptureStderr();
        fh::osPiRawStartDma_fh(rdram, &ctx);
        const std::string out = GetCapturedStderr();
        EXPECT_EQ(ctx.r2, 0u);
        EXPECT_EQ(kalvo::read_u32(rdram, row.ram), row.want_first);
        EXPECT_EQ(kalvo::read_u32(rdram, row.ram + 4), row.want_second);
        EXPECT_EQ(out, row.line ? row.line : "");
        EXPECT_EQ(delivered(), ++messages);
    }
    // The message is the registered one.
    const uint32_t first = kalvo::read_u32(rdram, queue + vornic::os_mesg_queue::first);
    EXPECT_EQ(kalvo::read_u32(rdram, ring + 4 * first), 0x55u);

    // Without a registration nothing is sent.
    set_event(8, 0, 0);
    kalvo_context ctx = hook_context(rdram, {0, 0x10001000, 0x80140000, 4});
    fh::osPiRawStartDma_fh(rdram, &ctx);
    EXPECT_EQ(delivered(), messages);
}

TEST_F(PiEventTest, AiStaysWithTheHostOtherEventsGoToTheRuntime) {
    set_event(6, 0x80150000, 0x66);
    set_event(4, 0x80150100, 0x44);
    EXPECT_EQ(fh::ai_event_slot().queue, 0x80150000u);
    EXPECT_EQ(fh::ai_event_slot().message, 0x66u);
    EXPECT_EQ(fh::pi_event_slot().queue, queue);
    std::lock_guard lock(vornic::events_mutex());
    EXPECT_NE(vornic::event_message_locked(6).queue, 0x80150000u) << "the AI message comes from the VI tick";
    EXPECT_EQ(vornic::event_message_locked(4).queue, 0x80150100u);
    EXPECT_EQ(vornic::event_message_locked(4).message, 0x44u);
}

TEST(SerialHooks, DoNothingAndNoThreadIsFaulted) {
    kalvo_context ctx;
    kalvo::init_context(&ctx);
    ctx.r2 = 77;
    fh::__osSiGetAccess_fh(nullptr, &ctx);
    fh::__osSiRelAccess_fh(nullptr, &ctx);
    EXPECT_EQ(ctx.r2, 77u);
    fh::__osGetCurrFaultedThread_fh(nullptr, &ctx);
    EXPECT_EQ(ctx.r2, 0u);
}

// ---- the audio interface ----------------------------------------------------------------

struct FakePlayback {
    uint32_t pending_frames = 0;
    int pushes = 0;
};
FakePlayback g_playback;

class AudioHookTest : public fh_test::ConsoleMemoryTest {
protected:
    static constexpr uint32_t queue = 0x80160000;
    static constexpr uint32_t ring = 0x80160040;

    void SetUp() override {
        ConsoleMemoryTest::SetUp();
        g_playback = FakePlayback{};
        vornic::AudioHooks audio;
        audio.push_samples = [](const int16_t*, uint32_t) { ++g_playback.pushes; };
        audio.pending_frames = [] { return g_playback.pending_frames; };
        vornic::install_host_callbacks({}, {}, audio, {}, {}, {}, {}, {});
        vornic::set_audio_frequency(48000);
        // Whatever earlier tests left counted drains without a message.
        set_event(0, 0);
        tick();
        vornic::drain_external_messages(rdram);
        vornic::create_mesg_queue(rdram, queue, ring, 8);
        set_event(queue, 0x66);
    }
    void TearDown() override {
        set_event(0, 0);
        vornic::install_host_callbacks({}, {}, {}, {}, {}, {}, {}, {});
    }

    void set_event(uint32_t q, uint32_t message) {
        kalvo_context ctx = hook_context(rdram, {6, q, message});
        fh::osSetEventMesg_fh(rdram, &ctx);
    }
    // The host holds this many bytes beyond the current video frame (800 bytes at 48 kHz).
    static void pending(uint32_t bytes) { g_playback.pending_frames = (bytes + 800) / 4; }
    void tick() { fh::vi_tick_hook(); }
    uint64_t status() {
        kalvo_context ctx = hook_context(rdram, {});
        fh::osAiGetStatus_fh(rdram, &ctx);
        return ctx.r2;
    }
    void give_buffer(uint32_t length) {
        kalvo_context ctx = hook_context(rdram, {0x80170000, length});
        fh::osAiSetNextBuffer_fh(rdram, &ctx);
        EXPECT_EQ(ctx.r2, 0u);
    }
    uint32_t messages() {
        vornic::drain_external_messages(rdram);
        return kalvo::read_u32(rdram, queue + vornic::os_mesg_queue::valid_count);
    }
};

TEST_F(AudioHookTest, StatusFollowsWhatIsPendingAndEachDropSendsOneMessage) {
    pending(0);
    EXPECT_EQ(status(), 0u) << "nothing queued";

    give_buffer(0x800);
    give_buffer(0x800);
    EXPECT_EQ(g_playback.pushes, 2);
    pending(0x1000);
    EXPECT_EQ(status(), 0xFFFFFFFFC0000000ull) << "full and busy, sign-extended";
    tick();
    EXPECT_EQ(messages(), 0u);

    // One buffer finished: one message at the next tick, none at the ones after.
    pending(0x800);
    EXPECT_EQ(status(), 0x40000000u);
    tick();
    EXPECT_EQ(messages(), 1u);
    tick();
    tick();
    EXPECT_EQ(messages(), 1u);

    // A third buffer while two are counted keeps the count at two.
    give_buffer(0x800);
    give_buffer(0x800);
    pending(0);
    tick();
    EXPECT_EQ(messages(), 2u) << "a drop from two to none is one message";
    tick();
    EXPECT_EQ(messages(), 2u);
}

// ---- field of view -----------------------------------------------------------------------------

TEST(WidenFov, WiderWindowsWidenTheAngleWithinItsLimits) {
    struct Row {
        float aspect;
        float value, scale;  // f21, f22
        float want_angle;    // f21 × f22 afterwards
    };
    const float wide = 16.0f / 9.0f;
    const Row rows[] = {
        {0.0f, 0.7f, 1.0f, 0.7f},        // aspect "original"
        {1.334f, 0.7f, 1.0f, 0.7f},      // barely wider than 4:3
        {wide, 0.7f, 1.0f, 0.8770f},     // atan(tan(0.7) × 4/3) × 1.04
        {wide, 0.35f, 2.0f, 0.8770f},    // the same angle in other factors
        {wide, 1.49f, 1.0f, 1.48f},      // about 1.571, capped
        {wide, 1.5f, 1.0f, 1.5f},        // not a view angle
        {wide, 0.01f, 1.0f, 0.01f},
        {wide, 0.7f, 0.0f, 0.0f},        // no scale
        {wide, 0.7f, -1.0f, -0.7f},
    };
    const float saved = fh::window_aspect.load();
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.aspect << " " << row.value << " x " << row.scale);
        fh::window_aspect.store(row.aspect);
        kalvo_context ctx;
        kalvo::init_context(&ctx);
        fh::enable_fpr64_mode(nullptr, &ctx);
        ctx.f21.fl = row.value;
        ctx.f22.fl = row.scale;
        fh::widen_fov(nullptr, &ctx);
        EXPECT_NEAR(ctx.f21.fl * ctx.f22.fl, row.want_angle, 1e-4f);
        EXPECT_EQ(ctx.f22.fl, row.scale);
    }
    // In 32-bit register mode f21 is the upper half of f20's slot.
    fh::window_aspect.store(wide);
    kalvo_context ctx;
    kalvo::init_context(&ctx);
    ctx.f20.u64 = 0;
    const float value = 0.7f;
    std::memcpy(&ctx.f_odd[40], &value, 4);
    ctx.f22.fl = 1.0f;
    fh::widen_fov(nullptr, &ctx);
    float widened;
    std::memcpy(&widened, reinterpret_cast<const uint8_t*>(&ctx.f20) + 4, 4);
    EXPECT_NEAR(widened, 0.8770f, 1e-4f);
    fh::window_aspect.store(saved);
}

// ---- task start ------------------------------------------------------------------------------

}  // namespace os_hooks_test

namespace task_start {

int g_results_calls = 0;
uint32_t g_results_a0 = 0;

// Stands in for the game's level results routine; it clobbers the registers the
// task path still needs.
void level_show_results(uint8_t*, kalvo_context* ctx) {
    ++g_results_calls;
    g_results_a0 = static_cast<uint32_t>(ctx->r4);
    ctx->r4 = 0;
    ctx->r29 = 0;
    ctx->r31 = 0;
}

void note(const char* label, uint32_t a, uint32_t b, uint32_t c) {
    std::fprintf(stderr, "[test] ring %s %X %X %X\n", label, a, b, c);
}

// Reports on standard error what a run of task starts did; the parent matches it.
[[noreturn]] void run() {
    setenv("FH_LEVEL_END", "1", 1);
    uint8_t* rdram = fh_test::console_memory();
    fh_test::TestSection section(0x00400000, 0x16F10, {{0x004078AC, level_show_results}}, 0xC4000);
    vornic::set_ring_recorder(note);
    constexpr uint32_t task = 0x80180000;
    fh_test::BeWriter(rdram, task).u32(2).u32(1).skip(40).u32(0x80190000);
    kalvo_context ctx = os_hooks_test::hook_context(rdram, {task});
    ctx.r31 = 0x80001234;
    const kalvo_context before = ctx;

    fh::osSpTaskStartGo_fh(rdram, &ctx);  // starts the aid's clock
    timespec pause{0, 5000000};
    nanosleep(&pause, nullptr);
    fh::osSpTaskStartGo_fh(rdram, &ctx);  // no player character yet: waits
    std::fprintf(stderr, "[test] before a player: %d calls\n", g_results_calls);
    kalvo::write_u32(rdram, 0x800CBE68, 0x80123400);
    fh::osSpTaskStartGo_fh(rdram, &ctx);
    fh::osSpTaskStartGo_fh(rdram, &ctx);
    std::fprintf(stderr, "[test] %d calls, a0 %08X, context kept %d\n", g_results_calls, g_results_a0,
                 std::memcmp(&ctx, &before, sizeof ctx) == 0 ? 1 : 0);
    std::exit(0);
}

}  // namespace task_start

TEST(TaskStart, NotesTheTaskAndForcesTheLevelEndOnceWithTheContextKept) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(task_start::run(), ::testing::ExitedWithCode(0),
                "\\[test\\] ring task start type/flags/dl 2 1 80190000\n"
                "(.|\n)*\\[test\\] before a player: 0 calls\n"
                "(.|\n)*\\[fh\\] level end forced at [0-9]+ ms, player 80123400\n"
                "(.|\n)*\\[test\\] 1 calls, a0 80123400, context kept 1\n");
}
