// Game-controller hot-plugging into the four console ports, with SDL's virtual
// controllers standing in for real ones, and the timed menu script.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "input/input.h"
#include "window/window.h"

namespace window_controllers_test {

class ControllerPorts : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        drain();
    }
    void TearDown() override {
        for (int index : m_attached) SDL_JoystickDetachVirtual(index);
        drain();
        fh::controller_slots.close_all();
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }

    // Plugs in one virtual controller and hands its events to the pump's handler.
    int plug() {
        const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
        EXPECT_GE(index, 0) << SDL_GetError();
        m_attached.push_back(index);
        drain();
        return index;
    }
    // Every pending SDL event goes through the pump's handler.
    void drain() {
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) fh::handle_event(event);
    }
    static SDL_JoystickID id_in(int port) { return fh::controller_slots.instance_in(port); }

    std::vector<int> m_attached;
};

TEST_F(ControllerPorts, FourPortsFillInOrderAndAFifthIsIgnored) {
    int fifth = -1;
    for (int i = 0; i < 5; ++i) fifth = plug();
    EXPECT_EQ(SDL_GameControllerFromInstanceID(SDL_JoystickGetDeviceInstanceID(fifth)), nullptr)
        << "with every port taken the fifth controller is not opened";
    std::vector<SDL_JoystickID> ids;
    for (int port = 0; port < 4; ++port) {
        SCOPED_TRACE(port);
        ids.push_back(id_in(port));
        EXPECT_GE(ids.back(), 0);
    }
    for (int port = 1; port < 4; ++port) EXPECT_NE(ids[port], ids[port - 1]);

    // Unplugging the controller of port 1 empties that port only.
    const SDL_JoystickID second_id = id_in(1);
    int second_index = -1;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) == second_id) second_index = i;
    }
    ASSERT_GE(second_index, 0);
    SDL_JoystickDetachVirtual(second_index);
    drain();
    EXPECT_EQ(id_in(1), -1);
    EXPECT_EQ(id_in(0), ids[0]);
    EXPECT_EQ(id_in(2), ids[2]);
    EXPECT_EQ(id_in(3), ids[3]);

    // The next controller plugged in takes the free port.
    plug();
    EXPECT_GE(id_in(1), 0);
}

// A console thread reads, rumbles and asks about the port while its controller is
// pulled: the controller is closed only between two of those calls, never during one.
TEST_F(ControllerPorts, UnplugWhileAnotherThreadReadsAndRumblesThePort) {
    const int index = plug();
    const SDL_JoystickID id = id_in(0);
    ASSERT_GE(id, 0);
    SDL_Joystick* joystick = SDL_JoystickFromInstanceID(id);
    ASSERT_NE(joystick, nullptr);
    // Virtual controllers report their inputs in SDL's controller order.
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_RIGHTX, 16384);
    drain();
    uint16_t buttons = 0;
    float x = 0, y = 0;
    ASSERT_TRUE(fh::read_pad(0, &buttons, &x, &y));
    EXPECT_EQ(buttons, 0x8000);
    EXPECT_NEAR(x, 0.5f, 1e-3f);
    EXPECT_EQ(fh::pad_device_info(1), 0u);

    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::thread console([&] {
        bool on = false;
        while (!stop.load()) {
            uint16_t b = 0;
            float sx = 0, sy = 0;
            if (fh::read_pad(0, &b, &sx, &sy)) reads.fetch_add(1);
            fh::set_pad_rumble(0, on = !on);
            (void)fh::pad_device_info(0);
        }
    });
    while (reads.load() < 50) std::this_thread::yield();
    SDL_JoystickDetachVirtual(index);
    m_attached.clear();
    drain();
    EXPECT_EQ(id_in(0), -1);
    const int after_unplug = reads.load();
    while (reads.load() < after_unplug + 50) std::this_thread::yield();
    stop.store(true);
    console.join();

    // Port 0 answers without a controller, with an idle pad.
    ASSERT_TRUE(fh::read_pad(0, &buttons, &x, &y));
    EXPECT_EQ(buttons, 0);
    EXPECT_EQ(x, 0.0f);
}

bool g_open = true;
std::vector<fh::MenuCommand> g_sent;

TEST(MenuScriptRun, SendsEntriesWhoseTimeHasComeInOrder) {
    // The script is read once per process, at the first run.
    setenv("FH_MENU_SCRIPT", "0:toggle;0:down;600000:ok;0:back", 1);
    fh::set_menu_hooks({[] { return g_open; }, [](fh::MenuCommand c) {
                            g_sent.push_back(c);
                            return fh::MenuAnswer::nothing;
                        }});
    fh::run_menu_script();
    fh::run_menu_script();
    fh::set_menu_hooks({});
    // The entry at ten minutes holds back the one after it, though that one's time has passed.
    const std::vector<fh::MenuCommand> want = {fh::MenuCommand::toggle, fh::MenuCommand::down};
    EXPECT_EQ(g_sent, want);
}

}  // namespace
