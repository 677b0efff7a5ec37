#include "render/unit/rOccluder.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtStream.h"

#include <cstring>
#include <new>
#include <vector>

ZT_DEFINE_CLASS(rOccluder, cResource, 0, 0);
ZT_DEFINE_CLASS(rOccluder::cQuad, ZtObject, 0, 0);

namespace {

constexpr f32 FLT_EPS = 1.1920929e-7f;

u32 readU32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}

} // namespace

rOccluder::cQuad::cQuad() {
    mQuad[0] = {100.f, 100.f, 0.f};
    mQuad[1] = {-100.f, 100.f, 0.f};
    mQuad[2] = {-100.f, -100.f, 0.f};
    mQuad[3] = {100.f, -100.f, 0.f};
}

void rOccluder::cQuad::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    ZtObject::registerProperties(list);
    list->addProperty(P::member("mQuad[0]", P::TYPE_VECTOR3, this, &mQuad[0]));
    list->addProperty(P::member("mQuad[1]", P::TYPE_VECTOR3, this, &mQuad[1]));
    list->addProperty(P::member("mQuad[2]", P::TYPE_VECTOR3, this, &mQuad[2]));
    list->addProperty(P::member("mQuad[3]", P::TYPE_VECTOR3, this, &mQuad[3]));
    list->addProperty(P::event<&cQuad::fit>("fitting", 0xA0000 | P::TYPE_EVENT, this));
    list->addProperty(P::member("mActive", P::TYPE_BOOL, this, &mActive));
}

void rOccluder::cQuad::fit() {
    const ZtVector3& c0 = mQuad[0];
    const ZtVector3 a = {mQuad[1].x - c0.x, mQuad[1].y - c0.y, mQuad[1].z - c0.z};
    const ZtVector3 b = {mQuad[2].x - c0.x, mQuad[2].y - c0.y, mQuad[2].z - c0.z};
    ZtVector3 n = a.cross(b);
    const f32 length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    // Collinear corners give no plane: the quad stays as it is.
    if (!(length >= FLT_EPS)) return;
    n = {n.x / length, n.y / length, n.z / length};
    ZtVector3& c3 = mQuad[3];
    const f32 d = (n.x * c0.x + n.y * c0.y + n.z * c0.z) - (n.x * c3.x + n.y * c3.y + n.z * c3.z);
    c3.x += d * n.x;
    c3.y += d * n.y;
    c3.z += d * n.z;
}

rOccluder::rOccluder() { mAttr.store(18, std::memory_order_relaxed); }

rOccluder::~rOccluder() { delete[] mpOccluder; }

void rOccluder::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    cResource::registerProperties(list);
    list->addProperty(P::member("mOccluderCount", 0x10000 | P::TYPE_U32, this, &mOccluderCount));
}

bool rOccluder::load(ZtStream* stream) {
    if (stream == nullptr) return false;
    u8 header[HEADER_SIZE];
    if (stream->read(header, 8) != 8 || readU32(header) != MAGIC || readU32(header + 4) != VERSION) return false;
    if (stream->read(header + 8, 4) != 4) return false;
    const u32 count = readU32(header + 8);
    // A stream of known size must hold every quad the header promises.
    const u32 size = stream->getSize();
    const u32 at = stream->getPosition();
    if (size != 0 && size >= at && u64(count) * QUAD_SIZE > u64(size - at)) return false;

    // Read into a scratch copy first: a short stream keeps the old quads.
    struct Raw {
        u8 active;
        f32 corner[16];
    };
    std::vector<Raw> raw;
    for (u32 i = 0; i < count; ++i) {
        u8 bytes[QUAD_SIZE];
        if (stream->read(bytes, QUAD_SIZE) != QUAD_SIZE) return false;
        Raw r;
        r.active = bytes[0];
        std::memcpy(r.corner, bytes + 1, 64);
        raw.push_back(r);
    }
    cQuad* quads = new (std::nothrow) cQuad[count == 0 ? 1 : count];
    if (quads == nullptr) return false;
    for (u32 i = 0; i < count; ++i) {
        quads[i].mActive = raw[i].active != 0;
        for (u32 k = 0; k < 4; ++k) {
            quads[i].mQuad[k].x = raw[i].corner[4 * k];
            quads[i].mQuad[k].y = raw[i].corner[4 * k + 1];
            quads[i].mQuad[k].z = raw[i].corner[4 * k + 2];
            quads[i].mQuad[k].w = raw[i].corner[4 * k + 3];
        }
    }
    delete[] mpOccluder;
    mpOccluder = quads;
    mOccluderCount = count;
    return true;
}

bool rOccluder::save(ZtStream* stream) {
    if (stream == nullptr) return false;
    u8 header[HEADER_SIZE];
    const u32 words[3] = {MAGIC, VERSION, mOccluderCount};
    std::memcpy(header, words, sizeof header);
    bool ok = stream->write(header, HEADER_SIZE) == HEADER_SIZE;
    for (u32 i = 0; i < mOccluderCount && ok; ++i) {
        u8 bytes[QUAD_SIZE];
        bytes[0] = mpOccluder[i].mActive ? 1 : 0;
        for (u32 k = 0; k < 4; ++k) {
            const f32 c[4] = {mpOccluder[i].mQuad[k].x, mpOccluder[i].mQuad[k].y, mpOccluder[i].mQuad[k].z,
                              mpOccluder[i].mQuad[k].w};
            std::memcpy(bytes + 1 + 16 * k, c, 16);
        }
        ok = stream->write(bytes, QUAD_SIZE) == QUAD_SIZE;
    }
    return ok;
}
