#pragma once
// A many-thread workout for allocators that promise to be shared: eight
// threads allocate blocks, fill each with their own mark, free every third
// one (checking its mark first) and free the rest at the end.

#include "framework/ZtAllocator.h"

#include <cstring>
#include <thread>
#include <utility>
#include <vector>

constexpr int kStressThreads = 8;

// Runs the workout on `allocator` with blocks of sizeOf(i, t) bytes (step i of
// thread t). One entry per thread, non-zero where the thread found one of its
// blocks overwritten.
template <class SizeOf>
std::vector<int> stressFromThreads(ZtAllocator* allocator, SizeOf sizeOf) {
    std::vector<std::thread> threads;
    std::vector<int> corrupt(kStressThreads, 0);
    for (int t = 0; t < kStressThreads; ++t) {
        threads.emplace_back([allocator, sizeOf, t, &corrupt] {
            std::vector<std::pair<u8*, u32>> blocks;
            for (int i = 0; i < 1500; ++i) {
                const u32 size = sizeOf(i, t);
                u8* p = static_cast<u8*>(allocator->alloc(size, 16));
                if (p != nullptr) {
                    std::memset(p, t + 1, size);
                    blocks.push_back({p, size});
                }
                if (i % 3 == 0 && !blocks.empty()) {
                    auto [q, n] = blocks[blocks.size() / 2];
                    for (u32 k = 0; k < n; ++k) corrupt[t] |= q[k] != t + 1;
                    allocator->free(q);
                    blocks[blocks.size() / 2] = blocks.back();
                    blocks.pop_back();
                }
            }
            for (auto [q, n] : blocks) allocator->free(q);
        });
    }
    for (auto& th : threads) th.join();
    return corrupt;
}
