// Fuzz target: the property parameter loader (rPropParam::load): the
// header, then a binary property document whose root class the header names.

#include "tests/fuzz/FuzzKit.h"
#include "tests/fuzz/FuzzRecord.h"

#include "framework/ZtStream.h"
#include "runtime/rPropParam.h"

namespace {

// A "prp" file written by rPropParam::save with `object` as the edit object.
std::string prp(ZtObject* object) {
    auto* param = static_cast<rPropParam*>(rPropParam::DTI.newInstance());
    param->mpEditObject = object;
    ZtMemoryStream out;
    const bool ok = param->save(&out);
    param->mpEditObject = nullptr;
    param->release();
    return ok ? fuzz::bytesOf(out.getBuffer(), out.getPosition()) : std::string();
}

} // namespace

std::vector<FuzzSeed> fuzzSeeds() {
    std::vector<FuzzSeed> seeds;
    FuzzNode* graph = fuzz::makeGraph();
    seeds.push_back({"graph.prp", prp(graph)});
    fuzz::disposeGraph(graph);
    ZtObject* tree = fuzz::makeTree();
    seeds.push_back({"tree.prp", prp(tree)});
    fuzz::disposeLoaded(tree);
    ZtObject* array = fuzz::makeOwningArray();
    seeds.push_back({"owning_array.prp", prp(array)});
    fuzz::disposeLoaded(array);
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setUp();
    fuzz::registerRecordTypes();
    {
        fuzz::ArenaScope arena;
        auto* param = static_cast<rPropParam*>(rPropParam::DTI.newInstance());
        ZtMemoryStream stream(const_cast<uint8_t*>(data), u32(size), ZtMemoryStream::MODE_READ);
        fuzz::setLoaded(param->load(&stream));
        // The edit object goes with the resource unless it is one of the
        // nodes, which own nothing and go below.
        if (param->mpEditObject != nullptr && param->mpEditObject->isKindOf(&FuzzNode::DTI))
            param->mpEditObject = nullptr;
        param->release();
        fuzz::disposeLoaded(nullptr);
    }
    fuzz::sweepLogs();
    return 0;
}
