// SPDX-License-Identifier: BSD-2-Clause
#include "api/library_guard.h"

#include <atomic>
#include <thread>

namespace quarvel {
namespace {

// The thread inside the library-wide exports, and how deep it is in them.
std::atomic<std::thread::id> owner{};
thread_local unsigned depth = 0;

}  // namespace

LibraryEntry::LibraryEntry() : admitted_(true) {
    if (depth == 0) {
        std::thread::id none{};
        admitted_ = owner.compare_exchange_strong(none, std::this_thread::get_id(), std::memory_order_acquire);
    }
    if (admitted_) ++depth;
}

LibraryEntry::~LibraryEntry() {
    if (admitted_ && --depth == 0) owner.store(std::thread::id{}, std::memory_order_release);
}

}  // namespace quarvel
