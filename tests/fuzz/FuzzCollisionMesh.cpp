// Fuzz target: the static collision mesh loader (rCollision::load) with its
// tree blocks, grid blocks and grid entry records.

#include "tests/fuzz/FuzzKit.h"

#include "collision/cGridEntry.h"
#include "collision/mesh/cBVHCollision.h"
#include "collision/mesh/cGridCollision.h"
#include "collision/mesh/rCollision.h"
#include "framework/ZtStream.h"
#include "tests/collision/mesh/SbcTestWriter.h"

namespace {

std::string meshFile(u32 groups, u32 quads, u32 top, u32 group, u32 version = rCollision::VERSION) {
    sbctest::Mesh m = sbctest::makeMesh(groups, quads);
    m.topKind = top;
    m.groupKind = group;
    m.version = version;
    return m.write();
}

} // namespace

std::vector<FuzzSeed> fuzzSeeds() {
    return {
        {"four_wide_groups_grid_top.sbc", meshFile(3, 6, 2, 1)},
        {"grid_groups_four_wide_top.sbc", meshFile(3, 5, 1, 2)},
        {"two_wide_everywhere.sbc", meshFile(4, 9, 0, 0)},
        {"one_group.sbc", meshFile(1, 4, 1, 1)},
        {"no_structures.sbc", meshFile(2, 3, 5, 5)},
        {"empty.sbc", meshFile(0, 0, 3, 3)},
        {"other_version.sbc", meshFile(2, 3, 1, 2, rCollision::VERSION + 1), false},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setUp();
    auto* mesh = static_cast<rCollision*>(rCollision::DTI.newInstance());
    ZtMemoryStream stream(const_cast<uint8_t*>(data), u32(size), ZtMemoryStream::MODE_READ);
    const bool loaded = mesh->load(&stream);
    fuzz::setLoaded(loaded);
    if (loaded) {
        // Every index the loader accepted must stay inside its array.
        volatile u32 sum = 0;
        for (u32 g = 0; g < mesh->getGroupNum(); ++g) {
            const rCollision::Group& group = mesh->mpGroups[g];
            for (u32 t = 0; t < group.mLeafNum; ++t) {
                const rCollision::Triangle& tri = mesh->mpTriangles[group.mFirstTriangle + t];
                sum = sum + mesh->mpAttributes[tri.mAttribute].mWord[0];
                for (u32 k = 0; k < (tri.mFace[1] == rCollision::NO_FACE ? 1u : 2u); ++k) {
                    const rCollision::Face& face = mesh->mpFaces[group.mFirstFace + tri.mFace[k]];
                    for (u16 v : face.mVertex) sum = sum + u32(mesh->mpVertices[group.mFirstVertex + v].mPos[0]);
                }
            }
            if (group.mpGrid != nullptr) {
                for (u32 c = 0; c < group.mpGrid->getCellNum(); ++c)
                    for (u32 i = 0; i < group.mpGrid->getCellEntryNum(c); ++i)
                        sum = sum + group.mpGridEntries[group.mpGrid->getCellEntry(c, i)].mStamp[0];
            }
        }
    }
    mesh->release();
    fuzz::sweepLogs();
    return 0;
}
