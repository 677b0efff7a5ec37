// Fuzz target: the material file loader and builder (rMaterial::load and
// build) with the materials' parameter tables and animation sets.
//
// The shader tables name the sample's objects; every object's kind is known
// (constant blocks, except one blend state and one texture parameter), so
// a file that names a block where a counted object belongs is refused.

#include "tests/fuzz/FuzzKit.h"
#include "tests/render/object/MaterialTestKit.h"
#include "tests/render/object/MrlSample.h"

#include "framework/ZtStream.h"
#include "render/object/nDrawAnimation.h"
#include "render/object/nDrawMaterial.h"
#include "render/object/nDrawRenderState.h"
#include "render/object/rMaterial.h"

namespace {

mattest::Table& table() {
    static mattest::Table* t = [] {
        auto* t = new mattest::Table();
        for (u32 h : mrl::sampleHandleList()) t->name(h);
        for (u32& kind : t->mKinds) kind = cShaderTable::KIND_CBUFFER;
        t->mKinds[mrl::SampleHandles::STATE_VALUE & 0xFFF] = 4;
        t->setDefault(mrl::SampleHandles::STATE_VALUE & 0xFFF, reinterpret_cast<uintptr_t>(new nDraw::BlendState()));
        t->mKinds[mrl::SampleHandles::EXTRA & 0xFFF] = 1;
        t->setDefault(mrl::SampleHandles::EXTRA & 0xFFF, 0);
        return t;
    }();
    return *t;
}

} // namespace

std::vector<FuzzSeed> fuzzSeeds() {
    std::string otherVersion = mrl::sampleFile();
    otherVersion[4] = 0x22;
    return {
        {"sample.mrl", mrl::sampleFile()},
        {"empty.mrl", mrl::file({}, {})},
        {"other_version.mrl", otherVersion, false},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setUp();
    fuzz::resourceManager();
    table();
    auto* file = static_cast<rMaterial*>(rMaterial::DTI.newInstance());
    ZtMemoryStream stream(const_cast<uint8_t*>(data), u32(size), ZtMemoryStream::MODE_READ);
    const bool loaded = file->load(&stream) && file->build();
    fuzz::setLoaded(loaded);
    // Whatever was built must be usable: lookups, evaluation and clones.
    for (u32 i = 0; i < file->getMaterialNum() && i < 64; ++i) {
        nDraw::Material* m = file->getMaterial(i);
        f32 colour[4];
        m->getBaseColor(colour);
        m->update(1.5f);
        m->publishConstants();
        if (nDraw::Material* c = m->clone()) c->release();
    }
    file->findMaterial("body");
    delete file;
    fuzz::sweepLogs();
    return 0;
}
