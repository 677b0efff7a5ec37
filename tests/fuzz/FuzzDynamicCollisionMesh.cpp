// Fuzz target: the skinned collision mesh loader (rDynamicSbc::load).

#include "tests/fuzz/FuzzKit.h"

#include "collision/physics/units/rDynamicSbc.h"
#include "framework/ZtStream.h"
#include "tests/collision/dynamic/DscTestKit.h"

std::vector<FuzzSeed> fuzzSeeds() {
    dsctest::Mesh bad = dsctest::makeGrid(2, 2, 1);
    bad.version += 1;
    return {
        {"grid_two_parts.dsc", dsctest::makeGrid(3, 3, 2).write()},
        {"grid_one_part.dsc", dsctest::makeGrid(2, 1, 1).write()},
        {"empty.dsc", dsctest::Mesh().write()},
        {"other_version.dsc", bad.write(), false},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setUp();
    auto* mesh = static_cast<rDynamicSbc*>(rDynamicSbc::DTI.newInstance());
    ZtMemoryStream stream(const_cast<uint8_t*>(data), u32(size), ZtMemoryStream::MODE_READ);
    const bool loaded = mesh->load(&stream);
    fuzz::setLoaded(loaded);
    if (loaded) {
        // Every index the loader accepted must stay inside its array.
        volatile f32 sum = 0;
        for (const rDynamicSbc::Part& part : mesh->parts)
            for (u32 e : part.mEntries) {
                const rDynamicSbc::Triangle& t = mesh->triangles[e];
                sum = sum + f32(mesh->triangleAttributes[t.mAttribute].mWord[0]);
                for (u16 v : t.mVertex) sum = sum + mesh->bindPositions[v].x +
                                              mesh->bones[mesh->getBoneIndex(v, 0)].mMatrix.m[0][0];
            }
    }
    mesh->release();
    fuzz::sweepLogs();
    return 0;
}
