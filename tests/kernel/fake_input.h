// Fake input hooks for the controller and rumble tests: what each of the four
// ports holds (a controller or nothing, a rumble pak or not, buttons and stick),
// and what the runtime asked of the host, in order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernel_fixture.h"

namespace kernel_test {

struct FakePort {
    bool controller = false;
    bool rumble_pak = false;
    uint16_t buttons = 0;
    float x = 0.0f, y = 0.0f;
};

struct FakeInput {
    FakePort ports[4];
    int polls = 0;
    int status_reads = 0;            // device-info calls of a status query or init
    std::vector<std::string> motor;  // "0+" / "0-" per motor switch
};

// Installs the hooks over a fresh FakeInput and returns it; uninstall() removes them.
FakeInput& install_fake_input();
void uninstall_fake_input();
// The motor switches of one channel as a string of '+' and '-', then forgotten.
std::string take_motor(int channel);

// Kernel fixture with the fake input installed. Tear-down delivers the last
// serial completion while its queue still exists, then forgets the SI event.
class InputTest : public KernelTest {
protected:
    void SetUp() override;
    void TearDown() override;
    static uint32_t record(int i);

    FakeInput* input = nullptr;
};

}  // namespace kernel_test
