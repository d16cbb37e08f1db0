// Test kit: recording fakes of neighbouring game functions. A test of one game
// function replaces the game functions it calls in other source files by fakes,
// for as long as its Fakes object lives. Each call is logged with the values the
// fake was told to show and the display-list position (gfx_dl_ptr) at the call,
// so calls and the commands around them read as one table (game_display_list.h).
// A fake answers with the results it was given and may act on console memory.
//
// The game test program lists the binding names it may fake, one a line, in
// tests/game/neighbour_fakes.txt; the wrappers are generated from that list at
// link time. Without a fake the real function (or its scaffold) runs, and calls
// through the function tables reach the same fake as direct calls.
//
//     fh_test::Fakes fakes;
//     fakes.fake("cam_emit_view").args({"view"});
//     fakes.fake("gfx_draw_filled_rect").args({"", "", "x0", "y0"}).word_at(1, "rgba")
//         .stack(0x10, "x1").stack(0x14, "y1");
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kalvo/runtime.h"

namespace fh_test {

class ScopedSeam;

// The game's display-list append pointer: the console address of the next free
// command of the list being built.
inline constexpr uint32_t gfx_dl_ptr = 0x800CD9B8;

// One call that reached a fake.
struct FakeCall {
    std::string name;
    uint32_t a[4] = {};  // a0-a3
    float f12 = 0, f14 = 0;
    uint32_t sp = 0;           // the caller's stack pointer: stack arguments from sp + 16
    uint32_t dl_position = 0;  // gfx_dl_ptr as the call began
    // The values the fake shows, in the order it was told them: name, text.
    std::vector<std::pair<std::string, std::string>> shown;
};

// The text a fake shows for a word: small values in decimal (signed), others in hex.
std::string show_word(uint32_t value);
std::string show_float(float value);

// What one fake logs and answers. Set up with chained calls; every setting holds
// for all later calls of the fake.
class Fake {
public:
    explicit Fake(std::string name) : m_name(std::move(name)) {}

    // Shows a0, a1, ... under these names; an empty name leaves that register out.
    Fake& args(std::initializer_list<const char*> names);
    // Shows the caller's stack word at sp + offset (word arguments 4 and up).
    Fake& stack(uint32_t offset, const char* name);
    // Shows the word at the console address in a<reg> (read byte by byte, as the
    // console's big-endian order has it).
    Fake& word_at(unsigned reg, const char* name);
    Fake& f12(const char* name);
    Fake& f14(const char* name);
    // Results left in v0 and f0 (nothing is touched when not set).
    Fake& returns(uint32_t v0);
    Fake& returns_f0(float f0);
    // Runs after the call is logged, for example to append commands or change a
    // record the caller reads back.
    Fake& then(std::function<void(uint8_t* rdram, kalvo_context* ctx)> action);

    const std::string& name() const { return m_name; }
    FakeCall record(uint8_t* rdram, const kalvo_context* ctx) const;
    void answer(uint8_t* rdram, kalvo_context* ctx) const;

private:
    enum class Source { reg, stack, word_at, f12, f14 };
    struct Shown {
        Source source;
        uint32_t where;  // register number or stack offset
        std::string name;
    };
    std::string m_name;
    std::vector<Shown> m_shown;
    std::optional<uint32_t> m_v0;
    std::optional<float> m_f0;
    std::function<void(uint8_t*, kalvo_context*)> m_action;
};

class Fakes {
public:
    Fakes();
    ~Fakes();
    Fakes(const Fakes&) = delete;
    Fakes& operator=(const Fakes&) = delete;

    // Replaces the game function of this binding name by a fake until this object
    // is destroyed. A name the test program does not list fails the test.
    Fake& fake(const std::string& name);

    // Every call so far, in order, and those of one function.
    const std::vector<FakeCall>& calls() const { return m_calls; }
    std::vector<FakeCall> calls_of(const std::string& name) const;
    void clear_calls() { m_calls.clear(); }

private:
    std::deque<Fake> m_fakes;  // stable addresses for the chained set-up
    std::vector<FakeCall> m_calls;
    // Last, so the seams go before what their replacements use.
    std::vector<std::unique_ptr<ScopedSeam>> m_seams;
};

}  // namespace fh_test
