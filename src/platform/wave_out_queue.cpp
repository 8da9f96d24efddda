// SPDX-License-Identifier: BSD-2-Clause
#include "platform/wave_out_queue.h"

#include <cstring>

namespace quarvel {

// Carries buffers from the host to the output and back through three running counters, with heard
// never ahead of head and head never ahead of tail. A push advances tail, a drain copies bytes and
// advances head, and Finish advances heard as it returns a buffer. A slot is its counter modulo
// 16, which stays right when the counters wrap at 32 bits. Initialisation has to be complete
// before the device side uses the queue.
void WaveQueueInit(WaveQueue& queue, WaveOutHandle handle, WaveOutProc callback, uintptr_t instance) {
    for (auto& slot : queue.slots) slot = nullptr;
    for (auto& end : queue.ends) end = 0;
    queue.heard.store(0, std::memory_order_relaxed);
    queue.head.store(0, std::memory_order_relaxed);
    queue.tail.store(0, std::memory_order_relaxed);
    queue.offset = 0;
    queue.bytesHanded.store(0, std::memory_order_relaxed);
    queue.callback = callback;
    queue.instance = instance;
    queue.handle = handle;
}

bool WaveQueuePush(WaveQueue& queue, WaveHeader* header) {
    uint32_t tail = queue.tail.load(std::memory_order_relaxed);
    // Room is measured from heard, not head, because a drained slot still holds the header to
    // return. With heard 3 and tail 19 all 16 slots are taken and the push fails.
    if (tail - queue.heard.load(std::memory_order_acquire) >= WaveQueue::kSlots) return false;
    queue.slots[tail % WaveQueue::kSlots] = header;
    // Publishes the slot and the header's contents to the device side.
    queue.tail.store(tail + 1, std::memory_order_release);
    return true;
}

bool WaveQueueEmpty(const WaveQueue& queue) {
    return queue.heard.load(std::memory_order_acquire) == queue.tail.load(std::memory_order_acquire);
}

void WaveQueueNotify(const WaveQueue& queue, uint32_t message) {
    if (queue.callback != nullptr) queue.callback(queue.handle, message, queue.instance, 0, 0);
}

namespace {

// The header is the host's again once the done bit is up: nothing of it is
// read afterwards.
void Finish(WaveQueue& queue, uint32_t index) {
    WaveHeader* header = queue.slots[index % WaveQueue::kSlots];
    // Frees the slot before the done bit goes up, so a host that sees the bit, or pushes from the
    // notification, finds room.
    queue.heard.store(index + 1, std::memory_order_release);
    uint32_t flags = header->dwFlags.load(std::memory_order_relaxed);
    // Retries if another thread changes the word meanwhile, and keeps the other bits: 0x12 becomes
    // 0x03.
    while (!header->dwFlags.compare_exchange_weak(flags, (flags & ~WHDR_INQUEUE) | WHDR_DONE, std::memory_order_acq_rel,
                                                  std::memory_order_relaxed)) {
    }
    if (queue.callback != nullptr)
        queue.callback(queue.handle, WOM_DONE, queue.instance, reinterpret_cast<uintptr_t>(header), 0);
}

}  // namespace

uint32_t WaveQueueDrain(WaveQueue& queue, uint8_t* out, uint32_t bytes) {
    uint32_t copied = 0;
    uint64_t handed = queue.bytesHanded.load(std::memory_order_relaxed);
    while (true) {
        uint32_t head = queue.head.load(std::memory_order_relaxed);
        if (head == queue.tail.load(std::memory_order_acquire)) break;
        WaveHeader* header = queue.slots[head % WaveQueue::kSlots];
        uint32_t left = header->dwBufferLength - queue.offset;
        uint32_t take = left < bytes - copied ? left : bytes - copied;
        if (out != nullptr) std::memcpy(out + copied, header->lpData + queue.offset, take);
        copied += take;
        queue.offset += take;
        // With buffers of 100 and 50 bytes, a request for 120 ends the first at 100 and stops here
        // with offset 20. A buffer of length 0 passes straight through.
        if (queue.offset < header->dwBufferLength) break;
        queue.offset = 0;
        queue.ends[head % WaveQueue::kSlots] = handed + copied;
        queue.head.store(head + 1, std::memory_order_release);
    }
    queue.bytesHanded.store(handed + copied, std::memory_order_release);
    return copied;
}

void WaveQueueHeard(WaveQueue& queue, uint64_t heardBytes) {
    uint32_t head = queue.head.load(std::memory_order_acquire);
    for (uint32_t next = queue.heard.load(std::memory_order_relaxed); next != head; ++next) {
        // The ends never decrease, so the scan can stop here: with ends 100 and 150, 120 heard
        // bytes return only the first.
        if (queue.ends[next % WaveQueue::kSlots] > heardBytes) break;
        Finish(queue, next);
    }
}

void WaveQueueFlush(WaveQueue& queue) {
    uint32_t tail = queue.tail.load(std::memory_order_acquire);
    for (uint32_t next = queue.heard.load(std::memory_order_relaxed); next != tail; ++next) Finish(queue, next);
    // Skips whatever was not handed over; bytesHanded keeps its total, without those bytes.
    queue.head.store(tail, std::memory_order_relaxed);
    queue.offset = 0;
}

}  // namespace quarvel
