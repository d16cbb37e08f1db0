// Controllers and rumble: the console's serial-interface requests answered at
// once from the host's input callbacks.
#pragma once

#include <cstdint>

namespace vornic {

constexpr int max_controllers = 4;

// Controller error byte: 0 present, 8 no response.
constexpr uint8_t cont_error_none = 0;
constexpr uint8_t cont_error_no_response = 8;

// Motor results.
constexpr int32_t motor_ok = 0;
constexpr int32_t motor_no_pak = 1;
constexpr int32_t motor_controller_failure = 4;
constexpr int32_t motor_not_initialised = 5;
constexpr int32_t motor_wrong_device = 11;

struct StickCounts {
    int8_t x;
    int8_t y;
};

// Folds a stick position (magnitude within 1) into the console controller's
// octagonal range: 82 counts on the axes, 69 on each axis at 45 degrees.
StickCounts clamp_stick_octagon(float x, float y);

void set_controller_channels(int count);
// Fills OSContStatus[4] at `status` and returns the bit pattern of present channels.
uint8_t fill_controller_status(uint8_t* rdram, uint32_t status);
// Reads every pad from the host and writes the present ones into OSContPad[4]
// at `pads`; a pad that did not answer keeps what the game's record held.
void read_controller_pads(uint8_t* rdram, uint32_t pads);

// Rumble pak motor on the OSPfs record at `pfs`.
int32_t motor_init(uint8_t* rdram, uint32_t queue, uint32_t pfs, int32_t channel);
int32_t motor_set(uint8_t* rdram, uint32_t pfs, bool on);

}  // namespace vornic
