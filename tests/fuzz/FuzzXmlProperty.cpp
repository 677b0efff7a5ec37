// Fuzz target: the XML property form (ZtSerializer::loadXml), read twice per
// input: creating the document's root class, and into a given root object,
// with and without the text conversion.

#include "tests/fuzz/FuzzKit.h"
#include "tests/fuzz/FuzzRecord.h"

#include "framework/ZtSerializer.h"
#include "framework/ZtStream.h"

namespace {

constexpr const char* kDocument = "fuzz";

std::string save(ZtObject* object, u32 mode, bool noConversion) {
    ZtMemoryStream out;
    ZtSerializer serializer;
    if (!serializer.saveXml(&out, kDocument, object, mode, noConversion)) return {};
    return fuzz::bytesOf(out.getBuffer(), out.getPosition());
}

} // namespace

std::vector<FuzzSeed> fuzzSeeds() {
    std::vector<FuzzSeed> seeds;
    FuzzNode* graph = fuzz::makeGraph();
    seeds.push_back({"graph_all.xml", save(graph, ZtSerializer::MODE_ALL, false)});
    seeds.push_back({"graph_data_raw.xml", save(graph, ZtSerializer::MODE_DATA, true)});
    fuzz::disposeGraph(graph);
    ZtObject* tree = fuzz::makeTree();
    seeds.push_back({"tree.xml", save(tree, ZtSerializer::MODE_ALL, false)});
    fuzz::disposeLoaded(tree);
    ZtObject* array = fuzz::makeOwningArray();
    seeds.push_back({"owning_array.xml", save(array, ZtSerializer::MODE_ALL, false)});
    fuzz::disposeLoaded(array);
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::loadBothWays(
        data, size,
        [](ZtMemoryStream* stream, ZtSerializer& serializer) {
            return serializer.loadXml(stream, kDocument, nullptr, ZtSerializer::MODE_ALL, false);
        },
        [](ZtMemoryStream* stream, ZtSerializer& serializer, FuzzNode* root) {
            serializer.loadXml(stream, kDocument, root, ZtSerializer::MODE_DATA, true);
        });
    return 0;
}
