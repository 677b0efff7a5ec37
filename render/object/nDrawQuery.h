#pragma once
// Occlusion queries that count the visible pixels of a group of draw
// commands without ever waiting for the GPU.
//
// A query keeps four device queries in a ring. The render thread begins and
// ends one around the counted commands (begin, end); the game thread reads
// the oldest finished result up to a few frames later (getResult). At most
// three measurements are outstanding: a begin that would fill the ring is
// skipped. mWrite is advanced only by the render thread and mRead only by
// the game thread, so the two never touch the same slot.
//
// A device without occlusion queries gives a query whose results are never
// ready. On device loss the four queries are released; after the reset new
// ones are made and the measurements that were outstanding are dropped (the
// new queries never saw them, so they could only report a wrong count).

#include "render/object/nDrawBuffer.h"

namespace plat::gfx {
class Query;
}

namespace nDraw {

class Query : public Buffer {
    ZT_OBJECT(Query)

public:
    static constexpr u32 RING = 4;

    Query();
    ~Query() override;

    // Render thread: issue the begin of the next measurement, unless one is
    // begun already, its slot has no device query or the ring is full.
    void begin();
    // Render thread: issue the end of the begun measurement, stamp it with
    // the frame number being recorded and advance the write slot.
    void end();
    // Game thread: the visible-pixel count of the oldest finished
    // measurement, or -1 when none is ready (not yet finished, lost, or no
    // device query). `frame`, when given, receives the frame number at which
    // that measurement ended.
    s32 getResult(s32* frame = nullptr);

    void releaseDeviceObject() override;
    void restoreDeviceObject() override;

    // ---- Fields, in order ----

    u32 mWrite = 0;
    u32 mRead = 0;
    u8 mbBegun = 0;
    s32 mFrame[RING] = {};
    plat::gfx::Query* mpQuery[RING] = {};
    u32 mDataSize = 0;

private:
    void createQueries();
    void releaseQueries();
};

// An occlusion query; only its type record differs.
class OcclusionQuery : public Query {
    ZT_OBJECT(OcclusionQuery)

public:
    OcclusionQuery() = default;
};

} // namespace nDraw
