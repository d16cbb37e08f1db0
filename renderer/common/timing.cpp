/*
 * Measures time on the steady clock and sleeps to a deadline. SampleTimer adds up start/end pairs
 * and logs the sum into a ring of samples; its methods without a time argument read the clock and
 * pass it to their At counterparts. preciseSleep feeds each short sleep it takes into the calling
 * thread's statistics, and their estimate decides when it stops sleeping and spins.
 */
#include "common/timing.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace Vesmer {

uint64_t steadyNanoseconds() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
}

SampleTimer::SampleTimer(uint32_t sampleCount) : m_samples(sampleCount) {
    clear();
}

void SampleTimer::start() {
    startAt(steadyNanoseconds());
}

double SampleTimer::end() {
    return endAt(steadyNanoseconds());
}

void SampleTimer::startAt(uint64_t nowNanoseconds) {
    m_startTime = nowNanoseconds;
}

double SampleTimer::endAt(uint64_t nowNanoseconds) {
    if (m_startTime != 0) {
        // A reading earlier than the start counts as 0; the unsigned difference would otherwise
        // wrap to a huge time.
        const uint64_t elapsed = nowNanoseconds > m_startTime ? nowNanoseconds - m_startTime : 0;
        // The integer division drops the part below a microsecond: 1,234,567 ns becomes 1234 us
        // and adds 1.234 ms.
        m_accumulated += static_cast<double>(elapsed / 1000) / 1000.0;
        m_startTime = 0;
    }
    return m_accumulated;
}

void SampleTimer::reset() {
    m_accumulated = 0.0;
}

void SampleTimer::log() {
    if (m_samples.empty()) {
        return;
    }
    // A separate load and store are enough because only the measuring thread moves the index.
    const uint32_t index = m_index.load(std::memory_order_relaxed);
    m_samples[index].store(m_accumulated, std::memory_order_relaxed);
    m_index.store((index + 1) % static_cast<uint32_t>(m_samples.size()), std::memory_order_relaxed);
}

void SampleTimer::logAndRestart() {
    logAndRestartAt(steadyNanoseconds());
}

void SampleTimer::logAndRestartAt(uint64_t nowNanoseconds) {
    // With no measurement running, start and end get the same reading, so the first sample logged
    // is 0.
    if (m_startTime == 0) {
        reset();
        startAt(nowNanoseconds);
    }
    // One clock reading ends this measurement and starts the next, so the
    // intervals of consecutive calls add up without gaps.
    endAt(nowNanoseconds);
    log();
    reset();
    startAt(nowNanoseconds);
}

// Leaves m_startTime alone, so a running measurement goes on and its end() still adds to the
// accumulated time.
void SampleTimer::clear() {
    for (std::atomic<double>& sample : m_samples) {
        sample.store(0.0, std::memory_order_relaxed);
    }
    m_index.store(0, std::memory_order_relaxed);
    m_accumulated = 0.0;
}

double SampleTimer::average() const {
    if (m_samples.empty()) {
        return 0.0;
    }
    double sum = 0.0;
    for (const std::atomic<double>& sample : m_samples) {
        sum += sample.load(std::memory_order_relaxed);
    }
    // Divides by the ring size, not by the number logged: two samples of 16 ms in a ring of four
    // average 8 ms.
    return sum / static_cast<double>(m_samples.size());
}

ElapsedTimer::ElapsedTimer() : m_startTime(steadyNanoseconds()) {}

void ElapsedTimer::restart() {
    m_startTime = steadyNanoseconds();
}

int64_t ElapsedTimer::elapsedMicroseconds() const {
    return static_cast<int64_t>(steadyNanoseconds() - m_startTime) / 1000;
}

double ElapsedTimer::elapsedMilliseconds() const {
    return static_cast<double>(elapsedMicroseconds()) / 1000.0;
}

double ElapsedTimer::elapsedSeconds() const {
    return static_cast<double>(elapsedMicroseconds()) / 1000000.0;
}

bool SleepStatistics::observe(double seconds) {
    // Written as a negation so that NaN is refused as well.
    if (!(seconds < 0.002)) {
        return false;
    }
    // Welford's running variance.
    ++count;
    const double delta = seconds - mean;
    mean += delta / static_cast<double>(count);
    m2 += delta * (seconds - mean);
    // Mean plus two standard deviations. count begins at 1 and has just grown, so the divisor is
    // at least 1. A first sleep of 0.00015 s moves the mean to 0.000125 and the estimate to about
    // 0.000196.
    estimate = mean + 2.0 * std::sqrt(m2 / static_cast<double>(count - 1));
    return true;
}

namespace {

thread_local SleepStatistics t_sleepStatistics;

} // namespace

const SleepStatistics& currentThreadSleepStatistics() {
    return t_sleepStatistics;
}

void preciseSleep(uint64_t deadlineNanoseconds) {
    const uint64_t now = steadyNanoseconds();
    if (now >= deadlineNanoseconds) {
        return;
    }

    SleepStatistics& statistics = t_sleepStatistics;
    double seconds = static_cast<double>(deadlineNanoseconds - now) / 1e9;
    // The estimate is read afresh on each pass, so a sleep that took long makes the loop hand over
    // to the spin earlier.
    while (seconds > statistics.estimate) {
        const uint64_t before = steadyNanoseconds();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        const double observed = static_cast<double>(steadyNanoseconds() - before) / 1e9;
        seconds -= observed;
        statistics.observe(observed);
    }

    // Tests the clock itself, so rounding in the subtracted seconds cannot end the wait early.
    while (steadyNanoseconds() < deadlineNanoseconds) {
    }
}

void sleepMilliseconds(uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace Vesmer
