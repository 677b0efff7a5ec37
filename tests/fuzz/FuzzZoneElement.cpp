// Fuzz target: the zone layout element record (nZone::cLayoutElement::load)
// with every shape kind's record and the extension object document, and
// the whole "zon" file (rZone::load) behind a one-byte switch.

#include "tests/fuzz/FuzzKit.h"

#include "collision/zone/nZoneLayoutElement.h"
#include "collision/zone/nZoneShapeInfo.h"
#include "collision/zone/rZone.h"
#include "framework/ZtStream.h"
#include "framework/ZtStreamReader.h"
#include "tests/collision/zone/ZoneTestWriter.h"

std::vector<FuzzSeed> fuzzSeeds() {
    std::vector<FuzzSeed> seeds;
    for (u32 type = 0; type < 12; ++type) {
        zonetest::ElementFields e;
        e.shapeType = type;
        e.shape = zonetest::shapeRecord(type, 1.f, 1);
        seeds.push_back({"element_" + std::to_string(type) + ".rec", std::string(1, 'E') + zonetest::elementRecord(e)});
    }
    zonetest::ElementFields none;
    seeds.push_back({"element_none.rec", std::string(1, 'E') + zonetest::elementRecord(none)});
    zonetest::ElementFields bad;
    bad.shapeType = 12;
    seeds.push_back({"element_type12.rec", std::string(1, 'E') + zonetest::elementRecord(bad), false});

    zonetest::ZoneFields z;
    for (u32 i = 0; i < 3; ++i) {
        zonetest::ElementFields e;
        e.shapeType = i + 1;
        e.shape = zonetest::shapeRecord(i + 1);
        z.elements.push_back(e);
    }
    zonetest::GroupFields g;
    g.elements = {0, 2};
    g.wholeWorld = {1};
    z.groups.push_back(g);
    z.mode = 2;
    z.ids = {2, 0, -1};
    seeds.push_back({"layout.zon", std::string(1, 'Z') + zonetest::zonFile(z)});
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setUp();
    if (size == 0) {
        fuzz::setLoaded(false);
        return 0;
    }
    ZtMemoryStream stream(const_cast<uint8_t*>(data + 1), u32(size - 1), ZtMemoryStream::MODE_READ);
    bool loaded = false;
    if (data[0] == 'Z') {
        auto* zone = static_cast<rZone*>(rZone::DTI.newInstance());
        loaded = zone->load(&stream);
        if (loaded) {
            // Every index the loader accepted names an element.
            volatile u32 sum = 0;
            for (u32 g = 0; g < zone->mGroupManagerNum; ++g) {
                const rZone::cGroupManager& group = zone->mGroupManagerArray[g];
                for (u32 i = 0; i < group.mElementIndexNum; ++i)
                    sum = sum + zone->mLayoutElementArray[group.mElementIndexArray[i]].mIndex;
                for (u32 i = 0; i < group.mSubElementIndexNum; ++i)
                    sum = sum + zone->mLayoutElementArray[group.mSubElementIndexArray[i]].mIndex;
            }
            for (u32 i = 0; i < zone->mElementIndexNum; ++i) {
                const s32 index = zone->getElementIndex(i);
                if (index >= 0) sum = sum + zone->mLayoutElementArray[index].mIndex;
            }
        }
        zone->release();
    } else {
        nZone::cLayoutElement element;
        ZtStreamReader reader(&stream, 512);
        loaded = element.load(&reader);
        if (loaded && element.mpShapeInfo != nullptr) {
            const ZtVector3 p(1.f, 2.f, 3.f);
            volatile f32 w = element.mpShapeInfo->calcDecayWeight(&p);
            (void)w;
            volatile bool in = element.mpShapeInfo->checkPoint(&p);
            (void)in;
        }
    }
    fuzz::setLoaded(loaded);
    fuzz::sweepLogs();
    return 0;
}
