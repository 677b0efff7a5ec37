#include "model/rModelMontage.h"

#include "framework/ZtAllocator.h"
#include "framework/ZtStream.h"
#include "model/uBaseModel.h"

#include <cstring>

ZT_DEFINE_CLASS(rModelMontage, cResource, 0, 0);

namespace {

u32 getU32(const u8* p) { return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24); }
u16 getU16(const u8* p) { return u16(p[0] | (p[1] << 8)); }

ZtAllocator* imageAllocator() { return ZtDTI::getAllocator(&rModelMontage::DTI); }

} // namespace

rModelMontage::rModelMontage() { mAttr.store(16, std::memory_order_relaxed); }

rModelMontage::~rModelMontage() { unload(); }

void rModelMontage::unload() {
    if (mpData != nullptr) imageAllocator()->free(mpData);
    mpData = nullptr;
    mDataSize = 0;
}

bool rModelMontage::load(ZtStream* stream) {
    unload();
    if (stream == nullptr) return false;
    const u32 size = stream->getSize();
    if (size < HEADER_SIZE) return false;
    u8* image = static_cast<u8*>(imageAllocator()->alloc(size, 16));
    if (image == nullptr) return false;
    mpData = image;
    mDataSize = size;
    bool ok = stream->read(image, size) == size && getU32(image) == MAGIC && getU32(image + 4) == VERSION;
    if (ok) {
        const u64 rules = getU32(image + 8);
        const u64 montages = getU32(image + 12);
        ok = u64(getU32(image + 16)) + rules * RULE_SIZE <= size &&
             u64(getU32(image + 20)) + montages * MONTAGE_SIZE <= size;
    }
    if (!ok) unload();
    return ok;
}

u32 rModelMontage::getMontageNum() const { return mpData != nullptr ? getU32(mpData + 12) : 0; }

u32 rModelMontage::getRuleNum() const { return mpData != nullptr ? getU32(mpData + 8) : 0; }

const u8* rModelMontage::getRule(u32 index) const {
    if (index >= getRuleNum()) return nullptr;
    return mpData + getU32(mpData + 16) + u64(index) * RULE_SIZE;
}

const u8* rModelMontage::getMontage(u32 index) const {
    if (index >= getMontageNum()) return nullptr;
    return mpData + getU32(mpData + 20) + u64(index) * MONTAGE_SIZE;
}

void rModelMontage::applyMontage(uBaseModel* unit, u32 number) const {
    const u8* montage = getMontage(number);
    if (unit == nullptr || montage == nullptr) return;
    f32 scale;
    std::memcpy(&scale, montage + SELECTOR_NUM, 4);
    unit->mScale = ZtVector4(scale, scale, scale, 0.f);
    const u32 rules = getRuleNum();
    for (u32 j = 0; j < rules; ++j) {
        const u8* rule = getRule(j);
        const u32 part = getU16(rule);
        const u32 selector = getU16(rule + 2);
        // Selector 0 marks an unused rule; above 15 there is no selector
        // byte. A part beyond the mask is left alone by setPartOn.
        if (selector == 0 || selector >= SELECTOR_NUM) continue;
        const u32 value = montage[selector];
        unit->setPartOn(part, ((getU32(rule + 4) >> (value & 31)) & 1) != 0);
    }
}
