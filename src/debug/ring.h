// The debug event ring: the last few thousand events of the frame pipeline, for
// finding hangs and ordering problems between the game's, the runtime's and the
// host's threads. Any thread may record.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace fh {

struct RingEvent {
    uint32_t ms;
    const char* label;  // static text
    uint32_t a, b, c;
};

struct RingSettings {
    bool trace = false;            // FH_TRACE: echo the first 40 events of each label
    uint32_t ring_dump_ms = 0;     // FH_RING_DUMP: write ring.log once at this time (0: off)
    std::vector<uint32_t> ram_dump_ms;  // FH_RAM_DUMP: console-memory dumps at these times

    static RingSettings from_environment();
};

class EventRing {
public:
    static constexpr size_t capacity = 4000;

    explicit EventRing(RingSettings settings);

    // Records one event at `ms` milliseconds since program start, with the
    // tracing, dumping and stall detection that the settings ask for.
    void record(uint32_t ms, const char* label, uint32_t a, uint32_t b, uint32_t c);
    // The same at the current time since program start.
    void record_now(const char* label, uint32_t a, uint32_t b, uint32_t c);
    // Writes the ring text: a header line, then the newest events, oldest first.
    void print(std::FILE* file);
    void dump_to_stderr();

private:
    void record_locked(uint32_t ms, const char* label, uint32_t a, uint32_t b, uint32_t c);
    void print_locked(std::FILE* file) const;
    void write_ring_file(const char* name) const;

    std::mutex m_mutex;
    RingSettings m_settings;
    std::vector<RingEvent> m_events;
    size_t m_write_index = 0;
    uint64_t m_total = 0;
    std::map<std::string, uint32_t> m_label_counts;
    bool m_ring_dumped = false;
    bool m_stall_reported = false;
    uint32_t m_last_frame_done = 0;
    size_t m_next_ram_dump = 0;
};

// The program's ring, with settings read from the environment on first use.
EventRing& event_ring();

// Records one event now. The translated game calls this as an inserted call.
void log_ring_event(const char* label, uint32_t a, uint32_t b, uint32_t c);
// Prints the program's ring on standard error (the stack-dump aid).
void dump_ring_to_stderr();

}  // namespace fh
