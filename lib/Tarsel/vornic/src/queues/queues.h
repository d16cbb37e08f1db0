// Console message queues, the external messages of host threads, and the event
// registrations of the SP, SI, AI and DP.
//
// Queue records live in console memory in the console's layout and are only
// touched by the console thread that holds the CPU. Host threads that are not
// console threads never touch them: they post messages into one lock-free external
// queue, and the running console thread delivers what was posted before each of
// its own queue operations (the idle thread delivers while every game thread waits).
#pragma once

#include <cstdint>
#include <mutex>

namespace vornic {

// OSMesgQueue fields (32-bit words; offsets from the record's console address).
namespace os_mesg_queue {
constexpr uint32_t waiting_receivers = 0x00;  // thread queue head
constexpr uint32_t waiting_senders = 0x04;    // thread queue head
constexpr uint32_t valid_count = 0x08;
constexpr uint32_t first = 0x0C;     // ring index of the oldest message
constexpr uint32_t capacity = 0x10;  // ring slots
constexpr uint32_t ring = 0x14;      // console address of the OSMesg array
}  // namespace os_mesg_queue

// Kinds of host-side senders; each has its own requeue-when-full flag.
enum class MessageSource : uint8_t { timer = 0, sp = 1, si = 2, ai = 3, vi = 4, pi = 5, dp = 6 };
constexpr int message_source_count = 7;

// One element of the external queue.
struct QueuedMessage {
    uint32_t queue = 0;  // console address of the target OSMesgQueue
    uint32_t message = 0;
    bool jam = false;              // to the front of the ring
    bool requeue_if_full = false;  // retried later instead of dropped when the ring is full
};

// ---- queues/mesg_queue.cpp ----------------------------------------------------------
// capacity = count, ring = array; empty, nobody waiting.
void create_mesg_queue(uint8_t* rdram, uint32_t queue, uint32_t array, uint32_t count);
// The console calls (osSendMesg, osJamMesg, osRecvMesg): `flag` 1 blocks, any other
// value does not. 0 on success, -1 when full (send) or empty (receive) without
// blocking. A send from a host thread that is not a game thread is posted with
// requeue off and answers 0 at once. Each delivers the posted messages first and
// lets a thread of higher priority that became ready run afterwards.
int32_t send_console_message(uint8_t* rdram, uint32_t queue, uint32_t message, int32_t flag);
int32_t jam_console_message(uint8_t* rdram, uint32_t queue, uint32_t message, int32_t flag);
// `message` is the console address that receives the message, or 0 to drop it.
int32_t receive_console_message(uint8_t* rdram, uint32_t queue, uint32_t message, int32_t flag);
// The cores: a blocking call waits in the queue's waiting list until it can go on;
// a woken waiter is only made ready (no hand-over here). A blocking call on a host
// thread without a console thread cannot wait and fails like a non-blocking one.
bool mesg_queue_send(uint8_t* rdram, uint32_t queue, uint32_t message, bool jam, bool block);
bool mesg_queue_receive(uint8_t* rdram, uint32_t queue, uint32_t message, bool block);

// ---- queues/external.cpp ------------------------------------------------------------
// From any host thread; never blocks and never touches console memory. The
// requeue flag comes from the source.
void post_external_message(uint32_t queue, uint32_t message, bool jam, MessageSource source);
void post_message_from_host(uint32_t queue, uint32_t message, bool jam, bool requeue_if_full);
// On the console thread that holds the CPU: delivers everything posted so far, in
// posting order, without waiting. Messages whose ring is full are posted again
// (requeue set) or dropped.
void drain_external_messages(uint8_t* rdram);
// Waits for one posted message and delivers it; a waiter it wakes is only made ready.
void wait_external_message(uint8_t* rdram);
// One byte per MessageSource (non-zero: requeue when full); set once at start-up.
void set_requeue_flags(const uint8_t flags[message_source_count]);
bool requeue_flag(MessageSource source);
// Messages posted and not yet taken (approximate while host threads post).
size_t pending_external_messages();

// ---- queues/events.cpp --------------------------------------------------------------
// Hardware event numbers the emulation keeps a registration for.
constexpr uint32_t event_sp = 4;
constexpr uint32_t event_si = 5;
constexpr uint32_t event_ai = 6;
constexpr uint32_t event_dp = 9;

struct EventMessage {
    uint32_t queue = 0;  // 0: nothing registered
    uint32_t message = 0;
};

// Guards the event registrations and the video state.
std::mutex& events_mutex();
// osSetEventMesg core: stores (queue, message) for events 4, 5, 6 and 9; other
// numbers are ignored.
void set_event_message(uint32_t event, uint32_t queue, uint32_t message);
// The registration of an event; the caller holds events_mutex().
EventMessage event_message_locked(uint32_t event);
// Post the completion message of the SP, DP, SI and AI when a queue is registered.
void send_rsp_done();
void send_rdp_done();
void send_si_done();
void send_ai_done();

}  // namespace vornic
