#pragma once
// The occluder quads of a stage ("occ" files).
//
// File: magic "OCC\0", version 3411, the quad count, then 65 bytes per quad:
// the active byte and four corners of four f32 each. The count is checked
// against the stream: a file shorter than its quads fails to load and the
// quads held before stay.

#include "framework/ZtVector.h"
#include "runtime/cResource.h"

class ZtStream;

class rOccluder : public cResource {
    ZT_OBJECT(rOccluder)

public:
    static constexpr u32 MAGIC = 0x0043434F;
    static constexpr u32 VERSION = 3411;
    static constexpr u32 HEADER_SIZE = 12;
    static constexpr u32 QUAD_SIZE = 65;

    // One quad: four corners in order around it.
    class cQuad : public ZtObject {
        ZT_OBJECT(cQuad)

    public:
        cQuad();
        void registerProperties(ZtPropertyList* list) override;
        // Moves corner 3 onto the plane through corners 0-2 (left as it is
        // when those three are collinear).
        virtual void fit();

        ZtVector3 mQuad[4];
        bool mActive = true;
    };

    rOccluder();
    ~rOccluder() override;

    const char* getExtension() override { return "occ"; }
    bool load(ZtStream* stream) override;
    bool save(ZtStream* stream) override;
    void registerProperties(ZtPropertyList* list) override;

    u32 getQuadNum() const { return mOccluderCount; }
    const cQuad* getQuad(u32 index) const { return index < mOccluderCount ? &mpOccluder[index] : nullptr; }
    cQuad* getQuad(u32 index) { return index < mOccluderCount ? &mpOccluder[index] : nullptr; }

    u32 mOccluderCount = 0;
    cQuad* mpOccluder = nullptr;
};
