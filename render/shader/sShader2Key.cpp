// Program lookup by draw key.
//
// A draw names a technique and a variant; the slots of its draw state say
// which value or function each effect object currently holds. The key list
// gathers everything that changes the compiled code: the vertex stream
// formats, the output encoding and, walking the variant's function slots
// through the functions' child lists, every bound function and every
// non-zero switch value they read. Its FNV-1 hash is the key and its CRC the
// check value; the packages are searched by key, then by key and check,
// then with the reference functions in place, then with a fallback.

#include "framework/ZtCrc32.h"
#include "render/shader/nDrawProgram.h"
#include "render/shader/rShader2.h"
#include "render/shader/rShaderPackage.h"
#include "render/shader/sShader2.h"

namespace {

u32 getU32(const u8* p) { return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24); }
u16 getU16(const u8* p) { return u16(p[0] | (p[1] << 8)); }

// Walks visited for one key: a cycle through the child lists, or a pathological
// sharing of functions, ends the walk instead of running away.
constexpr u32 KEY_VISIT_MAX = 4096;

struct KeyBuilder {
    // The list is left uninitialised: only its first `num` words are read.
    KeyBuilder(const nDraw::ShaderId* i, u32 n, const nDraw::Slot* s) : ids(i), objectNum(n), slots(s) {}

    const nDraw::ShaderId* ids;
    u32 objectNum;
    const nDraw::Slot* slots;
    u32 words[sShader2::KEY_LIST_MAX];
    u32 num = 0;
    u32 visits = 0;

    bool push(u32 w) {
        if (num >= sShader2::KEY_LIST_MAX) return false;
        words[num++] = w;
        return true;
    }

    bool walk(u32 handle, u32 depth) {
        if (depth >= sShader2::KEY_DEPTH_MAX || ++visits > KEY_VISIT_MAX) return false;
        if (handle > 0xFFF && !push(handle & 0xFFFFF000u)) return false;
        const u32 index = handle & 0xFFF;
        if (index == 0 || index >= objectNum) return true;
        const nDraw::ShaderId& id = ids[index];
        const u32 functions = (id.mWord >> 20) & 63, others = (id.mWord >> 26) & 63;
        for (u32 c = 0; c < functions; ++c)
            if (!walk(slots[id.mpChild[c]].mHandle, depth + 1)) return false;
        for (u32 c = functions; c < functions + others; ++c) {
            const u32 h = slots[id.mpChild[c]].mHandle;
            if (h != 0 && !push(h)) return false;
        }
        return true;
    }

    // Streams, the encoding, then the variant's function slots in the
    // order 0, 3, 4, 2, 1, 5.
    bool build(const u8* variant, const u32* streams, u32 encode) {
        static constexpr u32 ORDER[6] = {0, 3, 4, 2, 1, 5};
        if (variant == nullptr || slots == nullptr) return false;
        for (u32 i = 0; i < 4; ++i)
            if (streams != nullptr && streams[i] != 0 && !push((streams[i] & 0xFFFFF000u) | i)) return false;
        if (!push(encode)) return false;
        for (u32 f : ORDER) {
            const u32 h = getU32(variant + 4 * f);
            if (h != 0 && !walk(h, 0)) return false;
        }
        return true;
    }
};

} // namespace

u32 sShader2::hashKey(const u32* words, u32 count) {
    u32 h = 0x811C9DC5u;
    for (u32 i = 0; i < count; ++i) {
        const u32 x = words[i] ^ 0x14DA14DAu;
        for (u32 b = 0; b < 4; ++b) {
            h *= 0x01000193u;
            h ^= (x >> (8 * b)) & 0xFF;
        }
    }
    return h;
}

u32 sShader2::checkKey(const u32* words, u32 count) {
    // The words' bytes high byte first, in runs of one list's size, each run
    // through the register at once.
    u8 bytes[4 * KEY_LIST_MAX];
    u32 crc = 0xFFFFFFFFu;
    while (count != 0) {
        const u32 n = count < KEY_LIST_MAX ? count : KEY_LIST_MAX;
        for (u32 i = 0; i < n; ++i) {
            bytes[4 * i] = u8(words[i] >> 24);
            bytes[4 * i + 1] = u8(words[i] >> 16);
            bytes[4 * i + 2] = u8(words[i] >> 8);
            bytes[4 * i + 3] = u8(words[i]);
        }
        crc = crc32UpdateBytes(bytes, 4 * n, crc);
        words += n;
        count -= n;
    }
    return crc;
}

const u8* sShader2::getVariant(u32 technique, u32 variant) const {
    const u32 index = technique & 0xFFF;
    if (mpShader == nullptr || index == 0 || index >= mShaderObjectNum) return nullptr;
    if (mpShader->getKind(index) != rShader2::KIND_TECHNIQUE) return nullptr;
    const u8* o = mpShader->getObject(index);
    if (variant >= getU16(o + 24)) return nullptr;
    return o + 28 + rShader2::VARIANT_SIZE * variant;
}

bool sShader2::buildKeyList(const u8* variant, const nDraw::Slot* slots, const u32* streams, u32 encode,
                            std::vector<u32>* list) const {
    KeyBuilder k(mpShaderId, mShaderObjectNum, slots);
    if (!k.build(variant, streams, encode)) return false;
    if (list != nullptr) list->assign(k.words, k.words + k.num);
    return true;
}

bool sShader2::buildDrawKey(const u8* variant, const nDraw::Slot* slots, const u32* streams, u32 encode, u32* key,
                            u32* check) const {
    KeyBuilder k(mpShaderId, mShaderObjectNum, slots);
    if (!k.build(variant, streams, encode)) return false;
    if (key != nullptr) *key = hashKey(k.words, k.num);
    if (check != nullptr) *check = checkKey(k.words, k.num);
    return true;
}

const nDraw::Program* sShader2::findInPackages(u32 key, u32 check, bool byKey) const {
    for (const rShaderPackage* p : mpPackage) {
        if (p == nullptr) continue;
        const nDraw::Program* r = byKey ? p->findByKey(key) : p->findByKeyAndCheck(key, check);
        if (r != nullptr) return r;
    }
    return byKey ? nullptr : findProgram(key, check);
}

const nDraw::Program* sShader2::getShader(u32 technique, u32 variant, nDraw::Slot* slots, const u32* streams,
                                          u32 encode, u32 fallback) {
    u32 key = 0, check = 0;
    const bool haveKey = buildDrawKey(getVariant(technique, variant), slots, streams, encode, &key, &check);
    if (haveKey) {
        if (!isConflict(key))
            if (const nDraw::Program* r = findInPackages(key, 0, true)) return r;
        if (const nDraw::Program* r = findInPackages(key, check, false)) return r;

        if (mUseReferenceShader && mReferencePairNum != 0 &&
            !(REFERENCE_SWITCH_SLOT < mShaderObjectNum &&
              slots[REFERENCE_SWITCH_SLOT].mHandle == REFERENCE_SWITCH_SLOT)) {
            nDraw::Slot saved[REFERENCE_MAX];
            for (u32 i = 0; i < mReferencePairNum; ++i) {
                const ReferencePair& pair = mReferencePair[i];
                saved[i] = slots[pair.mSlot];
                if ((slots[pair.mSlot].mHandle & 0xFFF) == pair.mSlot) slots[pair.mSlot] = {pair.mValue, pair.mHandle};
            }
            u32 key2 = 0, check2 = 0;
            const nDraw::Program* r = nullptr;
            if (buildDrawKey(getVariant(technique, variant), slots, streams, encode, &key2, &check2) &&
                (key2 != key || check2 != check))
                r = findInPackages(key2, check2, false);
            // Restored last-saved first, so that two pairs of one slot leave
            // the slot as it was.
            for (u32 i = mReferencePairNum; i-- > 0;) slots[mReferencePair[i].mSlot] = saved[i];
            if (r != nullptr) return r;
        }
    }
    if (fallback != 0) {
        if (buildDrawKey(getVariant(fallback, 0), slots, streams, encode, &key, &check))
            return findInPackages(key, check, false);
    }
    return nullptr;
}
