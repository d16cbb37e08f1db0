/*
 * Keeps one queue and message pair for each of four hardware events and posts it when the matching
 * unit reports completion. The send functions copy the pair out and hand it to the external queue,
 * from which a console thread later delivers it into the ring.
 */
#include "queues/queues.h"

namespace vornic {

namespace {

struct Events {
    std::mutex mutex;
    EventMessage sp, si, ai, dp;
};

// Never destroyed: the VI and task threads may post while the process exits.
Events& events() {
    static auto* e = new Events;
    return *e;
}

EventMessage* slot(Events& e, uint32_t event) {
    switch (event) {
        case event_sp: return &e.sp;
        case event_si: return &e.si;
        case event_ai: return &e.ai;
        case event_dp: return &e.dp;
        default: return nullptr;
    }
}

void send_event(uint32_t event, MessageSource source) {
    EventMessage registered;
    {
        // The pair is copied under the lock and posted after its release, so the mutex, which also
        // guards the video state, is not held during the post.
        std::lock_guard lock(events_mutex());
        registered = event_message_locked(event);
    }
    if (registered.queue != 0) post_external_message(registered.queue, registered.message, false, source);
}

}  // namespace

std::mutex& events_mutex() { return events().mutex; }

void set_event_message(uint32_t event, uint32_t queue, uint32_t message) {
    std::lock_guard lock(events_mutex());
    if (EventMessage* s = slot(events(), event)) *s = EventMessage{queue, message};
}

EventMessage event_message_locked(uint32_t event) {
    EventMessage* s = slot(events(), event);
    return s ? *s : EventMessage{};
}

void send_rsp_done() { send_event(event_sp, MessageSource::sp); }
void send_rdp_done() { send_event(event_dp, MessageSource::dp); }
void send_si_done() { send_event(event_si, MessageSource::si); }
void send_ai_done() { send_event(event_ai, MessageSource::ai); }

}  // namespace vornic
