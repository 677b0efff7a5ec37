#pragma once
// The game's render system: the engine's render system with the game's
// memory budgets and graphics presets.

#include "render/device/sRender.h"

class sVyrRender : public sRender {
    ZT_OBJECT(sVyrRender)

public:
    // What the main system passes: flags 0x103, 12 MiB of draw memory,
    // 2 MiB of vertex memory, 512 KiB of index memory, HDR mode 1, no
    // anti-aliasing, scene attribute 16926.
    static constexpr u32 FLAGS = 0x103;
    static constexpr u32 DRAW_BYTES = 12u << 20;
    static constexpr u32 UNUSED_BYTES = 2u << 20;
    static constexpr u32 VERTEX_BYTES = 2u << 20;
    static constexpr u32 INDEX_BYTES = 512u << 10;
    static constexpr u32 HDR_MODE = 1;
    static constexpr u32 ANTI_ALIAS = 0;
    static constexpr u32 SCENE_ATTRIBUTE = 16926;

    sVyrRender();
    sVyrRender(u32 flags, u32 drawBufferBytes, u32 unused, u32 vertexBytes, u32 indexBytes, u32 hdrMode,
               u32 antiAlias, u32 sceneAttribute);
    ~sVyrRender() override;

private:
    void applyPresets();
};
