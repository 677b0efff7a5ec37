#include "platform/PlatClipboard.h"

#include <cstring>
#include <map>
#include <mutex>

namespace plat::clipboard {

struct Block {
    std::vector<uint8_t> bytes;
    uint32_t locks = 0;
};

namespace {

struct State {
    std::mutex mutex;
    std::map<uint32_t, Block*> data;
    bool open = false;
    bool busy = false;
    bool failAllocs = false;
    uint32_t liveBlocks = 0;
};

State& state() {
    static State s;
    return s;
}

void freeLocked(State& s, Block* block) {
    if (block == nullptr) return;
    delete block;
    --s.liveBlocks;
}

void clearLocked(State& s) {
    for (auto& entry : s.data) freeLocked(s, entry.second);
    s.data.clear();
}

} // namespace

Handle allocBlock(uint32_t size) {
    State& s = state();
    std::lock_guard<std::mutex> lk(s.mutex);
    if (s.failAllocs) return nullptr;
    Block* block = new Block;
    block->bytes.assign(size, 0);
    ++s.liveBlocks;
    return block;
}

void freeBlock(Handle block) {
    State& s = state();
    std::lock_guard<std::mutex> lk(s.mutex);
    freeLocked(s, block);
}

void* lockBlock(Handle block) {
    if (block == nullptr) return nullptr;
    std::lock_guard<std::mutex> lk(state().mutex);
    ++block->locks;
    return block->bytes.data();
}

bool unlockBlock(Handle block) {
    if (block == nullptr) return false;
    std::lock_guard<std::mutex> lk(state().mutex);
    if (block->locks == 0) return false;
    --block->locks;
    return true;
}

uint32_t blockSize(Handle block) {
    if (block == nullptr) return 0;
    std::lock_guard<std::mutex> lk(state().mutex);
    return static_cast<uint32_t>(block->bytes.size());
}

bool open() {
    State& s = state();
    std::lock_guard<std::mutex> lk(s.mutex);
    if (s.open || s.busy) return false;
    s.open = true;
    return true;
}

bool close() {
    State& s = state();
    std::lock_guard<std::mutex> lk(s.mutex);
    if (!s.open) return false;
    s.open = false;
    return true;
}

bool isOpen() {
    State& s = state();
    std::lock_guard<std::mutex> lk(s.mutex);
    return s.open;
}

bool empty() {
    State& s = state();
    std::lock_guard<std::mutex> lk(s.mutex);
    if (!s.open) return false;
    clearLocked(s);
    return true;
}

bool setData(uint32_t format, Handle block) {
    State& s = state();
    std::lock_guard<std::mutex> lk(s.mutex);
    if (!s.open || block == nullptr) return false;
    Block*& slot = s.data[format];
    if (slot != block) freeLocked(s, slot);
    slot = block;
    return true;
}

Handle getData(uint32_t format) {
    State& s = state();
    std::lock_guard<std::mutex> lk(s.mutex);
    if (!s.open) return nullptr;
    auto it = s.data.find(format);
    return it != s.data.end() ? it->second : nullptr;
}

void testReset() {
    State& s = state();
    std::lock_guard<std::mutex> lk(s.mutex);
    clearLocked(s);
    s.open = false;
    s.busy = false;
    s.failAllocs = false;
}

void testSetBusy(bool busy) {
    State& s = state();
    std::lock_guard<std::mutex> lk(s.mutex);
    s.busy = busy;
}

void testFailAllocs(bool fail) {
    State& s = state();
    std::lock_guard<std::mutex> lk(s.mutex);
    s.failAllocs = fail;
}

void testSetData(uint32_t format, const void* data, uint32_t size) {
    State& s = state();
    std::lock_guard<std::mutex> lk(s.mutex);
    Block* block = new Block;
    block->bytes.resize(size);
    if (size != 0) std::memcpy(block->bytes.data(), data, size);
    ++s.liveBlocks;
    Block*& slot = s.data[format];
    freeLocked(s, slot);
    slot = block;
}

bool testGetData(uint32_t format, std::vector<uint8_t>& out) {
    State& s = state();
    std::lock_guard<std::mutex> lk(s.mutex);
    auto it = s.data.find(format);
    if (it == s.data.end() || it->second == nullptr) return false;
    out = it->second->bytes;
    return true;
}

uint32_t testLockCount(uint32_t format) {
    State& s = state();
    std::lock_guard<std::mutex> lk(s.mutex);
    auto it = s.data.find(format);
    return it != s.data.end() && it->second != nullptr ? it->second->locks : 0;
}

uint32_t testLiveBlocks() {
    State& s = state();
    std::lock_guard<std::mutex> lk(s.mutex);
    return s.liveBlocks;
}

} // namespace plat::clipboard
