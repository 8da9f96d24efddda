// The queue of written buffers between the host thread, which pushes them,
// and the device thread, which drains them. Single producer, single
// consumer, no lock: the device side never blocks or allocates.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/wave_out.h"

namespace quarvel {

struct WaveQueue {
    // Far more than the five buffers playback keeps queued.
    static constexpr uint32_t kSlots = 16;
    WaveHeader* slots[kSlots];
    std::atomic<uint32_t> head;  // next buffer to drain; advanced by the device side
    std::atomic<uint32_t> tail;  // next free slot; advanced by the host side
    uint32_t offset;             // device side: bytes of the head buffer already handed over
    std::atomic<uint64_t> bytesHanded;
    WaveOutProc callback;
    uintptr_t instance;
    WaveOutHandle handle;
};

void WaveQueueInit(WaveQueue& queue, WaveOutHandle handle, WaveOutProc callback, uintptr_t instance);

// Host side. False when the queue is full.
bool WaveQueuePush(WaveQueue& queue, WaveHeader* header);

// Device side: copies up to `bytes` queued bytes to out (which may be null to
// drop them), marks each buffer done once its last byte is out, then calls
// the notification. Returns the bytes copied; fewer means the queue ran dry.
uint32_t WaveQueueDrain(WaveQueue& queue, uint8_t* out, uint32_t bytes);

// Either side: true when nothing is queued.
bool WaveQueueEmpty(const WaveQueue& queue);

// Host side, with the device side stopped: every queued buffer returns
// marked done (with its notification) and the queue is empty.
void WaveQueueFlush(WaveQueue& queue);

// The notification for open and close, from the host side.
void WaveQueueNotify(const WaveQueue& queue, uint32_t message);

}  // namespace quarvel
