#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>
#include <variant>

#include "blockingconcurrentqueue.h"
#include "kalvo/runtime.h"
#include "platform/clock.h"
#include "platform/host_thread.h"
#include "queues/queues.h"
#include "timers/timers.h"

namespace vornic {

namespace {

struct AddTimerAction {
    uint32_t timer;
};
struct RemoveTimerAction {
    uint32_t timer;
};
using TimerAction = std::variant<AddTimerAction, RemoveTimerAction>;

// Never destroyed: the detached timer thread waits on it until the process ends.
moodycamel::BlockingConcurrentQueue<TimerAction>& timer_actions() {
    static auto* queue = new moodycamel::BlockingConcurrentQueue<TimerAction>;
    return *queue;
}
[[maybe_unused]] auto& g_timer_actions_at_start = timer_actions();

uint64_t read_host_u64(uint8_t* rdram, uint32_t address) {
    uint64_t v;
    std::memcpy(&v, kalvo::host_address(rdram, address), sizeof v);
    return v;
}

void write_host_u64(uint8_t* rdram, uint32_t address, uint64_t v) {
    std::memcpy(kalvo::host_address(rdram, address), &v, sizeof v);
}

// The timers waiting to fire, owned by the timer thread: ordered by expiry, then
// by console address. The expiry is kept with the entry (read from the record when
// the timer is added), so a record rewritten while armed cannot break the order.
class ArmedSet {
public:
    bool empty() const { return m_order.empty(); }
    std::pair<uint64_t, uint32_t> take_first() {
        auto first = *m_order.begin();
        m_order.erase(m_order.begin());
        m_expiry.erase(first.second);
        return first;
    }
    void insert(uint64_t value, uint32_t timer) {
        remove(timer);
        m_order.emplace(value, timer);
        m_expiry.emplace(timer, value);
    }
    void remove(uint32_t timer) {
        auto it = m_expiry.find(timer);
        if (it == m_expiry.end()) return;
        m_order.erase({it->second, timer});
        m_expiry.erase(it);
    }

private:
    std::set<std::pair<uint64_t, uint32_t>> m_order;
    std::unordered_map<uint32_t, uint64_t> m_expiry;
};

void apply(uint8_t* rdram, ArmedSet& armed, const TimerAction& action) {
    if (auto* add = std::get_if<AddTimerAction>(&action))
        armed.insert(read_host_u64(rdram, add->timer + os_timer::value), add->timer);
    else armed.remove(std::get<RemoveTimerAction>(action).timer);
}

void fire(uint8_t* rdram, ArmedSet& armed, uint32_t timer) {
    const uint64_t interval = read_host_u64(rdram, timer + os_timer::interval);
    const uint32_t queue = kalvo::read_u32(rdram, timer + os_timer::queue);
    const uint32_t message = kalvo::read_u32(rdram, timer + os_timer::message);
    if (interval != 0) {
        // Measured from this firing: a late firing moves every later one.
        const uint64_t next = interval + clock_count();
        // Written before the message goes out, so the receiver sees the new expiry.
        write_host_u64(rdram, timer + os_timer::value, next);
        armed.insert(next, timer);
    }
    // A timer armed without a queue only expires; console address 0 is no queue
    // that a delivery could touch.
    if (queue != 0) post_external_message(queue, message, false, MessageSource::timer);
}

// Waits until the count has reached `value`. Returns false when an action arrived
// first (it is left in `action`). The host wait can end early (it is given whole
// microseconds, and the count is derived from truncated microseconds), so the
// clock is read again after every wait: a timer never fires before its expiry.
bool wait_for_expiry(uint64_t value, TimerAction& action) {
    while (clock_count() < value) {
        const int64_t remaining = count_reached_time(value) - platform::monotonic_ns();
        const int64_t usecs = std::max<int64_t>(1, (remaining + 999) / 1000);
        if (timer_actions().wait_dequeue_timed(action, usecs)) return false;
    }
    return true;
}

[[noreturn]] void timer_thread_body(uint8_t* rdram) {
    set_host_thread_name("Timer Thread");
    install_signal_stack();
    check_host_thread_level(3);
    auto& actions = timer_actions();
    ArmedSet armed;
    TimerAction action;
    for (;;) {
        while (actions.try_dequeue(action)) apply(rdram, armed, action);
        if (armed.empty()) {
            actions.wait_dequeue(action);
            apply(rdram, armed, action);
            continue;
        }
        auto [value, timer] = armed.take_first();
        if (!wait_for_expiry(value, action)) {
            armed.insert(value, timer);
            apply(rdram, armed, action);
            continue;
        }
        fire(rdram, armed, timer);
    }
}

}  // namespace

void arm_console_timer(uint8_t* rdram, uint32_t timer, uint64_t value, uint64_t interval, uint32_t queue,
                       uint32_t message) {
    write_host_u64(rdram, timer + os_timer::value, value);
    write_host_u64(rdram, timer + os_timer::interval, interval);
    kalvo::write_u32(rdram, timer + os_timer::queue, queue);
    kalvo::write_u32(rdram, timer + os_timer::message, message);
    timer_actions().enqueue(AddTimerAction{timer});
}

int32_t set_console_timer(uint8_t* rdram, uint32_t timer, uint64_t countdown, uint64_t interval, uint32_t queue,
                          uint32_t message) {
    const uint64_t now = clock_count();
    arm_console_timer(rdram, timer, now + (countdown != 0 ? countdown : interval), interval, queue, message);
    return 0;
}

int32_t stop_console_timer(uint8_t*, uint32_t timer) {
    timer_actions().enqueue(RemoveTimerAction{timer});
    return 0;
}

void start_timer_thread(uint8_t* rdram) {
    static std::once_flag started;
    std::call_once(started, [rdram] { std::thread(timer_thread_body, rdram).detach(); });
}

}  // namespace vornic
