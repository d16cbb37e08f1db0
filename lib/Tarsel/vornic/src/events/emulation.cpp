#include "events/emulation.h"

#include "audio/audio.h"
#include "events/event_threads.h"
#include "threads/threads.h"
#include "timers/timers.h"

namespace vornic {

void init_console_emulation(uint8_t* rdram, WindowInfo window) {
    // Sends the start thread makes (the game's first queue operations) are
    // delivered directly instead of being posted.
    mark_game_thread();
    start_event_threads(rdram, window);
    start_timer_thread(rdram);
    set_audio_frequency(48000);
    start_thread_cleaner();
}

}  // namespace vornic
