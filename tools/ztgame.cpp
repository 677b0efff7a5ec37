// The game program, headless. Until the program entry and the main system
// exist it reports what the framework has set up: the registered classes
// with their ids, sizes and memory categories, and the allocators with
// their use.

#include "framework/ZtAllocator.h"
#include "framework/ZtObject.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

u32 gClassCount = 0;

void printTree(const ZtDTI* record, int depth) {
    for (const ZtDTI* c = record->getChild(); c != nullptr; c = c->getNext()) {
        ++gClassCount;
        std::printf("  %*s%-*s id %08X  size %6u  category %2u%s\n", depth * 2, "", 40 - depth * 2, c->getName(),
                    c->getId(), c->getSize(), c->getCategory(), c->isAbstract() ? "  abstract" : "");
        printTree(c, depth + 1);
    }
}

u32 framesFromArguments(int argc, char** argv) {
    u32 frames = 0;
    if (const char* env = std::getenv("ZT_FRAMES")) frames = static_cast<u32>(std::strtoul(env, nullptr, 10));
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--frames") == 0) frames = static_cast<u32>(std::strtoul(argv[i + 1], nullptr, 10));
    return frames;
}

} // namespace

int main(int argc, char** argv) {
    const u32 frames = framesFromArguments(argc, argv);
    ZtDTI::getRoot()->sortChildren();

    std::printf("Registered classes:\n");
    printTree(ZtDTI::getRoot(), 0);
    std::printf("%u classes\n\n", gClassCount);

    std::printf("Allocators:\n");
    for (u32 i = 0; i < ZtAllocator::getListCount(); ++i) {
        const ZtAllocator* a = ZtAllocator::getListEntry(i);
        if (a == nullptr) continue;
        std::printf("  [%2u] %-24s type %u  attr %04X  used %10u  max %10u  total %10u\n", i, a->getName(),
                    a->getType(), a->getAttr(), a->getUsedSize(), a->getMaxUsedSize(), a->getTotalSize());
    }
    std::printf("\nNo main system yet: %u frame(s) requested, none run.\n", frames);
    return 0;
}
