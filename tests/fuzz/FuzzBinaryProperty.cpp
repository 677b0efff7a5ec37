// Fuzz target: the binary property form (ZtSerializer::loadBinary), read
// twice per input: creating the root of the stored class, and into a given
// root object.

#include "tests/fuzz/FuzzKit.h"
#include "tests/fuzz/FuzzRecord.h"

#include "framework/ZtSerializer.h"
#include "framework/ZtStream.h"

namespace {

constexpr u16 kUserVersion = 3;

std::string save(ZtObject* object, u32 mode) {
    ZtMemoryStream out;
    ZtSerializer serializer;
    if (!serializer.saveBinary(&out, kUserVersion, object, mode)) return {};
    return fuzz::bytesOf(out.getBuffer(), out.getPosition());
}

} // namespace

std::vector<FuzzSeed> fuzzSeeds() {
    std::vector<FuzzSeed> seeds;
    {
        FuzzNode* graph = fuzz::makeGraph();
        seeds.push_back({"graph_all.pbl", save(graph, ZtSerializer::MODE_ALL)});
        seeds.push_back({"graph_data.pbl", save(graph, ZtSerializer::MODE_DATA)});
        fuzz::disposeGraph(graph);
        ZtObject* tree = fuzz::makeTree();
        seeds.push_back({"tree.pbl", save(tree, ZtSerializer::MODE_ALL)});
        fuzz::disposeLoaded(tree);
    }
    {
        ZtObject* array = fuzz::makeOwningArray();
        seeds.push_back({"owning_array.pbl", save(array, ZtSerializer::MODE_ALL)});
        fuzz::disposeLoaded(array);
    }
    seeds.push_back({"null_root.pbl", save(nullptr, ZtSerializer::MODE_ALL), false});
    fuzz::disposeLoaded(nullptr);
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::loadBothWays(
        data, size,
        [](ZtMemoryStream* stream, ZtSerializer& serializer) {
            return serializer.loadBinary(stream, kUserVersion);
        },
        [](ZtMemoryStream* stream, ZtSerializer& serializer, FuzzNode* root) {
            serializer.loadBinary(stream, kUserVersion, root);
        });
    return 0;
}
