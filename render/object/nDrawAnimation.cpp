// Material animations: the set read from file bytes, its evaluation through
// the material's setters, and the per-frame constant copies.

#include "render/object/nDrawAnimation.h"

#include "framework/ZtAllocator.h"
#include "framework/ZtCrc32.h"
#include "framework/geometry/ZtGeomCurves.h"
#include "render/draw/cDraw.h"
#include "render/object/nDrawMaterial.h"
#include "render/object/nDrawTexture.h"
#include "render/shader/cShaderTable.h"

#include <cmath>
#include <cstring>

ZT_DEFINE_CLASS(nDraw::Animation, nDraw::Resource, 0, 0);
ZT_DEFINE_CLASS(nDraw::AnimationCBuffer, nDraw::Resource, 0, 0);

namespace nDraw {

namespace {

ZtAllocator* allocator() { return ZtDTI::getAllocator(&Animation::DTI); }

u32 rd32(const u8* p) { return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24); }
f32 rdf(const u8* p) {
    const u32 v = rd32(p);
    f32 f;
    std::memcpy(&f, &v, 4);
    return f;
}

u32 resolveHandle(u32 handle) {
    const cShaderTable* t = cShaderTable::get();
    return t != nullptr && handle != 0 ? t->findHandle(handle) : 0;
}

// Header and key bytes of a track kind in the file; 0 for unknown kinds.
u32 trackHeader(u32 kind) { return kind == 3 || kind == 5 ? 8 : 12; }
u32 keyBytes(u32 kind) {
    static constexpr u32 SIZE[7] = {8, 20, 8, 8, 80, 8, 24};
    return kind < 7 ? SIZE[kind] : 0;
}
// Key bytes in memory (texture keys widen).
u32 memoryKeyBytes(u32 kind) { return kind == 3 ? u32(sizeof(Animation::TextureKey)) : keyBytes(kind); }

u64 align16(u64 v) { return (v + 15) & ~u64(15); }

} // namespace

// ---------------------------------------------------------------------------
// Animation set

Animation::~Animation() { clear(); }

void Animation::clear() {
    for (u32 a = 0; a < mClipNum; ++a) {
        const Clip& clip = mpClip[a];
        for (u32 i = 0; i < clip.getTrackNum(); ++i) {
            const Track* track = clip.mpTrack[i];
            if (track == nullptr || track->getKind() != TRACK_TEXTURE) continue;
            const auto* keys = reinterpret_cast<const TextureKey*>(track->mpKeys);
            for (u32 k = 0; k < track->getCount(); ++k)
                if (keys[k].mpTexture != nullptr) keys[k].mpTexture->release();
        }
    }
    allocator()->free(mpData);
    mpData = nullptr;
    mDataSize = 0;
    mpClip = nullptr;
    mClipNum = 0;
}

bool Animation::load(const u8* set, u32 bytes, const Resolver& resolver) {
    clear();
    if (set == nullptr || bytes < 4) return false;
    auto fits = [&](u64 offset, u64 length) { return offset <= bytes && length <= bytes - offset; };
    const u32 n = rd32(set);
    if (!fits(4, u64(n) * 4)) return false;

    // Measure and check.
    u64 size = align16(u64(n) * sizeof(Clip));
    for (u32 a = 0; a < n; ++a) {
        const u32 at = rd32(set + 4 + 4 * a);
        if (at == 0 || !fits(at, 16)) return false;
        const u32 info = rd32(set + at + 4);
        const u32 tracks = (info >> 2) & 0xFFFF, handles = info >> 18;
        if (!fits(u64(at) + 16, u64(tracks) * 4)) return false;
        size += align16(u64(tracks) * sizeof(Track*)) + align16(u64(handles) * 4);
        if (handles != 0) {
            const u32 list = rd32(set + at + 8);
            if (list == 0 || !fits(list, u64(handles) * 4)) return false;
        }
        for (u32 i = 0; i < tracks; ++i) {
            const u32 to = rd32(set + at + 16 + 4 * i);
            if (to == 0) continue;
            if (!fits(to, 8)) return false;
            const u32 word = rd32(set + to + 4);
            const u32 kind = word & 15;
            if (kind > 6) continue;
            const u64 count = word >> 8;
            if (!fits(to, trackHeader(kind) + count * keyBytes(kind))) return false;
            size += align16(sizeof(Track)) + align16(count * memoryKeyBytes(kind));
        }
    }
    if (size > 0x7FFFFFF0u) return false;
    u8* block = static_cast<u8*>(allocator()->alloc(u32(size), 16));
    if (block == nullptr) return false;
    std::memset(block, 0, size_t(size));

    // Copy, resolving handles and texture numbers.
    u8* at = block;
    auto take = [&](u64 length) {
        u8* p = at;
        at += align16(length);
        return p;
    };
    Clip* clips = reinterpret_cast<Clip*>(take(u64(n) * sizeof(Clip)));
    for (u32 a = 0; a < n; ++a) {
        const u8* src = set + rd32(set + 4 + 4 * a);
        Clip& clip = clips[a];
        clip.mLength = rd32(src);
        clip.mInfo = rd32(src + 4);
        clip.mNameHash = rd32(src + 12);
        const u32 tracks = clip.getTrackNum(), handles = clip.getHandleNum();
        clip.mpTrack = reinterpret_cast<Track**>(take(u64(tracks) * sizeof(Track*)));
        u32* list = reinterpret_cast<u32*>(take(u64(handles) * 4));
        clip.mpHandle = handles != 0 ? list : nullptr;
        for (u32 h = 0; h < handles; ++h) list[h] = resolveHandle(rd32(set + rd32(src + 8) + 4 * h));
        for (u32 i = 0; i < tracks; ++i) {
            const u32 to = rd32(src + 16 + 4 * i);
            if (to == 0) continue;
            const u8* t = set + to;
            const u32 word = rd32(t + 4);
            const u32 kind = word & 15;
            if (kind > 6) continue;
            const u32 count = word >> 8;
            Track* track = reinterpret_cast<Track*>(take(sizeof(Track)));
            track->mHandle = resolveHandle(rd32(t));
            track->mInfo = word;
            track->mKey = trackHeader(kind) == 12 ? rd32(t + 8) : 0;
            u8* keys = take(u64(count) * memoryKeyBytes(kind));
            track->mpKeys = keys;
            const u8* from = t + trackHeader(kind);
            if (kind == TRACK_TEXTURE) {
                auto* out = reinterpret_cast<TextureKey*>(keys);
                for (u32 k = 0; k < count; ++k) {
                    out[k].mFrame = rd32(from + 8 * k);
                    const u32 number = rd32(from + 8 * k + 4);
                    Texture* texture = number != 0 && resolver.mpTexture != nullptr
                                           ? resolver.mpTexture(resolver.mpContext, number)
                                           : nullptr;
                    if (texture != nullptr) texture->addRef();
                    out[k].mpTexture = texture;
                }
            } else {
                std::memcpy(keys, from, size_t(count) * keyBytes(kind));
                if (kind == TRACK_STATE)
                    for (u32 k = 0; k < count; ++k) {
                        const u32 v = resolveHandle(rd32(keys + 8 * k + 4));
                        std::memcpy(keys + 8 * k + 4, &v, 4);
                    }
            }
            clip.mpTrack[i] = track;
        }
    }
    mpData = block;
    mDataSize = u32(size);
    mpClip = clips;
    mClipNum = n;
    return true;
}

s32 Animation::findAnimation(const char* name) const {
    if (name == nullptr) return -1;
    const u32 hash = crc32Update(name, 0xFFFFFFFFu);
    for (u32 a = 0; a < mClipNum; ++a)
        if (mpClip[a].mNameHash == hash) return s32(a);
    return -1;
}

// ---------------------------------------------------------------------------
// Constant buffer

AnimationCBuffer::~AnimationCBuffer() { allocator()->free(mpBlock); }

u32 AnimationCBuffer::getParity() { return u32(Resource::mCurrentFrame) & 1; }

void AnimationCBuffer::build(const Animation* animation, const u32* dynamicHandle, u32 dynamicNum) {
    stamp();
    allocator()->free(mpBlock);
    mpBlock = nullptr;
    mAnimatedNum = mDynamicNum = 0;
    mpDynamicHandle = mpAnimatedHandle = mpSize = nullptr;
    mpCopy[0] = mpCopy[1] = nullptr;

    u32 list[HANDLE_MAX];
    u32 count = 0;
    if (dynamicHandle != nullptr)
        for (u32 i = 0; i < dynamicNum && count < HANDLE_MAX; ++i) list[count++] = dynamicHandle[i];
    const u32 dynamics = count;
    const u32 clips = animation != nullptr ? animation->getAnimationNum() : 0;
    for (u32 a = 0; a < clips; ++a) {
        const Animation::Clip* clip = animation->getAnimation(a);
        for (u32 h = 0; h < clip->getHandleNum(); ++h) {
            const u32 handle = clip->mpHandle[h];
            bool listed = false;
            for (u32 j = 0; j < count && !listed; ++j) listed = list[j] == handle;
            // The list holds 256 handles; further ones get no copy.
            if (!listed && count < HANDLE_MAX) list[count++] = handle;
        }
    }
    if (count == 0) return;

    const cShaderTable* t = cShaderTable::get();
    u64 regions = 0;
    u32 sizes[HANDLE_MAX];
    for (u32 i = 0; i < count; ++i) {
        // The block's own bytes are copied; its region is padded to 16.
        sizes[i] = t != nullptr ? t->getBlockSize(handleIndex(list[i])) : 0;
        regions += (u64(sizes[i]) + 15) & ~u64(15);
    }
    // Handles and region sizes, then the two pointer arrays, then from the
    // next 16-byte boundary the regions of parity 0 and of parity 1.
    const u64 arrays = align16(u64(count) * 8);
    const u64 head = align16(arrays + u64(count) * 2 * sizeof(u8*));
    u8* block = static_cast<u8*>(allocator()->alloc(u32(head + 2 * regions), 16));
    if (block == nullptr) return;
    std::memset(block, 0, size_t(head + 2 * regions));
    auto* handles = reinterpret_cast<u32*>(block);
    std::memcpy(handles, list, count * 4);
    mpSize = handles + count;
    std::memcpy(mpSize, sizes, count * 4);
    mpCopy[0] = reinterpret_cast<u8**>(block + arrays);
    mpCopy[1] = mpCopy[0] + count;
    u8* region = block + head;
    for (u32 parity = 0; parity < 2; ++parity)
        for (u32 i = 0; i < count; ++i) {
            mpCopy[parity][i] = region;
            region += (u64(sizes[i]) + 15) & ~u64(15);
        }
    mpBlock = block;
    mDynamicNum = u16(dynamics);
    mAnimatedNum = u16(count - dynamics);
    mpDynamicHandle = dynamics != 0 ? handles : nullptr;
    mpAnimatedHandle = count != dynamics ? handles + dynamics : nullptr;
}

s32 AnimationCBuffer::find(u32 handle, u32 first, u32 count) const {
    const u32* handles = static_cast<const u32*>(mpBlock);
    for (u32 i = first; i < first + count; ++i)
        if (handles[i] == handle) return s32(i);
    return -1;
}

void* AnimationCBuffer::getCopy(u32 handle) const {
    if (mpBlock == nullptr) return nullptr;
    const s32 i = find(handle, 0, u32(mDynamicNum) + mAnimatedNum);
    return i >= 0 ? mpCopy[getParity()][i] : nullptr;
}

void AnimationCBuffer::writeDynamic(u32 handle, const void* src) {
    stamp();
    if (mpBlock == nullptr || src == nullptr) return;
    const s32 i = find(handle, 0, mDynamicNum);
    if (i >= 0) std::memcpy(mpCopy[getParity()][i], src, mpSize[i]);
}

void AnimationCBuffer::writeAnimated(u32 handle, const void* src) {
    stamp();
    if (mpBlock == nullptr || src == nullptr) return;
    const s32 i = find(handle, mDynamicNum, mAnimatedNum);
    if (i >= 0) std::memcpy(mpCopy[getParity()][i], src, mpSize[i]);
}

void AnimationCBuffer::bindIndex(cDraw& draw, u32 listIndex, u32 handle) {
    const u32 index = handleIndex(handle);
    if (index == 0 || index >= draw.mShaderObjectNum) return;
    uintptr_t value = 0;
    if (mpBlock != nullptr && listIndex < u32(mDynamicNum) + mAnimatedNum)
        value = reinterpret_cast<uintptr_t>(mpCopy[getParity()][listIndex]);
    else if (draw.mpDefaultSlot != nullptr)
        value = draw.mpDefaultSlot[index].mValue;
    Slot& slot = draw.getSlots()[index];
    if ((slot.mValue & ~uintptr_t(15)) == (value & ~uintptr_t(15)) && slot.mHandle == 0) return;
    if ((draw.mFlags & cDraw::FLAG_MULTI_PASS) != 0 && draw.mUndoNum < cDraw::UNDO_NUM)
        draw.mUndo[draw.mUndoNum++] = {index, slot.mHandle, slot.mValue};
    cDrawState& s = draw.getState();
    if (slot.mHandle != 0) s.mPipelineFlags |= cDrawState::PIPELINE_SLOTS;
    slot = {value, 0};
    s.mPipelineFlags |= cDrawState::PIPELINE_STATE;
}

void AnimationCBuffer::bindAnimated(cDraw& draw, u32 handle) {
    stamp();
    const s32 i = mpBlock != nullptr ? find(handle, mDynamicNum, mAnimatedNum) : -1;
    bindIndex(draw, i >= 0 ? u32(i) : ~0u, handle);
}

void AnimationCBuffer::bindDynamic(cDraw& draw) {
    stamp();
    for (u32 i = 0; i < mDynamicNum; ++i) bindIndex(draw, i, mpDynamicHandle[i]);
}

// ---------------------------------------------------------------------------
// The material's side

void Material::resetAnimSlots() {
    for (AnimSlot& slot : mAnimSlot) slot = {AnimSlot::FREE, 0, 0.f};
    if (mpAnimation == nullptr) return;
    u32 next = 0;
    for (u32 a = 0; a < mpAnimation->getAnimationNum() && next < ANIM_SLOTS; ++a) {
        if (!mpAnimation->getAnimation(a)->isAutoPlay()) continue;
        mAnimSlot[next++] = {u16(a), 0, 0.f};
        mMaterialFlags &= ~FLAG_DYNAMIC;
    }
}

void Material::setAnimation(Animation* animation) {
    if (animation != mpAnimation) {
        if (mpAnimation != nullptr) mpAnimation->release();
        if (mpAnimationCBuffer != nullptr) mpAnimationCBuffer->release();
        mpAnimationCBuffer = nullptr;
        mpAnimation = animation;
        if (animation != nullptr) {
            animation->addRef();
            bool animated = false;
            for (u32 a = 0; a < animation->getAnimationNum(); ++a)
                animated |= animation->getAnimation(a)->getHandleNum() != 0;
            if (animated) {
                mpAnimationCBuffer = new AnimationCBuffer();
                if (mpAnimationCBuffer != nullptr) mpAnimationCBuffer->build(animation, mDynamicHandle, getDynamicNum());
            }
        }
    }
    if (getDynamicNum() != 0 && mpAnimationCBuffer == nullptr) {
        mpAnimationCBuffer = new AnimationCBuffer();
        if (mpAnimationCBuffer != nullptr) mpAnimationCBuffer->build(mpAnimation, mDynamicHandle, getDynamicNum());
    }
    resetAnimSlots();
}

void Material::publishConstants() {
    if (mpAnimationCBuffer == nullptr) return;
    for (const AnimSlot& slot : mAnimSlot) {
        const Animation::Clip* clip =
            slot.mAnimation != AnimSlot::FREE && mpAnimation != nullptr ? mpAnimation->getAnimation(slot.mAnimation)
                                                                        : nullptr;
        if (clip == nullptr) continue;
        for (u32 h = 0; h < clip->getHandleNum(); ++h)
            if (const f32* p = findParam(clip->mpHandle[h])) mpAnimationCBuffer->writeAnimated(clip->mpHandle[h], p);
    }
    for (u32 i = 0; i < getDynamicNum(); ++i)
        if (const f32* p = findParam(mDynamicHandle[i])) mpAnimationCBuffer->writeDynamic(mDynamicHandle[i], p);
}

void Material::bindConstants(cDraw& draw) {
    const Animation::Clip* playing[ANIM_SLOTS] = {};
    for (u32 i = 0; i < ANIM_SLOTS; ++i)
        if (mAnimSlot[i].mAnimation != AnimSlot::FREE && mpAnimation != nullptr)
            playing[i] = mpAnimation->getAnimation(mAnimSlot[i].mAnimation);

    if ((mMaterialFlags & FLAG_COPY_CONSTANTS) == 0) {
        if (mpAnimationCBuffer == nullptr) return;
        for (const Animation::Clip* clip : playing)
            if (clip != nullptr)
                for (u32 h = 0; h < clip->getHandleNum(); ++h) mpAnimationCBuffer->bindAnimated(draw, clip->mpHandle[h]);
        mpAnimationCBuffer->bindDynamic(draw);
        return;
    }

    // Copy the current blocks into command memory, each handle once.
    u32 copied[AnimationCBuffer::HANDLE_MAX];
    u32 num = 0;
    auto copy = [&](u32 handle) {
        for (u32 j = 0; j < num; ++j)
            if (copied[j] == handle) return;
        if (num < AnimationCBuffer::HANDLE_MAX) copied[num++] = handle;
        const u32 index = handleIndex(handle);
        if (index == 0 || index >= draw.mShaderObjectNum) return;
        const uintptr_t current = draw.getSlots()[index].mValue & ~uintptr_t(15);
        if (draw.newBlock(index, reinterpret_cast<const void*>(current), 0) != nullptr)
            draw.getState().mPipelineFlags |= cDrawState::PIPELINE_STATE;
    };
    for (const Animation::Clip* clip : playing)
        if (clip != nullptr)
            for (u32 h = 0; h < clip->getHandleNum(); ++h) copy(clip->mpHandle[h]);
    for (u32 i = 0; i < getDynamicNum(); ++i) copy(mDynamicHandle[i]);
}

// ---------------------------------------------------------------------------
// Evaluation

namespace {

struct KeyView {
    const u8* keys;
    u32 stride;
    u32 count;
    u32 frame(u32 k) const { return rd32(keys + size_t(k) * stride); }
    f32 value(u32 k, u32 component) const { return rdf(keys + size_t(k) * stride + 4 + 4 * component); }
};

// The last key whose frame is at most f (key 0 when none is).
u32 findKey(const KeyView& v, u32 f) {
    u32 k = 0;
    for (u32 i = 0; i < v.count; ++i)
        if (v.frame(i) <= f) k = i;
    return k;
}

// Component `c` of an interpolating track at frame F, mode m, length L.
f32 interpolate(const KeyView& v, u32 k, f32 F, u32 m, f32 L, u32 c) {
    const f32 p1 = v.value(k, c);
    if (m == 0) return p1;
    const bool wraps = m == 3 || m == 4;
    u32 next = k + 1;
    f32 nextShift = 0.f;
    if (next >= v.count) {
        if (!wraps) return p1;
        next = 0;
        nextShift = L;
    }
    const f32 fk = f32(v.frame(k)), fn = f32(v.frame(next)) + nextShift;
    const f32 D = fn - fk;
    // Equal key frames give the earlier key's value.
    const f32 t = D > 0.f ? (F - fk) / D : 0.f;
    const f32 p2 = v.value(next, c);
    if (m != 2 && m != 4) return (1.f - t) * p1 + t * p2;

    // Tangents from the neighbouring keys; without one (or with a zero
    // span) the tangent is the chord.
    f32 m1 = p2 - p1, m2 = p2 - p1;
    bool hasPrev = k > 0;
    u32 prev = k - 1;
    f32 prevShift = 0.f;
    if (!hasPrev && m == 4) {
        hasPrev = true;
        prev = v.count - 1;
        prevShift = -L;
    }
    if (hasPrev) {
        const f32 span = fk - (f32(v.frame(prev)) + prevShift);
        if (span > 0.f) m1 = 0.5f * ((p2 - p1) + (p1 - v.value(prev, c)) * D / span);
    }
    bool hasAfter = k + 2 < v.count;
    u32 after = k + 2;
    f32 afterShift = nextShift;
    if (!hasAfter && m == 4) {
        hasAfter = true;
        after = 0;
        afterShift = L + nextShift;
    }
    if (hasAfter) {
        const f32 span = (f32(v.frame(after)) + afterShift) - fn;
        if (span > 0.f) m2 = 0.5f * ((p2 - p1) + (v.value(after, c) - p2) * D / span);
    }
    const f32 t2 = t * t, t3 = t2 * t;
    return (2.f * p1 - 2.f * p2 + m1 + m2) * t3 + (3.f * p2 - 3.f * p1 - 2.f * m1 - m2) * t2 + m1 * t + p1;
}

f32 curvePhase(u32 mode, f32 F) {
    const u32 repeat = (mode >> 4) & 15;
    const u32 period = mode >> 8;
    // A period of 0 has no phase: the curve holds its start.
    if (period == 0) return repeat == 2 ? 1.f : 0.f;
    const f32 P = f32(period);
    const f32 phase = std::fmod(F, P);
    if (repeat == 0) return phase / P;
    if (repeat == 2) return 1.f - phase / P;
    const u32 h = period / 2;
    if (h == 0) return 0.f;
    const f32 q = std::trunc(phase);
    const f32 hf = f32(h);
    return q > hf ? 1.f - (q - hf) / hf : q / hf;
}

f32 curveValue(const u8* record, f32 F) {
    const u32 mode = rd32(record);
    const f32 from = rdf(record + 4), to = rdf(record + 8), param = rdf(record + 12);
    const f32 t = curvePhase(mode, F);
    switch (mode & 15) {
    case 1: return from + (to - from) * t;
    case 2: return from + (to - from) * std::pow(t, param);
    case 3: return from + (to - from) * 0.5f * (std::sin(t * 3.14159265f * 2.f * param) + 1.f);
    case 4: {
        ZtHermiteCurve curve;
        std::memcpy(&curve, record + 16, sizeof(curve));
        return from + (to - from) * curve.get(t);
    }
    default: return from;
    }
}

} // namespace

void Material::update(f32 deltaFrames) {
    if (mpAnimation == nullptr) return;
    if (getDynamicNum() != 0)
        mMaterialFlags |= FLAG_DYNAMIC;
    else
        mMaterialFlags &= ~FLAG_DYNAMIC;
    for (AnimSlot& slot : mAnimSlot) {
        if (slot.mAnimation == AnimSlot::FREE) continue;
        const Animation::Clip* clip = mpAnimation->getAnimation(slot.mAnimation);
        if (clip == nullptr) continue;
        if (clip->getHandleNum() != 0) mMaterialFlags |= FLAG_DYNAMIC;
        const f32 F = slot.mFrame;
        const u32 f = F > 0.f ? u32(F) : 0;
        const f32 L = f32(clip->mLength);
        for (u32 i = 0; i < clip->getTrackNum(); ++i) {
            const Animation::Track* track = clip->mpTrack[i];
            if (track == nullptr) continue;
            const u32 kind = track->getKind(), n = track->getCount();
            if (n == 0) continue;
            const u32 h = track->mHandle, key = track->mKey;
            if (kind == Animation::TRACK_TEXTURE) {
                const auto* keys = reinterpret_cast<const Animation::TextureKey*>(track->mpKeys);
                u32 k = 0;
                for (u32 j = 0; j < n; ++j)
                    if (keys[j].mFrame <= f) k = j;
                setTexture(h, keys[k].mpTexture);
                continue;
            }
            if (kind == Animation::TRACK_CURVE) {
                f32 c[4] = {};
                const u32 components = n < 4 ? n : 4;
                for (u32 j = 0; j < components; ++j) c[j] = curveValue(track->mpKeys + j * Animation::CURVE_RECORD, F);
                if (((key >> 8) & 3) != 0) {
                    f32 rows[16] = {c[2], 0.f, 0.f, c[0], 0.f, c[3], 0.f, c[1]};
                    setFloatRowsAt(h, key, rows);
                } else if (components == 1) {
                    setFloatAt(h, key, c[0]);
                } else {
                    setFloatsAt(h, key, c);
                }
                continue;
            }
            const KeyView v{track->mpKeys, memoryKeyBytes(kind), n};
            const u32 k = findKey(v, f);
            switch (kind) {
            case Animation::TRACK_FLOAT: setFloatAt(h, key, interpolate(v, k, F, track->getMode(), L, 0)); break;
            case Animation::TRACK_FLOAT4: {
                f32 c[4];
                for (u32 j = 0; j < 4; ++j) c[j] = interpolate(v, k, F, track->getMode(), L, j);
                setFloatsAt(h, key, c);
                break;
            }
            case Animation::TRACK_WORD: setUIntAt(h, key, rd32(v.keys + size_t(k) * 8 + 4)); break;
            case Animation::TRACK_STATE: setStateParam(h, rd32(v.keys + size_t(k) * 8 + 4)); break;
            case Animation::TRACK_UV: {
                const u32 mode = track->getMode();
                const f32 ou = interpolate(v, k, F, mode, L, 0), ov = interpolate(v, k, F, mode, L, 1);
                const f32 su = interpolate(v, k, F, mode, L, 2), sv = interpolate(v, k, F, mode, L, 3);
                // The rotation interpolates linearly in every interpolating mode.
                const f32 r = interpolate(v, k, F, mode == 0 ? 0 : (mode == 4 || mode == 3 ? 3 : 1), L, 4);
                f32 rows[16] = {};
                if (r == 0.f) {
                    const f32 plain[8] = {su, 0.f, 0.f, ou, 0.f, sv, 0.f, ov};
                    std::memcpy(rows, plain, sizeof(plain));
                } else {
                    const f32 s = std::sin(r), c = std::cos(r);
                    const f32 turned[8] = {su * c, -sv * s, 0.f, 0.5f * s - 0.5f * c + 0.5f + ou,
                                           su * s, sv * c,  0.f, 0.5f - 0.5f * (c + s) + ov};
                    std::memcpy(rows, turned, sizeof(turned));
                }
                setFloatRowsAt(h, key, rows);
                break;
            }
            default: break;
            }
        }
        // Advance; a zero length holds frame 0.
        f32 next = F + mAnimationSpeed * deltaFrames;
        if (!(L > 0.f)) {
            next = 0.f;
        } else if (next >= L || next < 0.f) {
            if (clip->isLoop()) {
                // Subtract (or add) whole lengths; rounding may land on L.
                next -= L * std::floor(next / L);
                if (!(next < L) || next < 0.f) next = 0.f;
            } else {
                next = next < 0.f ? 0.f : L;
            }
        }
        slot.mFrame = next == next ? next : 0.f;
    }
}

} // namespace nDraw
