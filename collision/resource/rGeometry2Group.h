#pragma once
// Collision-geometry group resource ("geog"): several collision-geometry
// resources in one file. The magic and version words, then a property
// document whose root is the group and whose array holds the resources;
// after loading, each of them records the group as its parent, so that the
// units using them leave their references to the group.

#include "collision/node/rGeometry2Node.h"
#include "framework/ZtArray.h"
#include "runtime/cResource.h"

class rGeometry2Group : public cResource {
    ZT_OBJECT(rGeometry2Group)

public:
    static constexpr u32 MAGIC = 0x676F6567; // "geog"
    static constexpr u32 VERSION = 201030400;
    static constexpr u32 DEFAULT_ATTR = 22;

    rGeometry2Group();
    ~rGeometry2Group() override;
    void registerProperties(ZtPropertyList* list) override;
    const char* getExtension() override { return "geog"; }
    // Refuses documents whose array holds anything but collision-geometry
    // resources, or whose objects are not a plain tree.
    bool load(ZtStream* stream) override;
    // Writes the header and the document, also for a group without resources.
    bool save(ZtStream* stream) override;
    void clear() override;

    u32 getGeometry2Num() const { return mGeometry2Array.getLength(); }
    rGeometry2* getGeometry2(u32 i) const { return static_cast<rGeometry2*>(mGeometry2Array.get(i)); }
    // Takes the resource (owned) and records this group as its parent.
    void addGeometry2(rGeometry2* resource);

    u32 mMagic = MAGIC;
    u32 mVersion = VERSION;
    // Stored as "mGeometryResourceArray".
    ZtArray mGeometry2Array;
};
