#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace Vesmer {

// Steady-clock time in nanoseconds; every renderer timer uses this clock.
uint64_t steadyNanoseconds();

// Measures a repeated activity and keeps the last samples (milliseconds) for the
// frame-time plots. One thread measures; the editor reads the samples and the
// index from its own thread while that goes on, so those two are atomics (a
// plot may mix samples of two neighbouring frames, nothing worse).
class SampleTimer {
public:
    explicit SampleTimer(uint32_t sampleCount);

    void start();
    // Adds the running measurement to the accumulated time (whole microseconds,
    // in milliseconds), stops it and returns the accumulated time. Without a
    // running measurement nothing is added.
    double end();
    void reset();
    // Stores the accumulated time in the ring.
    void log();
    // Once per repetition: records the time since the previous call (0 the first
    // time) and starts the next measurement at the same instant.
    void logAndRestart();
    void clear();

    // The same steps with the clock reading given by the caller.
    void startAt(uint64_t nowNanoseconds);
    double endAt(uint64_t nowNanoseconds);
    void logAndRestartAt(uint64_t nowNanoseconds);

    uint32_t index() const { return m_index.load(std::memory_order_relaxed); }
    uint32_t size() const { return static_cast<uint32_t>(m_samples.size()); }
    // Sample i of the ring, 0 <= i < size(); callable from any thread.
    double sample(uint32_t i) const { return m_samples[i].load(std::memory_order_relaxed); }
    double accumulated() const { return m_accumulated; }
    // Mean of all samples, zeros included.
    double average() const;

private:
    std::vector<std::atomic<double>> m_samples;
    std::atomic<uint32_t> m_index{0};
    double m_accumulated = 0.0;
    uint64_t m_startTime = 0;  // 0 while no measurement runs
};

// A stopwatch on the steady clock, started at construction.
class ElapsedTimer {
public:
    ElapsedTimer();
    void restart();
    int64_t elapsedMicroseconds() const;
    double elapsedMilliseconds() const;
    double elapsedSeconds() const;

private:
    uint64_t m_startTime;
};

// What one thread has learnt about the cost of its short sleeps (seconds), as a
// running mean and variance. Sleeps of 2 ms or more mean that the thread was
// descheduled and are not counted.
struct SleepStatistics {
    double estimate = 0.0001;
    double mean = 0.0001;
    double m2 = 0.0;
    uint64_t count = 1;

    // Counts one observed sleep; returns whether it was counted.
    bool observe(double seconds);
};

// Waits until the steady clock reaches the deadline (nanoseconds), with
// sub-millisecond accuracy: short sleeps while more than the estimated cost of a
// sleep remains, then a spin. Returns at once for a deadline in the past.
void preciseSleep(uint64_t deadlineNanoseconds);
// The calling thread's statistics of preciseSleep (each thread learns its own).
const SleepStatistics& currentThreadSleepStatistics();

void sleepMilliseconds(uint32_t milliseconds);

} // namespace Vesmer
