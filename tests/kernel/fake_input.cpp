/*
 * Feeds the controller hooks from one shared record in memory and notes there what the runtime
 * asks for. Installing resets that record and returns a reference to it, so a test sets up the
 * ports through the reference and the hooks read them at their next call. InputTest installs the
 * hooks after the base fixture is up; tear-down drains waiting messages first, then clears the
 * event, then the hooks.
 */
#include "fake_input.h"

#include "events/hooks.h"
#include "queues/queues.h"

namespace kernel_test {

namespace {

// Only the test thread calls the hooks: the controller routines run there.
FakeInput g_input;

void poll() { ++g_input.polls; }

bool read_pad(int channel, uint16_t* buttons, float* x, float* y) {
    const FakePort& p = g_input.ports[channel];
    if (!p.controller) return false;
    *buttons = p.buttons;
    *x = p.x;
    *y = p.y;
    return true;
}

void rumble(int channel, bool on) { g_input.motor.push_back(std::to_string(channel) + (on ? "+" : "-")); }

uint64_t device_info(int channel) {
    ++g_input.status_reads;
    const FakePort& p = g_input.ports[channel];
    if (!p.controller) return 0;
    // A bare controller gives 1, one with a pak 0x100000001.
    return (p.rumble_pak ? uint64_t{1} << 32 : 0) | 1;
}

}  // namespace

FakeInput& install_fake_input() {
    g_input = FakeInput{};
    vornic::InputHooks input;
    input.poll = poll;
    input.read_pad = read_pad;
    input.rumble = rumble;
    input.device_info = device_info;
    vornic::install_host_callbacks({}, {}, {}, input, {}, {}, {}, {});
    return g_input;
}

void uninstall_fake_input() { vornic::install_host_callbacks({}, {}, {}, {}, {}, {}, {}, {}); }

std::string take_motor(int channel) {
    std::string out;
    std::vector<std::string> rest;
    for (const std::string& m : g_input.motor) {
        // Port numbers are single digits; other channels' entries stay in order.
        if (m[0] - '0' == channel) out += m[1];
        else rest.push_back(m);
    }
    g_input.motor = rest;
    return out;
}

void InputTest::SetUp() {
    KernelTest::SetUp();
    input = &install_fake_input();
}

void InputTest::TearDown() {
    vornic::drain_external_messages(rdram);
    vornic::set_event_message(vornic::event_si, 0, 0);
    uninstall_fake_input();
    KernelTest::TearDown();
}

uint32_t InputTest::record(int i) {
    return game::kernel::cont::records + game::kernel::cont_record::size * static_cast<uint32_t>(i);
}

}  // namespace kernel_test
