#pragma once
// Choice lists of the render device's display settings.
//
// Refresh-rate map: 2,048 records of four (key byte, value byte) pairs; the
// refresh choices of a key are the value bytes of every pair with that key,
// in record and pair order. Resolution choices are texts "%dx%d".

#include "framework/ZtTypes.h"

namespace nDisplaySettings {

constexpr u32 REFRESH_RECORDS = 2048;

struct RefreshRecord {
    u8 mPair[4][2];
};

// Writes at most `capacity` values into `out`; returns the number written.
u32 getRefreshChoices(const RefreshRecord* map, u8 key, u8* out, u32 capacity);
// The index of the first choice reading exactly "<width>x<height>", or -1.
s32 getResolutionIndex(const char* const* choices, u32 count, u32 width, u32 height);
// Exchanges bytes 0 and 2 of a colour (ARGB and ABGR into each other).
constexpr u32 swapColorChannels(u32 c) { return (c & 0xFF00FF00u) | ((c >> 16) & 0xFF) | ((c & 0xFF) << 16); }
// Two 16-byte records compared as four words.
bool equalRecords(const void* a, const void* b);

} // namespace nDisplaySettings
