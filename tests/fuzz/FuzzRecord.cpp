#include "tests/fuzz/FuzzRecord.h"
#include "tests/fuzz/FuzzKit.h"

#include "framework/ZtArray.h"
#include "framework/ZtSerializer.h"
#include "framework/ZtStream.h"
#include "framework/ZtTree.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_set>

ZT_DEFINE_CLASS(FuzzLeaf, ZtObject, 0, 0);
ZT_DEFINE_CLASS(FuzzNode, ZtObject, 0, 0);

namespace {

using P = ZtProperty;

// Containers of the harness take their memory straight from the C heap, so
// that they never allocate through the categories they watch.
template <class T>
struct CHeap {
    using value_type = T;
    CHeap() = default;
    template <class U>
    CHeap(const CHeap<U>&) {}
    T* allocate(size_t n) {
        void* p = std::malloc(n * sizeof(T));
        if (p == nullptr) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) { std::free(p); }
    template <class U>
    bool operator==(const CHeap<U>&) const {
        return true;
    }
};
template <class T>
using PointerSet = std::unordered_set<T*, std::hash<T*>, std::equal_to<T*>, CHeap<T*>>;

std::mutex gNodeLock;
// The nodes alive, kept as plain addresses.
PointerSet<void>& liveSet() {
    static PointerSet<void>* set = new (std::malloc(sizeof(PointerSet<void>))) PointerSet<void>();
    return *set;
}

struct CompoundType {
    u32 type;
    const char* name;
};
constexpr CompoundType kCompounds[FuzzNode::COMPOUND_COUNT] = {
    {P::TYPE_VECTOR3, "cVector3"},       {P::TYPE_VECTOR4, "cVector4"},   {P::TYPE_MATRIX44, "cMatrix44"},
    {P::TYPE_COLOR, "cColor"},           {P::TYPE_TIME, "cTime"},         {P::TYPE_RECT3D_COLLISION, "cRect"},
    {P::TYPE_OBB, "cObb"},               {P::TYPE_HERMITECURVE, "cCurve"}, {P::TYPE_VARIABLE, "cVariable"},
    {P::TYPE_EASECURVE, "cEase"},        {P::TYPE_QUATERNION, "cQuat"},   {P::TYPE_MATRIX33, "cMatrix33"},
};

// An allocator that keeps the set of its live blocks (see ArenaScope).
class ArenaAllocator final : public ZtAllocator {
    ZT_OBJECT(ArenaAllocator)

public:
    ArenaAllocator() { init("FuzzArena", 0, 0, ATTR_LOCK); }
    void* allocate(u32 size, u32 alignment, u32, u32) override {
        void* p = ZtAllocator::getDefault()->alloc(size, alignment);
        if (p != nullptr) {
            std::lock_guard<std::mutex> lock(mLock);
            mLive.insert(p);
        }
        return p;
    }
    void* alloc(u32 size, u32 alignment, u32 tag) override { return allocate(size, alignment, tag, 0); }
    void* alloc(u32 size, u32 alignment) override { return allocate(size, alignment, 0, 0); }
    void free(void* p) override {
        if (p == nullptr) return;
        {
            std::lock_guard<std::mutex> lock(mLock);
            mLive.erase(p);
        }
        ZtAllocator::getDefault()->free(p);
    }
    u32 getBlockSize(void* p) override { return ZtAllocator::getDefault()->getBlockSize(p); }
    bool contains(const void* p) const override {
        std::lock_guard<std::mutex> lock(mLock);
        return mLive.count(const_cast<void*>(p)) != 0;
    }
    // Returns every live block.
    void dropAll() {
        std::lock_guard<std::mutex> lock(mLock);
        for (void* p : mLive) ZtAllocator::getDefault()->free(p);
        mLive.clear();
    }
    size_t live() const {
        std::lock_guard<std::mutex> lock(mLock);
        return mLive.size();
    }

private:
    mutable std::mutex mLock;
    PointerSet<void> mLive;
};

ArenaAllocator& arena() {
    static ArenaAllocator* a = new ArenaAllocator();
    return *a;
}

} // namespace

ZT_DEFINE_CLASS(ArenaAllocator, ZtAllocator, 0, 0);

void FuzzLeaf::registerProperties(ZtPropertyList* list) {
    ZtObject::registerProperties(list);
    list->addProperty(P::member("mId", P::TYPE_U32, this, &mId));
    list->addProperty(P::member("mWeight", P::TYPE_F32, this, &mWeight));
    list->addProperty(P::member("mpOther", P::TYPE_CLASSREF, this, &mpOther));
}

FuzzNode::FuzzNode() {
    std::lock_guard<std::mutex> lock(gNodeLock);
    liveSet().insert(this);
}

FuzzNode::~FuzzNode() {
    std::lock_guard<std::mutex> lock(gNodeLock);
    liveSet().erase(this);
}

void FuzzNode::registerProperties(ZtPropertyList* list) {
    ZtObject::registerProperties(list);
    list->addProperty(P::member("mBool", P::TYPE_BOOL, this, &mBool));
    list->addProperty(P::member("mU8", P::TYPE_U8, this, &mU8));
    list->addProperty(P::member("mS8", P::TYPE_S8, this, &mS8));
    list->addProperty(P::member("mU16", P::TYPE_U16, this, &mU16));
    list->addProperty(P::member("mS16", P::TYPE_S16, this, &mS16));
    list->addProperty(P::member("mU32", P::TYPE_U32, this, &mU32));
    list->addProperty(P::member("mS32", P::TYPE_S32, this, &mS32));
    list->addProperty(P::member("mU64", P::TYPE_U64, this, &mU64));
    list->addProperty(P::member("mS64", P::TYPE_S64, this, &mS64));
    list->addProperty(P::member("mF64", P::TYPE_F64, this, &mF64));
    for (u32 i = 0; i < COMPOUND_COUNT; ++i)
        list->addProperty(P::member(kCompounds[i].name, kCompounds[i].type, this, mBlocks[i]));
    list->addProperty(P::memberArray("mArr", P::TYPE_U32, this, mArr));
    list->addProperty(P::memberArray("mFlags", P::TYPE_BOOL, this, mFlags));
    list->addProperty(P::memberArray("mNames", P::TYPE_STRING, this, mNames));
    list->addProperty(P::member("mCText", P::TYPE_CSTRING, this, &mCText));
    list->addProperty(P::member("mLeaf", P::TYPE_CLASS, this, &mLeaf));
    list->addProperty(P::memberArray("mLeaves", P::TYPE_CLASS, this, mLeaves));
    list->addProperty(P::member("mpRef", P::TYPE_CLASSREF, this, &mpRef));
    list->addProperty(P::member("mpRefBy", P::TYPE_CLASSREF | P::FLAG_BY_REFERENCE, this, &mpRefBy));
    list->addProperty(P::memberArray("mRefs", P::TYPE_CLASSREF, this, mRefs));
    list->addProperty(P::member("mpAny", P::TYPE_CLASSREF, this, &mpAny));
    list->addProperty(P::member("mOsc", P::TYPE_OSCILLATOR, this, &mOsc));
    list->addProperty(P::member("mEntry", P::TYPE_PROPERTY, this, &mEntry));
    list->addProperty(P::member("mEntries", P::TYPE_PROPERTYLIST, this, &mEntries));
    list->addProperty(ZtProperty(this, "mPair", "fuzzpair", &mPair, 0, 0));
    list->addProperty(P::accessor<&FuzzNode::getF32, &FuzzNode::setF32>("aF32", P::TYPE_F32, this));
    list->addProperty(P::accessor<&FuzzNode::getText, &FuzzNode::setText>("aText", P::TYPE_STRING, this));
    list->addProperty(P::accessor<&FuzzNode::getAccessed, &FuzzNode::setAccessed>("aNode", P::TYPE_CLASSREF, this));
    list->addProperty(P::arrayAccessor<&FuzzNode::getValue, &FuzzNode::setValue, &FuzzNode::valueCount,
                                       &FuzzNode::resizeValues>("aValues", P::TYPE_U32, this));
}

namespace fuzz {

void registerRecordTypes() {
    static std::once_flag once;
    std::call_once(once, [] { registerPropertyHandler(new TextPairHandler("fuzzpair")); });
}

namespace {

FuzzNode* filledNode(u32 seed) {
    auto* n = new FuzzNode();
    n->mBool = (seed & 1) != 0;
    n->mU8 = u8(200 + seed);
    n->mS8 = s8(-5 - s32(seed));
    n->mU16 = u16(60000 + seed);
    n->mS16 = s16(-30000 + s32(seed));
    n->mU32 = 0xDEADBEEFu ^ seed;
    n->mS32 = -123456 - s32(seed);
    n->mU64 = 0x0123456789ABCDEFull + seed;
    n->mS64 = -0x123456789ll - seed;
    n->mF32 = 1.5f * f32(seed + 1);
    n->mF64 = -2.25 * f64(seed + 1);
    for (u32 i = 0; i < FuzzNode::COMPOUND_COUNT; ++i) {
        f32* f = reinterpret_cast<f32*>(n->mBlocks[i]);
        for (u32 k = 0; k < ZtProperty::MAX_VALUE_SIZE / 4; ++k) f[k] = f32(i) + 0.125f * f32(k + seed);
    }
    for (u32 i = 0; i < 4; ++i) n->mArr[i] = seed * 10 + i;
    n->mFlags[1] = true;
    n->mNames[0] = "first name";
    n->mNames[1] = "\x82\xa0 second";
    n->mText = "text & <markup> \"quoted\"";
    n->mLeaf.mId = seed;
    n->mLeaf.mWeight = 0.5f;
    n->mLeaves[0].mId = 7;
    n->mLeaves[1].mWeight = 3.f;
    n->mPair = {s32(seed), -s32(seed)};
    n->mValueCount = 3;
    for (u32 i = 0; i < 3; ++i) n->mValues[i] = 100 + i;
    return n;
}

} // namespace

FuzzNode* makeGraph() {
    registerRecordTypes();
    FuzzNode* a = filledNode(1);
    FuzzNode* b = filledNode(2);
    FuzzNode* c = filledNode(3);
    a->mpRef = b;
    a->mpRefBy = c;
    b->mpRef = a; // a cycle
    a->mRefs[0] = b;
    a->mRefs[1] = a; // itself
    a->mpAccessed = c;
    c->mpRefBy = b;
    a->mLeaf.mpOther = b;
    b->mLeaves[1].mpOther = c;
    a->mpAny = makeOwningArray();
    b->mpAny = makeTree();
    // A reference to a property of another object, and a list of them.
    ZtPropertyList list;
    b->registerProperties(&list);
    if (const ZtProperty* p = list.find("mU32")) a->mEntry = *p;
    if (const ZtProperty* p = list.find("mText")) a->mEntries.addProperty(*p);
    return a;
}

void disposeGraph(FuzzNode* graph) {
    delete graph->mpRef->mpAny;
    delete graph->mpAny;
    disposeLoaded(graph);
}

ZtObject* makeOwningArray() {
    registerRecordTypes();
    auto* array = new ZtArray();
    array->setAutoDelete(true);
    array->resize(3);
    array->set(filledNode(10), 0);
    array->set(filledNode(11), 2);
    return array;
}

ZtObject* makeTree() {
    registerRecordTypes();
    auto* tree = new ZtTree();
    auto* root = new ZtTree::Node(filledNode(20));
    auto* child = new ZtTree::Node(filledNode(21));
    auto* sibling = new ZtTree::Node(filledNode(22));
    child->mpParent = root;
    child->mpNext = sibling;
    sibling->mpBack = child;
    sibling->mpParent = root;
    root->mpChild = child;
    tree->setRoot(root);
    return tree;
}

void disposeLoaded(ZtObject* root) {
    bool rootIsNode = false;
    {
        std::lock_guard<std::mutex> lock(gNodeLock);
        rootIsNode = root != nullptr && liveSet().count(static_cast<void*>(root)) != 0;
    }
    // A FuzzNode owns nothing; any other root owns what its class says.
    if (root != nullptr && !rootIsNode) delete root;
    for (;;) {
        FuzzNode* node = nullptr;
        {
            std::lock_guard<std::mutex> lock(gNodeLock);
            if (liveSet().empty()) break;
            node = static_cast<FuzzNode*>(*liveSet().begin());
        }
        delete node;
    }
}

size_t liveNodes() {
    std::lock_guard<std::mutex> lock(gNodeLock);
    return liveSet().size();
}

void loadBothWays(const uint8_t* data, size_t size, const LoadFresh& fresh, const LoadInto& into) {
    setUp();
    registerRecordTypes();
    {
        ArenaScope arena;
        {
            ZtMemoryStream stream(const_cast<uint8_t*>(data), u32(size), ZtMemoryStream::MODE_READ);
            ZtSerializer serializer;
            ZtObject* root = fresh(&stream, serializer);
            setLoaded(root != nullptr);
            disposeLoaded(root);
        }
        {
            ZtMemoryStream stream(const_cast<uint8_t*>(data), u32(size), ZtMemoryStream::MODE_READ);
            ZtSerializer serializer;
            FuzzNode* root = new FuzzNode();
            into(&stream, serializer, root);
            disposeLoaded(root);
        }
    }
    sweepLogs();
}

ArenaScope::ArenaScope() {
    ZtAllocator* a = &arena();
    for (u32 i = 0; i < 64; ++i) {
        mSaved[i] = ZtAllocator::getCategoryAllocator(i);
        ZtAllocator::setCategoryAllocator(i, a);
    }
}

ArenaScope::~ArenaScope() {
    for (u32 i = 0; i < 64; ++i) ZtAllocator::setCategoryAllocator(i, mSaved[i]);
    arena().dropAll();
}

size_t ArenaScope::liveBlocks() { return arena().live(); }

} // namespace fuzz
