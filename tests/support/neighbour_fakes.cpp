/*
 * Records calls of game functions and answers them in their place. Fakes::fake installs a seam
 * whose replacement logs the call first, reading registers, stack and memory as they stand at
 * entry, and then answers, so the log keeps arguments that an action goes on to change. The
 * replacement refers to the stored Fake rather than a copy, so set-up chained onto the returned
 * reference still takes effect.
 */
#include "support/neighbour_fakes.h"

#include <cstdio>

#include "support/console_memory.h"
#include "support/seams.h"

namespace fh_test {

std::string show_word(uint32_t value) {
    int32_t s = static_cast<int32_t>(value);
    char text[16];
    // Both bounds count as small: 0xFFFFFFFF shows as -1 and 0x00010000 as 65536, while 0x00010001
    // stays in hex.
    if (s >= -65536 && s <= 65536)
        std::snprintf(text, sizeof text, "%d", s);
    else
        std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

std::string show_float(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

Fake& Fake::args(std::initializer_list<const char*> names) {
    uint32_t reg = 0;
    for (const char* name : names) {
        // A skipped name still uses up its register, so {"", "x"} shows a1 as x. Give at most four
        // names, because record() uses the number as an index into a[4].
        if (name != nullptr && name[0] != '\0') m_shown.push_back({Source::reg, reg, name});
        ++reg;
    }
    return *this;
}

Fake& Fake::stack(uint32_t offset, const char* name) {
    m_shown.push_back({Source::stack, offset, name});
    return *this;
}

Fake& Fake::word_at(unsigned reg, const char* name) {
    m_shown.push_back({Source::word_at, reg, name});
    return *this;
}

Fake& Fake::f12(const char* name) {
    m_shown.push_back({Source::f12, 0, name});
    return *this;
}

Fake& Fake::f14(const char* name) {
    m_shown.push_back({Source::f14, 0, name});
    return *this;
}

Fake& Fake::returns(uint32_t v0) {
    m_v0 = v0;
    return *this;
}

Fake& Fake::returns_f0(float f0) {
    m_f0 = f0;
    return *this;
}

Fake& Fake::then(std::function<void(uint8_t*, kalvo_context*)> action) {
    m_action = std::move(action);
    return *this;
}

FakeCall Fake::record(uint8_t* rdram, const kalvo_context* ctx) const {
    FakeCall call;
    call.name = m_name;
    for (uint32_t i = 0; i < 4; ++i) call.a[i] = static_cast<uint32_t>(ctx->r[4 + i]);
    call.f12 = ctx->f12.fl;
    call.f14 = ctx->f14.fl;
    call.sp = static_cast<uint32_t>(ctx->r29);
    call.dl_position = kalvo::read_u32(rdram, gfx_dl_ptr);
    for (const Shown& s : m_shown) {
        std::string text;
        switch (s.source) {
        case Source::reg: text = show_word(call.a[s.where]); break;
        case Source::stack: text = show_word(kalvo::read_u32(rdram, call.sp + s.where)); break;
        case Source::word_at: text = show_word(console_word(rdram, call.a[s.where])); break;
        case Source::f12: text = show_float(call.f12); break;
        case Source::f14: text = show_float(call.f14); break;
        }
        call.shown.emplace_back(s.name, text);
    }
    return call;
}

void Fake::answer(uint8_t* rdram, kalvo_context* ctx) const {
    // The action runs before the fixed results are stored, so a value given to returns() or
    // returns_f0() replaces what the action left in v0 or f0.
    if (m_action) m_action(rdram, ctx);
    if (m_v0) kalvo::set_result_u32(ctx, *m_v0);
    if (m_f0) ctx->f0.fl = *m_f0;
}

// Constructor and destructor are defined here because destroying the unique_ptr members needs the
// complete ScopedSeam, which the header only declares.
Fakes::Fakes() = default;
Fakes::~Fakes() = default;

Fake& Fakes::fake(const std::string& name) {
    // Growing a deque at its end leaves references to its elements valid, so earlier replacements
    // keep pointing at their own fakes.
    Fake& fake = m_fakes.emplace_back(name);
    const std::string seam = "game::" + name;
    m_seams.push_back(std::make_unique<ScopedSeam>(seam.c_str(), [this, &fake](uint8_t* rdram, kalvo_context* ctx) {
        m_calls.push_back(fake.record(rdram, ctx));
        fake.answer(rdram, ctx);
    }));
    return fake;
}

std::vector<FakeCall> Fakes::calls_of(const std::string& name) const {
    std::vector<FakeCall> out;
    for (const FakeCall& call : m_calls)
        if (call.name == name) out.push_back(call);
    return out;
}

}  // namespace fh_test
