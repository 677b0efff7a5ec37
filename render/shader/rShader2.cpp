#include "render/shader/rShader2.h"

#include "framework/ZtAllocator.h"
#include "framework/ZtStream.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

ZT_DEFINE_CLASS(rShader2, cResource, 0, 0);

namespace {

ZtAllocator* imageAllocator() { return ZtDTI::getAllocator(&rShader2::DTI); }

u32 getU32(const u8* p) { return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24); }
u16 getU16(const u8* p) { return u16(p[0] | (p[1] << 8)); }

// Walks the image the way a converter would and checks every link. Each
// member record, tree node, object and value word may be reached only once:
// a file whose links share or cycle is refused.
class Checker {
public:
    Checker(const u8* image, u32 size, u32 pool, u32 objectNum, const std::vector<u32>& objects)
        : mImage(image), mSize(size), mPool(pool), mObjectNum(objectNum), mObjects(objects) {}

    std::vector<u32> mValueStrings;

    // [offset, offset + length) lies inside the image, offset not 0.
    bool fits(u64 offset, u64 length) const { return offset != 0 && offset + length <= mSize; }
    u32 u32At(u32 offset) const { return getU32(mImage + offset); }

    bool string(u32 offset) const {
        if (offset == 0) return true;
        if (mPool == 0) return false;
        const u64 at = u64(mPool) + offset;
        if (at >= mSize) return false;
        return std::memchr(mImage + at, 0, size_t(mSize - at)) != nullptr;
    }

    bool object(u32 index) {
        const u32 o = mObjects[index];
        if (!fits(o, 24) || !mSeenObjects.insert(o).second) return false;
        if (!string(u32At(o)) || !string(u32At(o + 4))) return false;
        const u32 flags = u32At(o + 8);
        if (!members(u32At(o + 20), flags >> 22, 0)) return false;
        switch (flags & 0x3F) {
        case rShader2::KIND_CBUFFER:
            if (!fits(o, 40)) return false;
            if (!link(u32At(o + 36), 4)) return false;
            return members(u32At(o + 32), getU16(mImage + o + 26), 0);
        case rShader2::KIND_FUNCTION: {
            if (!fits(o, 56 + rShader2::MEMBER_SIZE)) return false;
            if (!members(u32At(o + 36), (u32At(o + 24) >> 8) & 0xFFF, 0)) return false;
            if (!link(u32At(o + 40), 4) || !link(u32At(o + 48), 4)) return false;
            if (!link(u32At(o + 52), u64((u32At(o + 28) >> 10) & 0x1FF) * 2)) return false;
            if (!tree(u32At(o + 44))) return false;
            return member(o + 56, 0);
        }
        case rShader2::KIND_TECHNIQUE: {
            const u32 count = getU16(mImage + o + 24);
            if (!fits(o, 28 + u64(count) * rShader2::VARIANT_SIZE)) return false;
            for (u32 v = 0; v < count; ++v) {
                const u32 r = o + 28 + v * rShader2::VARIANT_SIZE;
                if (!string(u32At(r + 32))) return false;
                if (!members(u32At(r + 36), getU16(mImage + r + 30), 0)) return false;
            }
            return true;
        }
        case rShader2::KIND_STRUCT:
            if (!fits(o, 32)) return false;
            return members(u32At(o + 28), (u32At(o + 24) >> 10) & 0xFFF, 0);
        case rShader2::KIND_INPUT_LAYOUT: {
            const u32 count = getU16(mImage + o + 24);
            if (!fits(o, 32 + u64(count) * 8)) return false;
            for (u32 e = 0; e < count; ++e)
                if (!string(u32At(o + 32 + e * 8))) return false;
            return true;
        }
        default:
            return true;
        }
    }

private:
    const u8* mImage;
    u32 mSize;
    u32 mPool;
    u32 mObjectNum;
    const std::vector<u32>& mObjects;
    std::unordered_set<u32> mSeenObjects, mSeenMembers, mSeenNodes, mSeenWords;

    // A file offset that is null or names `length` bytes inside the image.
    bool link(u32 offset, u64 length) const { return offset == 0 || fits(offset, length); }

    // `count` member records at `array`; a null array holds none.
    bool members(u32 array, u32 count, u32 depth) {
        if (count == 0) return true;
        if (!fits(array, u64(count) * rShader2::MEMBER_SIZE)) return false;
        for (u32 i = 0; i < count; ++i)
            if (!member(array + i * rShader2::MEMBER_SIZE, depth)) return false;
        return true;
    }

    bool member(u32 r, u32 depth) {
        if (depth >= rShader2::MAX_MEMBER_DEPTH || !fits(r, rShader2::MEMBER_SIZE)) return false;
        if (!mSeenMembers.insert(r).second) return false;
        if (!string(u32At(r)) || !string(u32At(r + 12))) return false;
        const u32 value = u32At(r + 24);
        if (value != 0) {
            if (!fits(value, 4)) return false;
            if (!valueStrings(r, value, depth)) return false;
        }
        return members(u32At(r + 20), mImage[r + 19], depth + 1);
    }

    // The string words of member record r's value placed at `base`; class-5
    // members recurse into their structure type's members at each element.
    bool valueStrings(u32 r, u32 base, u32 depth) {
        if (depth >= rShader2::MAX_MEMBER_DEPTH) return false;
        const u32 w4 = u32At(r + 4), w8 = u32At(r + 8), w16 = u32At(r + 16);
        const u32 cls = (w4 >> 19) & 7;
        const bool strings = cls >= 2 && cls <= 4 && (w8 & 0xF) == 7;
        if (!strings && cls != 5) return true;
        const u32 n = w8 >> 20;
        if (n == 0) return true; // no elements: nothing to walk
        const u32 per = (w4 >> 22) / n;
        const u32 offset = (w16 >> 8) & 0x3FF;
        u32 structObject = 0;
        if (cls == 5) {
            structObject = w8 & 0xFFF;
            if (structObject == 0 || structObject >= mObjectNum) return false;
            const u32 so = mObjects[structObject];
            if (!fits(so, 32) || (u32At(so + 8) & 0x3F) != rShader2::KIND_STRUCT) return false;
        }
        for (u32 e = 0; e < n; ++e) {
            const u64 at = u64(base) + (u64(e) * per + offset) * 4;
            if (strings) {
                if (!fits(at, u64(per) * 4)) return false;
                for (u32 k = 0; k < per; ++k) {
                    const u32 wordAt = u32(at + k * 4);
                    const u32 s = u32At(wordAt);
                    if (s == 0) continue;
                    if (!string(s) || !mSeenWords.insert(wordAt).second) return false;
                    mValueStrings.push_back(wordAt);
                }
            } else {
                if (at >= mSize) return false;
                const u32 so = mObjects[structObject];
                const u32 count = (u32At(so + 24) >> 10) & 0xFFF;
                const u32 array = u32At(so + 28);
                if (count != 0 && !fits(array, u64(count) * rShader2::MEMBER_SIZE)) return false;
                for (u32 m = 0; m < count; ++m)
                    if (!valueStrings(array + m * rShader2::MEMBER_SIZE, u32(at), depth + 1)) return false;
            }
        }
        return true;
    }

    // The expression tree from `root`, walked with a work list: every node
    // inside the image, reached once.
    bool tree(u32 root) {
        std::vector<u32> work;
        if (root != 0) work.push_back(root);
        while (!work.empty()) {
            const u32 n = work.back();
            work.pop_back();
            if (!fits(n, 4) || !mSeenNodes.insert(n).second) return false;
            const u8 type = mImage[n] & 0xF;
            auto push = [&](u32 fieldAt) {
                const u32 child = u32At(fieldAt);
                if (child != 0) work.push_back(child);
            };
            switch (type) {
            case 1: {
                const u32 count = getU16(mImage + n + 2);
                if (!fits(n, 4 + u64(count) * 4)) return false;
                for (u32 c = 0; c < count; ++c) push(n + 4 + c * 4);
                break;
            }
            case 2:
            case 11:
                if (!fits(n, 8)) return false;
                push(n + 4);
                break;
            case 4:
                if (!fits(n, 16)) return false;
                push(n + 8), push(n + 12), push(n + 4);
                break;
            case 5:
            case 7:
            case 8:
                if (!fits(n, 12)) return false;
                push(n + 8), push(n + 4);
                break;
            case 6: {
                const u32 more = u32(mImage[n + 2]) + mImage[n + 3];
                if (!fits(n, 12 + u64(more) * 4)) return false;
                push(n + 8), push(n + 4);
                for (u32 c = 0; c < more; ++c) push(n + 12 + c * 4);
                break;
            }
            default: // leaves, and node types that end the walk
                break;
            }
        }
        return true;
    }
};

} // namespace

rShader2::rShader2() = default;

rShader2::~rShader2() { unload(); }

void rShader2::unload() {
    if (mpImage != nullptr) imageAllocator()->free(mpImage);
    mpImage = nullptr;
    mImageSize = 0;
    mObjectNum = 0;
    mPool = 0;
    mObjects.clear();
    mValueStrings.clear();
}

const u8* rShader2::getObject(u32 index) const {
    if (index == 0 || index >= mObjectNum) return nullptr;
    return mpImage + mObjects[index];
}

u32 rShader2::getKind(u32 index) const {
    const u8* o = getObject(index);
    return o == nullptr ? ~0u : getU32(o + 8) & 0x3F;
}

const char* rShader2::string(u32 stringOffset) const {
    if (stringOffset == 0 || mPool == 0) return nullptr;
    return reinterpret_cast<const char*>(mpImage + mPool + stringOffset);
}

u32 rShader2::word(u32 fileOffset) const { return getU32(mpImage + fileOffset); }

const char* rShader2::valueString(u32 wordFileOffset) const {
    if (!std::binary_search(mValueStrings.begin(), mValueStrings.end(), wordFileOffset)) return nullptr;
    return string(word(wordFileOffset));
}

bool rShader2::load(ZtStream* stream) {
    unload();
    if (stream == nullptr) return false;
    const u32 streamSize = stream->getSize();
    const u32 position = stream->getPosition();
    if (streamSize < position || streamSize - position < HEADER_SIZE) return false;
    const u32 size = streamSize - position;
    u8* image = static_cast<u8*>(imageAllocator()->alloc(size, 16));
    if (image == nullptr) return false;
    auto fail = [&] {
        imageAllocator()->free(image);
        return false;
    };
    if (stream->read(image, size) != size) return fail();
    if (getU32(image) != MAGIC || getU16(image + 4) != VERSION || getU16(image + 6) != VERSION2) return fail();
    const u32 objectNum = getU32(image + 12);
    const u32 pool = getU32(image + 16);
    if (objectNum == 0 || u64(HEADER_SIZE) + u64(objectNum) * 4 > size) return fail();
    if (pool != 0 && pool >= size) return fail();
    std::vector<u32> objects(objectNum, 0);
    for (u32 i = 1; i < objectNum; ++i) {
        objects[i] = getU32(image + HEADER_SIZE + i * 4);
        if (objects[i] == 0) return fail(); // only object 0 may be absent
    }
    Checker check(image, size, pool, objectNum, objects);
    for (u32 i = 1; i < objectNum; ++i)
        if (!check.object(i)) return fail();
    std::sort(check.mValueStrings.begin(), check.mValueStrings.end());
    mpImage = image;
    mImageSize = size;
    mObjectNum = objectNum;
    mPool = pool;
    mObjects = std::move(objects);
    mValueStrings = std::move(check.mValueStrings);
    return true;
}
