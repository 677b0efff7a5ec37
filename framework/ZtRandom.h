#pragma once
// Pseudo-random numbers: a 128-bit xorshift generator.
//
// Systems and units keep their own generator as a member or draw from the
// program-wide one (gZtRandom). The sequence for a seed is fixed: stored
// replays and the AI depend on it. Callers scale the 32-bit words to their
// ranges themselves. A generator may be copied to replay a sequence.

#include "framework/ZtTypes.h"

class ZtRandom {
public:
    static constexpr u32 DEFAULT_SEED = 4357;

    constexpr ZtRandom() { seed(DEFAULT_SEED); }
    constexpr explicit ZtRandom(u32 value) { seed(value); }

    // Resets the state from a 32-bit seed.
    constexpr void seed(u32 value) {
        u32 s = value ^ 0xAC9365u;
        u32 v = 88675123u;
        u32 last[4] = {0, 0, 0, 0};
        for (u32 i = 0; i < 100; ++i) {
            s ^= 0x65AC9365u >> (s & 3);
            s = s ^ ((s ^ (s >> 1)) >> 3) ^ ((s ^ (s << 1)) << 3);
            const u32 t = s ^ (s << 15);
            v = v ^ (v >> 21) ^ t ^ (t >> 4);
            last[i & 3] = v;
        }
        // 100 values: the last four were produced into slots 0, 1, 2, 3.
        mX = last[0];
        mY = last[1];
        mZ = last[2];
        mW = last[3];
    }

    // Advances the state and returns the new w.
    constexpr u32 next() {
        const u32 t = mX ^ (mX << 15);
        mX = mY;
        mY = mZ;
        mZ = mW;
        mW = mW ^ (mW >> 21) ^ t ^ (t >> 4);
        return mW;
    }

    u32 mX = 0;
    u32 mY = 0;
    u32 mZ = 0;
    u32 mW = 0;
};

// The program-wide generator, seeded with 4,357 before any code runs.
extern ZtRandom gZtRandom;
