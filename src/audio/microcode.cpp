/*
 * Maps a task's type to its RSP microcode, with null and a line on standard error for types other
 * than audio.
 */
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "audio/sound.h"
#include "rsp/aspMain.h"

namespace fh {

namespace {

constexpr int traced_audio_tasks = 5;

bool trace_enabled() {
    static const bool enabled = std::getenv("FH_TRACE") != nullptr;
    return enabled;
}

std::atomic<int> g_audio_tasks_seen{0};

}  // namespace

vornic::RspMicrocode microcode_for_task(const vornic::OSTask* task) {
    if (task->type == vornic::task_type_audio) {
        // The count before the increment is compared, so tasks 0 to 4 print a line.
        if (trace_enabled() && g_audio_tasks_seen.fetch_add(1) < traced_audio_tasks) std::fprintf(stderr, "[fh] audio task\n");
        return aspMain;
    }
    std::fprintf(stderr, "Unknown RSP task type: %u\n", task->type);
    return nullptr;
}

}  // namespace fh
