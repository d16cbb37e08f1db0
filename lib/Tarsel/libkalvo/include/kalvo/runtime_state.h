// Process-wide run state of the runtime: the exit flag that ends the main loop
// and every runtime thread, and the renderer-shutdown signal.
#pragma once

namespace kalvo {

// True once the end of the program was requested; never goes back.
bool exit_requested();
// Sets the exit flag. request_quit does this and also wakes the start thread.
void set_exit_flag();

// The game-start state: idle until the host requests the game, then start; quit
// when the end was requested while idle. Waiters are woken on every change.
enum class StartState : int { idle = 0, start = 1, quit = 2 };
StartState start_state();
// True once a game start was requested (the state is no longer idle).
bool is_game_started();
// Sets the state and wakes every waiter.
void set_start_state(StartState state);
// Moves idle to `state` only when the state is still idle; wakes every waiter.
bool advance_start_state_from_idle(StartState state);
// Blocks while the state is idle; returns the state that ended the wait.
StartState wait_while_idle();

// The main thread signals once when its loop has ended; the graphics thread waits
// for it before shutting the renderer down.
void signal_renderer_shutdown();
void wait_renderer_shutdown();

}  // namespace kalvo
