#include "render/device/cDisplaySettings.h"

#include <cstdio>
#include <cstring>

namespace nDisplaySettings {

u32 getRefreshChoices(const RefreshRecord* map, u8 key, u8* out, u32 capacity) {
    u32 n = 0;
    for (u32 r = 0; r < REFRESH_RECORDS && n < capacity; ++r) {
        for (u32 p = 0; p < 4 && n < capacity; ++p) {
            if (map[r].mPair[p][0] == key) out[n++] = map[r].mPair[p][1];
        }
    }
    return n;
}

s32 getResolutionIndex(const char* const* choices, u32 count, u32 width, u32 height) {
    char text[32];
    std::snprintf(text, sizeof text, "%ux%u", width, height);
    for (u32 i = 0; i < count; ++i) {
        if (choices[i] != nullptr && std::strcmp(choices[i], text) == 0) return s32(i);
    }
    return -1;
}

bool equalRecords(const void* a, const void* b) {
    u32 wa[4], wb[4];
    std::memcpy(wa, a, 16);
    std::memcpy(wb, b, 16);
    return wa[0] == wb[0] && wa[1] == wb[1] && wa[2] == wb[2] && wa[3] == wb[3];
}

} // namespace nDisplaySettings
