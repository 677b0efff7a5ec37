#pragma once
// The object graph that the property-form fuzz targets load into: a class
// with a property of every kind both forms store (scalars, compound values,
// arrays, texts, embedded objects, object references, oscillators, property
// references and a custom type), and the engine's own containers (ZtArray,
// ZtTree) that own what they hold.
//
// FuzzNode references do not own: a loaded graph may share and cycle
// through them as it likes. Every FuzzNode alive is kept in a set, so a
// target deletes each exactly once after an input (disposeLoaded).

#include "framework/ZtAllocator.h"
#include "framework/ZtObject.h"
#include "framework/ZtOscillator.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtString.h"
#include "tests/framework/TextPairHandler.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class ZtMemoryStream;
class ZtSerializer;

class FuzzLeaf : public ZtObject {
    ZT_OBJECT(FuzzLeaf)

public:
    void registerProperties(ZtPropertyList* list) override;
    u32 mId = 0;
    f32 mWeight = 0.f;
    ZtObject* mpOther = nullptr; // a reference
};

class FuzzNode : public ZtObject {
    ZT_OBJECT(FuzzNode)

public:
    static constexpr u32 COMPOUND_COUNT = 12;

    FuzzNode();
    ~FuzzNode() override;
    void registerProperties(ZtPropertyList* list) override;

    // The custom value type (two texts "a" and "b").
    using Pair = TextPair;

    bool mBool = false;
    u8 mU8 = 0;
    s8 mS8 = 0;
    u16 mU16 = 0;
    s16 mS16 = 0;
    u32 mU32 = 0;
    s32 mS32 = 0;
    u64 mU64 = 0;
    s64 mS64 = 0;
    f32 mF32 = 0;
    f64 mF64 = 0;
    alignas(16) u8 mBlocks[COMPOUND_COUNT][ZtProperty::MAX_VALUE_SIZE] = {};
    u32 mArr[4] = {};
    bool mFlags[3] = {};
    ZtString mNames[2];
    ZtString mText;
    const char* mCText = "node";
    FuzzLeaf mLeaf;
    FuzzLeaf mLeaves[2];
    FuzzNode* mpRef = nullptr;
    FuzzNode* mpRefBy = nullptr;
    FuzzNode* mRefs[2] = {};
    ZtObject* mpAny = nullptr;
    ZtOscillator mOsc;
    ZtProperty mEntry;
    ZtPropertyList mEntries;
    Pair mPair;
    // Reached through functions.
    u32 mValues[8] = {};
    u32 mValueCount = 0;
    FuzzNode* mpAccessed = nullptr;

    u32 getValue(u32 i) const { return i < mValueCount ? mValues[i] : 0; }
    void setValue(u32 v, u32 i) {
        if (i < mValueCount) mValues[i] = v;
    }
    u32 valueCount() const { return mValueCount; }
    void resizeValues(u32 n) { mValueCount = n < 8 ? n : 8; }
    FuzzNode* getAccessed() const { return mpAccessed; }
    void setAccessed(FuzzNode* v) { mpAccessed = v; }
    f32 getF32() const { return mF32; }
    void setF32(f32 v) { mF32 = v; }
    const char* getText() const { return mText.c_str(); }
    void setText(const ZtString& v) { mText = v; }
};

namespace fuzz {

// Once per process: registers the handler of FuzzNode's custom type.
void registerRecordTypes();

// A graph of FuzzNodes with every property set, references shared and
// cycling, and an owning ZtArray and a ZtTree under mpAny.
FuzzNode* makeGraph();
// Deletes a graph made by makeGraph (its containers, then its nodes).
void disposeGraph(FuzzNode* graph);
// Objects of the engine's containers holding FuzzNodes.
ZtObject* makeOwningArray();
ZtObject* makeTree();

// Deletes what a load returned (null: nothing), then every FuzzNode still
// alive, each once.
void disposeLoaded(ZtObject* root);
// Number of FuzzNodes alive.
size_t liveNodes();

// One input of a property-form target (after setUp and registerRecordTypes),
// read both ways a form loads, inside an ArenaScope: `fresh` reads it creating the stored root (its result is
// what setLoaded records), then `into` reads it into a new FuzzNode.
// Whatever either loaded is disposed, then the logs are swept.
using LoadFresh = std::function<ZtObject*(ZtMemoryStream*, ZtSerializer&)>;
using LoadInto = std::function<void(ZtMemoryStream*, ZtSerializer&, FuzzNode*)>;
void loadBothWays(const uint8_t* data, size_t size, const LoadFresh& fresh, const LoadInto& into);

} // namespace fuzz

namespace fuzz {

// While an ArenaScope lives, every memory category allocates from one
// allocator that keeps a list of its live blocks. When the scope ends the
// categories go back to their allocators and every block still live is
// returned without running a destructor: objects that a loaded file hung on
// references nobody owns would otherwise pile up input after input. Use
// around one input, after disposeLoaded.
class ArenaScope {
public:
    ArenaScope();
    ~ArenaScope();
    ArenaScope(const ArenaScope&) = delete;
    ArenaScope& operator=(const ArenaScope&) = delete;
    // Blocks still live.
    static size_t liveBlocks();

private:
    ZtAllocator* mSaved[64];
};

} // namespace fuzz
