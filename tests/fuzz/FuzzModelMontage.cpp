// Fuzz target: the model montage loader ("mtg"). A loaded resource has every
// montage applied to a model, which reads every rule and montage record.

#include "tests/fuzz/FuzzKit.h"

#include "framework/ZtStream.h"
#include "model/rModelMontage.h"
#include "model/uBaseModel.h"
#include "tests/model/MtgWriter.h"

namespace {

class Unit : public uBaseModel {};

std::string sample(u32 version) {
    mtgtest::MtgWriter w;
    mtgtest::Montage a;
    a.selectors[1] = 1;
    a.selectors[15] = 33;
    a.scale = 1.5f;
    w.build({{5, 1, 0x2}, {511, 15, 0xFFFFFFFF}, {600, 2, 1}, {6, 16, 1}}, {a, mtgtest::Montage{}}, version);
    return w.str();
}

} // namespace

std::vector<FuzzSeed> fuzzSeeds() {
    mtgtest::MtgWriter empty;
    empty.build({}, {});
    return {{"sample.mtg", sample(2)},
            {"empty.mtg", empty.str()},
            {"version1.mtg", sample(1), false},
            {"version3.mtg", sample(3), false}};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setUp();
    auto* r = static_cast<rModelMontage*>(rModelMontage::DTI.newInstance());
    ZtMemoryStream stream(const_cast<uint8_t*>(data), u32(size), ZtMemoryStream::MODE_READ);
    const bool loaded = r->load(&stream);
    fuzz::setLoaded(loaded);
    if (loaded) {
        static Unit* unit = new Unit;
        // At most a few hundred montages: a huge count of empty records
        // would only repeat the same reads.
        const u32 n = r->getMontageNum() < 300 ? r->getMontageNum() : 300;
        for (u32 i = 0; i <= n; ++i) r->applyMontage(unit, i);
        r->applyMontage(unit, r->getMontageNum() - 1);
    }
    r->release();
    fuzz::sweepLogs();
    return 0;
}
