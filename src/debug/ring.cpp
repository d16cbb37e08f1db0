/*
 * Keeps the latest debug events in a fixed ring and writes them out on request or when a trigger
 * fires. log_ring_event stamps an event with the time since program start and passes it to
 * record_locked, which stores it and then checks the trace output, the timed ring dump, the memory
 * dumps and the stall watch. There is no timer: the checks run only as events arrive, under
 * m_mutex, so a file being written holds up other recording threads.
 */
#include "debug/ring.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host_state.h"

namespace fh {

namespace {

const auto g_program_start = std::chrono::steady_clock::now();

// A non-number counts as 0 (off).
uint32_t parse_ms(const char* text) {
    if (!text) return 0;
    char* end = nullptr;
    unsigned long v = std::strtoul(text, &end, 10);
    // Trailing text is ignored: "250ms" gives 250.
    return end == text ? 0 : static_cast<uint32_t>(v);
}

// "1000,2000,...": stops at the first entry that is not a number.
std::vector<uint32_t> parse_ms_list(const char* text) {
    std::vector<uint32_t> list;
    if (!text) return list;
    const char* p = text;
    // The digit test keeps out the signs and spaces strtoul would accept: "1000, 2000" yields only
    // 1000.
    while (*p >= '0' && *p <= '9') {
        char* end = nullptr;
        list.push_back(static_cast<uint32_t>(std::strtoul(p, &end, 10)));
        if (*end != ',') break;
        p = end + 1;
    }
    return list;
}

constexpr uint32_t ram_dump_bytes = 0x200000;
constexpr uint32_t frame_done_kind = 2;
constexpr uint32_t stall_ms = 1001;

uint32_t milliseconds_since_start() {
    auto now = std::chrono::steady_clock::now() - g_program_start;
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

}  // namespace

RingSettings RingSettings::from_environment() {
    RingSettings s;
    s.trace = std::getenv("FH_TRACE") != nullptr;
    s.ring_dump_ms = parse_ms(std::getenv("FH_RING_DUMP"));
    s.ram_dump_ms = parse_ms_list(std::getenv("FH_RAM_DUMP"));
    return s;
}

EventRing::EventRing(RingSettings settings) : m_settings(std::move(settings)), m_events(capacity) {}

void EventRing::record(uint32_t ms, const char* label, uint32_t a, uint32_t b, uint32_t c) {
    std::lock_guard lock(m_mutex);
    record_locked(ms, label, a, b, c);
}

void EventRing::record_now(const char* label, uint32_t a, uint32_t b, uint32_t c) {
    // The clock is read under the lock, so the ring's times follow its order.
    std::lock_guard lock(m_mutex);
    record_locked(milliseconds_since_start(), label, a, b, c);
}

// The caller holds m_mutex. The ring keeps the label pointer, not its text, so a label must
// outlive its event, as a string literal does.
void EventRing::record_locked(uint32_t ms, const char* label, uint32_t a, uint32_t b, uint32_t c) {
    m_events[m_write_index] = RingEvent{ms, label, a, b, c};
    m_write_index = (m_write_index + 1) % capacity;
    ++m_total;

    if (m_settings.trace && m_label_counts[label]++ < 40)
        std::fprintf(stderr, "[fh] %s: %08X %08X %08X\n", label, a, b, c);

    if (m_settings.ring_dump_ms > 0 && ms >= m_settings.ring_dump_ms && !m_ring_dumped) {
        m_ring_dumped = true;
        write_ring_file("ring.log");
    }

    uint8_t* rdram = console_memory_base.load();
    // An event writes one memory dump at most, in list order: with "2000,1000" the 1000 entry
    // waits behind the 2000 one. Without console memory the entry stays due for a later event.
    if (m_next_ram_dump < m_settings.ram_dump_ms.size() && ms >= m_settings.ram_dump_ms[m_next_ram_dump] && rdram) {
        std::string name = "ram_" + std::to_string(m_settings.ram_dump_ms[m_next_ram_dump]) + ".bin";
        // Moving on before the open means a file that cannot be opened is not retried.
        ++m_next_ram_dump;
        if (std::FILE* f = std::fopen(name.c_str(), "wb")) {
            std::fwrite(rdram, 1, ram_dump_bytes, f);
            std::fclose(f);
        }
    }

    if (std::strcmp(label, "main msg type") == 0) {
        if (a == frame_done_kind) {
            // Messages of other kinds are measured against this time: after 5000, one at 6001
            // reports a stall, one at 6000 does not. While it is 0, nothing is measured.
            m_last_frame_done = ms;
        } else if (!m_stall_reported && m_last_frame_done != 0 && ms >= m_last_frame_done &&
                   ms - m_last_frame_done >= stall_ms) {
            m_stall_reported = true;
            std::fprintf(stderr, "[fh] frame pipeline stalled at %u ms, events written to stall.log\n",
                         m_last_frame_done);
            write_ring_file("stall.log");
        }
    }
}

void EventRing::print(std::FILE* file) {
    std::lock_guard lock(m_mutex);
    print_locked(file);
}

void EventRing::dump_to_stderr() { print(stderr); }

void EventRing::print_locked(std::FILE* file) const {
    size_t n = m_total < capacity ? static_cast<size_t>(m_total) : capacity;
    std::fprintf(file, "[ring] last %zu of %zu debug events\n", n, static_cast<size_t>(m_total));
    // Until the ring fills, n equals the write index and start is 0; once full, start is the write
    // index, where the oldest event sits. Adding capacity first keeps the unsigned difference from
    // wrapping.
    size_t start = (m_write_index + capacity - n) % capacity;
    for (size_t i = 0; i < n; ++i) {
        const RingEvent& e = m_events[(start + i) % capacity];
        std::fprintf(file, "[ring] %7u ms %s: %08X %08X %08X\n", e.ms, e.label, e.a, e.b, e.c);
    }
}

void EventRing::write_ring_file(const char* name) const {
    // A dump that cannot be written is skipped; it is only a debugging aid.
    if (std::FILE* f = std::fopen(name, "w")) {
        // record_locked calls this with m_mutex held, so print(), which takes the lock itself,
        // cannot be used here.
        print_locked(f);
        std::fclose(f);
    }
}

EventRing& event_ring() {
    // Built on the first call, which is when the environment is read.
    static EventRing ring(RingSettings::from_environment());
    return ring;
}

void log_ring_event(const char* label, uint32_t a, uint32_t b, uint32_t c) {
    event_ring().record_now(label, a, b, c);
}

void dump_ring_to_stderr() { event_ring().dump_to_stderr(); }

}  // namespace fh
