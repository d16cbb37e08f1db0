// FH_PAD_SCRIPT and one pad read: the input up to the first zero byte is the
// script; the bytes after it are two reads' clock and game frame, then the
// gathered input of a read (port, flags, the menu page count, a controller's
// buttons and axes, pressed keys). The script, timed or frame-counted, must
// parse and run on any clock and frame count without fault, and every pad read
// must give a stick inside [-1, 1] on both axes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "input/input.h"
#include "kit.h"

namespace {

// Takes bytes from the input in order; zeros once it runs out.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    int16_t half() { return static_cast<int16_t>(byte() | (byte() << 8)); }
    uint32_t word() { return static_cast<uint32_t>(half() & 0xFFFF) | (static_cast<uint32_t>(half() & 0xFFFF) << 16); }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

bool in_range(float v) { return v >= -1.0f && v <= 1.0f; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* end = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t script_size = end != nullptr ? static_cast<size_t>(end - data) : size;
    const std::string text(reinterpret_cast<const char*>(data), script_size);
    Reader in(data + script_size, size - script_size);

    fuzz::QuietStderr quiet;
    fh::PadScript script(fh::parse_pad_script(text.c_str()), fh::pad_script_counts_frames(text.c_str())
                                                                     ? fh::PadScriptClock::frames
                                                                     : fh::PadScriptClock::milliseconds);
    const uint32_t start = in.word();
    const fh::PadScriptEntry* entry = script.active(start, in.word());
    entry = script.active(start + in.word(), in.word());

    fh::PadInput pad;
    const uint8_t flags = in.byte();
    pad.port = static_cast<int8_t>(in.byte());
    pad.options_menu_open = flags & 1;
    pad.sticks_n64 = flags & 2;
    pad.invert_look = flags & 4;
    pad.console_known = flags & 8;
    pad.reported_ports = static_cast<int8_t>(in.byte());
    pad.game_menu_pages = in.word();
    fh::ControllerInput controller;
    for (bool& b : controller.buttons) b = in.byte() & 1;
    for (int16_t& a : controller.axes) a = in.half();
    if (flags & 16) pad.controller = &controller;
    uint8_t keys[SDL_NUM_SCANCODES] = {};
    for (int i = 0; i < 8; ++i) keys[in.byte()] = 1;
    if (flags & 32) pad.keys = keys;
    if (entry != nullptr) pad.script = entry->pad;

    const std::optional<fh::PadState> state = fh::map_pad(pad);
    if (state && (!in_range(state->x) || !in_range(state->y))) __builtin_trap();
    return 0;
}
