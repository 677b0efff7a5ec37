#include "collision/physics/units/rRigidBody.h"

#include "framework/ZtStream.h"

#include <cstring>

ZT_DEFINE_CLASS(rRigidBody, cResource, 0, 0);

rRigidBody::rRigidBody() { mAttr.store(ATTR, std::memory_order_relaxed); }

rRigidBody::~rRigidBody() { unload(); }

const char* rRigidBody::getExtension() { return "rbd"; }

void rRigidBody::unload() {
    mHeader = Header{};
    mData.clear();
    mData.shrink_to_fit();
    mFirstShape.clear();
    mFirstGeometry.clear();
    mpData = nullptr;
    mpBodies = nullptr;
}

rRigidBody::Shape* rRigidBody::shapesBase() const {
    return reinterpret_cast<Shape*>(mpData + size_t(getBodyCount()) * BODY_WORDS);
}

u32* rRigidBody::geometryBase() const {
    return mpData + size_t(getBodyCount()) * BODY_WORDS + size_t(mHeader.mShapeNum) * SHAPE_WORDS;
}

const rRigidBody::Shape* rRigidBody::getShapes(u32 body) const {
    if (!mpData || body >= mFirstShape.size()) return nullptr;
    return shapesBase() + mFirstShape[body];
}

const f32* rRigidBody::getGeometry(u32 shape, u32* words) const {
    if (!mpData || shape + 1 >= mFirstGeometry.size()) {
        if (words) *words = 0;
        return nullptr;
    }
    if (words) *words = mFirstGeometry[shape + 1] - mFirstGeometry[shape];
    return reinterpret_cast<const f32*>(geometryBase() + mFirstGeometry[shape]);
}

u32 rRigidBody::geometryWords(u16 kind, const u32* words, u64 available) {
    switch (kind) {
        case KIND_SPHERE: return 4;
        case KIND_CAPSULE:
        case KIND_CYLINDER: return 7;
        case KIND_BOX: return 15;
        case KIND_NAMED: {
            // Three words, then a zero-terminated string padded to whole
            // words; the terminator must lie within the geometry words.
            if (available < 4) return 0;
            const u8* text = reinterpret_cast<const u8*>(words + 3);
            const u64 bytes = (available - 3) * 4;
            u64 length = 0;
            while (length < bytes && text[length] != 0) ++length;
            if (length == bytes) return 0;
            return u32(3 + (length + 1 + 3) / 4);
        }
        default: return 0xFFFFFFFFu; // no words
    }
}

bool rRigidBody::load(ZtStream* stream) {
    unload();
    if (!stream) return false;
    const u32 size = stream->getSize();
    if (size == 0) return false;
    Header h;
    if (size < HEADER_SIZE || stream->read(&h, HEADER_SIZE) != HEADER_SIZE) return false;
    mHeader = h;
    if (h.mMagic != MAGIC || h.mTag != TAG) return false;
    const u64 n = h.mCountWord >> 8;
    // The announced block, measured in 64 bits, must be in the stream.
    const u64 words = n * BODY_WORDS + u64(h.mShapeNum) * SHAPE_WORDS + h.mGeometryNum;
    const u64 position = stream->getPosition();
    if (words * 4 > u64(size) - (position < size ? position : size)) {
        mHeader = Header{};
        return false;
    }
    mData.assign(size_t(words) + 1, 0u);
    if (words && stream->read(mData.data(), u32(words * 4)) != u32(words * 4)) {
        unload();
        return false;
    }
    mpData = mData.data();
    mpBodies = reinterpret_cast<Body*>(mpData);
    // The running shape and geometry indices stay within S and G and end
    // exactly there.
    mFirstShape.resize(size_t(n));
    mFirstGeometry.assign(size_t(h.mShapeNum) + 1, 0u);
    u64 s = 0, g = 0;
    const Shape* shapes = shapesBase();
    const u32* geometry = geometryBase();
    for (u64 b = 0; b < n; ++b) {
        mFirstShape[size_t(b)] = u32(s);
        const u64 count = mpBodies[b].mShapeNum;
        if (s + count > h.mShapeNum) {
            unload();
            return false;
        }
        for (u64 k = s; k < s + count; ++k) {
            mFirstGeometry[size_t(k)] = u32(g);
            u32 w = geometryWords(shapes[k].mKind, geometry + g, h.mGeometryNum - g);
            if (w == 0) {
                unload();
                return false;
            }
            if (w == 0xFFFFFFFFu) w = 0;
            if (g + w > h.mGeometryNum) {
                unload();
                return false;
            }
            g += w;
        }
        s += count;
    }
    for (u64 k = s; k <= h.mShapeNum; ++k) mFirstGeometry[size_t(k)] = u32(g);
    if (s != h.mShapeNum || g != h.mGeometryNum) {
        unload();
        return false;
    }
    return true;
}

bool rRigidBody::save(ZtStream* stream) {
    if (!stream || !stream->isWritable()) return false;
    if (stream->write(&mHeader, HEADER_SIZE) != HEADER_SIZE) return false;
    if (!mpData) return true;
    const u64 n = getBodyCount();
    const u64 words = n * BODY_WORDS + u64(mHeader.mShapeNum) * SHAPE_WORDS + mHeader.mGeometryNum;
    std::vector<u32> copy(mpData, mpData + words);
    // The address fields are written as 0.
    for (u64 b = 0; b < n; ++b) copy[size_t(b * BODY_WORDS + offsetof(Body, mShapes) / 4)] = 0;
    for (u64 k = 0; k < mHeader.mShapeNum; ++k) copy[size_t(n * BODY_WORDS + k * SHAPE_WORDS + 1)] = 0;
    const u32 bytes = u32(words * 4);
    return bytes == 0 || stream->write(copy.data(), bytes) == bytes;
}
