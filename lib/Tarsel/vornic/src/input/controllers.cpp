/*
 * Answers controller and rumble requests through the host's callbacks, writing the results
 * straight into the game's own records in console memory. Stick positions pass through the octagon
 * conversion on the way to a pad record. The channel count bounds the status query only; pad reads
 * cover max_controllers regardless. Rumble keeps its state in the pfs record, so motor_init must
 * succeed on a record before motor_set acts on it.
 */
#include "input/controllers.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "events/hooks.h"
#include "kalvo/runtime.h"

namespace vornic {

namespace {

std::atomic<int> g_channels{max_controllers};

// OSContStatus: type u16 +0, status u8 +2, error u8 +3 (4 bytes per channel).
// OSContPad: buttons u16 +0, stick x +2, stick y +3, error +4 (6 bytes per channel).
// OSPfs: status s32 +0x00, queue +0x04, channel +0x08, active bank byte +0x65.
constexpr uint32_t status_stride = 4;
constexpr uint32_t pad_stride = 6;
constexpr uint32_t pfs_motor_bit = 0x08;

}  // namespace

StickCounts clamp_stick_octagon(float x, float y) {
    float m = std::min(std::sqrt(x * x + y * y), 1.0f);
    float a = std::atan2(y, x);
    // The added full turn keeps fmod's operand positive, so b is the angle within its quadrant,
    // and c mirrors it into 0 to 45 degrees. An angle of -30 degrees becomes 330, then 60, then
    // 30.
    float b = std::fmod(6.2831855f + a, 1.5707964f);
    float c = b > 0.7853982f ? 1.5707964f - b : b;
    // Law of sines along one octagon edge: c = 0 gives a radius of about 82, and 45 degrees gives
    // about 98.4, whose share on each axis, 69.6, truncates to 69.
    float r = 80.7239f / std::sin(3.1415927f - c - 1.3941457f) * m;
    return StickCounts{static_cast<int8_t>(static_cast<int>(std::cos(a) * r)),
                       static_cast<int8_t>(static_cast<int>(std::sin(a) * r))};
}

void set_controller_channels(int count) { g_channels.store(std::clamp(count, 0, max_controllers)); }

uint8_t fill_controller_status(uint8_t* rdram, uint32_t status) {
    uint8_t pattern = 0;
    auto device_info = host_callbacks().input.device_info;
    if (!device_info) {
        for (int i = 0; i < max_controllers; ++i)
            kalvo::write_u8(rdram, status + i * status_stride + 3, cont_error_no_response);
        return pattern;
    }
    // Records at or past the channel count are not written at all.
    for (int i = 0; i < g_channels.load(); ++i) {
        uint64_t info = device_info(i);
        uint32_t controller = static_cast<uint32_t>(info);
        uint32_t pak = static_cast<uint32_t>(info >> 32);
        uint32_t record = status + i * status_stride;
        if (controller != 0) {
            kalvo::write_u16(rdram, record, controller == 1 ? 5 : 0);
            kalvo::write_u8(rdram, record + 2, pak != 0 ? 1 : 0);
            kalvo::write_u8(rdram, record + 3, cont_error_none);
            // Channels 0 and 2 present give 0x05.
            pattern |= static_cast<uint8_t>(1u << i);
        } else {
            // Type and status keep whatever the record held; only the error byte marks the channel
            // absent.
            kalvo::write_u8(rdram, record + 3, cont_error_no_response);
        }
    }
    return pattern;
}

void read_controller_pads(uint8_t* rdram, uint32_t pads) {
    auto read_pad = host_callbacks().input.read_pad;
    if (!read_pad) return;  // every channel reports no response: records stay as they were
    for (int i = 0; i < max_controllers; ++i) {
        uint16_t buttons = 0;
        float x = 0.0f, y = 0.0f;
        if (!read_pad(i, &buttons, &x, &y)) continue;
        StickCounts stick = clamp_stick_octagon(x, y);
        uint32_t record = pads + i * pad_stride;
        kalvo::write_u16(rdram, record, buttons);
        kalvo::write_u8(rdram, record + 2, static_cast<uint8_t>(stick.x));
        kalvo::write_u8(rdram, record + 3, static_cast<uint8_t>(stick.y));
        kalvo::write_u8(rdram, record + 4, cont_error_none);
    }
}

int32_t motor_init(uint8_t* rdram, uint32_t queue, uint32_t pfs, int32_t channel) {
    kalvo::write_u32(rdram, pfs + 0x04, queue);
    kalvo::write_u32(rdram, pfs + 0x08, static_cast<uint32_t>(channel));
    kalvo::write_u8(rdram, pfs + 0x65, 0xFF);
    // Cleared before the checks, so a failed init leaves motor_set refusing the record even if an
    // earlier init had succeeded.
    kalvo::write_u32(rdram, pfs + 0x00, 0);
    auto device_info = host_callbacks().input.device_info;
    if (!device_info) return motor_controller_failure;
    uint64_t info = device_info(channel);
    if (static_cast<uint32_t>(info) != 1) return motor_controller_failure;
    uint32_t pak = static_cast<uint32_t>(info >> 32);
    if (pak == 0) return motor_no_pak;
    if (pak != 1) return motor_wrong_device;
    kalvo::write_u32(rdram, pfs + 0x00, pfs_motor_bit);
    return motor_ok;
}

int32_t motor_set(uint8_t* rdram, uint32_t pfs, bool on) {
    if ((kalvo::read_u32(rdram, pfs) & pfs_motor_bit) == 0) return motor_not_initialised;
    // The channel is the one motor_init stored. Without a rumble callback the call still reports
    // motor_ok.
    if (auto rumble = host_callbacks().input.rumble) rumble(static_cast<int>(kalvo::read_s32(rdram, pfs + 0x08)), on);
    return motor_ok;
}

}  // namespace vornic
