// SPDX-License-Identifier: BSD-2-Clause
#include "platform/global_memory.h"

#include <cstdlib>
#include <unordered_map>

namespace quarvel {
namespace {

struct Block {
    void* data;
    uint32_t size;
    uint32_t locks;
};

// Handles are counted, never derived from addresses, so a number from
// outside can only name a block this layer issued.
struct BlockTable {
    std::unordered_map<uint32_t, Block> blocks;
    uint32_t nextHandle = 0x51A0;
};

BlockTable& Table() {
    static BlockTable table;
    return table;
}

Block* Find(uint32_t handle) {
    auto& blocks = Table().blocks;
    auto it = blocks.find(handle);
    return it == blocks.end() ? nullptr : &it->second;
}

}  // namespace

namespace {
int allocationsUntilFailure = -1;
}  // namespace

void GlobalAllocFailAt(int n) { allocationsUntilFailure = n; }

uint32_t GlobalAlloc(uint32_t bytes) {
    if (allocationsUntilFailure >= 0 && allocationsUntilFailure-- == 0) return 0;
    void* data = std::calloc(bytes == 0 ? 1 : bytes, 1);
    if (data == nullptr) return 0;
    auto& table = Table();
    uint32_t handle;
    do {
        handle = table.nextHandle++;
    } while (handle == 0 || table.blocks.count(handle) != 0);
    table.blocks.emplace(handle, Block{data, bytes, 0});
    return handle;
}

void* GlobalLock(uint32_t handle) {
    Block* block = Find(handle);
    if (block == nullptr) return nullptr;
    ++block->locks;
    return block->data;
}

bool GlobalUnlock(uint32_t handle) {
    Block* block = Find(handle);
    if (block == nullptr) return false;
    if (block->locks > 0) --block->locks;
    return true;
}

bool GlobalFree(uint32_t handle) {
    auto& blocks = Table().blocks;
    auto it = blocks.find(handle);
    if (it == blocks.end()) return false;
    std::free(it->second.data);
    blocks.erase(it);
    return true;
}

uint32_t GlobalHandle(const void* pointer) {
    if (pointer == nullptr) return 0;
    for (const auto& [handle, block] : Table().blocks)
        if (block.data == pointer) return handle;
    return 0;
}

uint32_t GlobalSize(uint32_t handle) {
    Block* block = Find(handle);
    return block == nullptr ? 0 : block->size;
}

}  // namespace quarvel
