// SPDX-License-Identifier: BSD-2-Clause
// The queue of written buffers between the host thread, which pushes them,
// and the device side, which hands their bytes to the output and later
// reports them heard. Single producer, single consumer, no lock: the device
// side never blocks or allocates.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/wave_out.h"

namespace quarvel {

struct WaveQueue {
    // Far more than the five buffers playback keeps queued.
    static constexpr uint32_t kSlots = 16;
    WaveHeader* slots[kSlots];
    // Bytes handed over when each slot's last byte went out; written when
    // the slot is passed by `head`, read by whoever reports it heard.
    uint64_t ends[kSlots];
    std::atomic<uint32_t> heard;  // next buffer to return; advanced by the device side
    std::atomic<uint32_t> head;   // next buffer to hand over; advanced by the device side
    std::atomic<uint32_t> tail;   // next free slot; advanced by the host side
    uint32_t offset;              // device side: bytes of the head buffer already handed over
    std::atomic<uint64_t> bytesHanded;
    WaveOutProc callback;
    uintptr_t instance;
    WaveOutHandle handle;
};

void WaveQueueInit(WaveQueue& queue, WaveOutHandle handle, WaveOutProc callback, uintptr_t instance);

// Host side. False when the queue is full.
bool WaveQueuePush(WaveQueue& queue, WaveHeader* header);

// Device side: copies up to `bytes` queued bytes to out (which may be null to
// drop them). Returns the bytes copied; fewer means the queue ran dry. The
// buffers stay queued until WaveQueueHeard reports them played.
uint32_t WaveQueueDrain(WaveQueue& queue, uint8_t* out, uint32_t bytes);

// Device side (the thread that drains, or one thread of its own): the first
// `heardBytes` bytes ever handed over have been played. Each buffer whose
// last byte is among them is marked done, then its notification is called.
void WaveQueueHeard(WaveQueue& queue, uint64_t heardBytes);

// Either side: true when every written buffer has been returned.
bool WaveQueueEmpty(const WaveQueue& queue);

// Host side, with the device side stopped: every queued buffer returns
// marked done (with its notification) and the queue is empty.
void WaveQueueFlush(WaveQueue& queue);

// The notification for open and close, from the host side.
void WaveQueueNotify(const WaveQueue& queue, uint32_t message);

}  // namespace quarvel
