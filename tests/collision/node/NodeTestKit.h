#pragma once
// Shared pieces of the collision node tests: a model view with settable
// rotation, scale, position and joints, little-endian byte builders and
// memory-stream round trips.

#include "collision/node/cAttachModel.h"
#include "collision/node/cGeometry.h"
#include "framework/ZtStream.h"
#include "framework/ZtStreamReader.h"
#include "framework/ZtStreamWriter.h"

#include <bit>
#include <cstring>
#include <map>
#include <string>

namespace nodetest {

struct FakeModel : nCollision::cAttachModel {
    ZtVector4 quat{0, 0, 0, 1};
    ZtVector4 scale{1, 1, 1, 0};
    ZtVector3 pos;
    std::map<u32, ZtMatrix> joints;
    mutable u32 largestAsked = 0;

    ZtVector4 getAttachQuat() const override { return quat; }
    ZtVector4 getAttachScale() const override { return scale; }
    ZtVector3 getAttachWorldPos() const override { return pos; }
    const ZtMatrix* getAttachJointMatrix(u32 number) const override {
        if (number > largestAsked) largestAsked = number;
        auto it = joints.find(number);
        return it != joints.end() ? &it->second : nullptr;
    }
};

// Little-endian byte building.
struct Bytes {
    std::string s;
    Bytes& u8(u32 v) {
        s.push_back(char(v & 0xFF));
        return *this;
    }
    Bytes& u32v(u32 v) {
        for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
        return *this;
    }
    Bytes& f32v(f32 v) { return u32v(std::bit_cast<u32>(v)); }
    Bytes& raw(const std::string& b) {
        s += b;
        return *this;
    }
};

// Runs obj.write into a memory stream and returns the bytes.
template <class T>
std::string writeRecord(T& obj, bool* ok = nullptr) {
    ZtMemoryStream stream;
    bool result;
    {
        ZtStreamWriter writer(&stream, 4096, 4096);
        result = obj.write(writer, stream);
        writer.flush();
    }
    if (ok != nullptr) *ok = result;
    return std::string(static_cast<const char*>(stream.getBuffer()), stream.getPosition());
}

// Runs obj.read over `bytes`.
template <class T>
bool readRecord(T& obj, const std::string& bytes) {
    std::string copy = bytes;
    ZtMemoryStream stream(copy.empty() ? nullptr : copy.data(), u32(copy.size()), ZtMemoryStream::MODE_READ);
    ZtStreamReader reader(&stream, 20480);
    return obj.read(reader, stream);
}

inline ZtMatrix makeMatrix(f32 yaw, f32 pitch, const ZtVector3& t) {
    ZtMatrix m;
    m.setEulerXYZ(ZtVector3(pitch, yaw, 0.3f * yaw), t);
    return m;
}

inline ZtVector3 mulPoint(const ZtVector3& p, const ZtMatrix& m) {
    const ZtVector4 r = m.transform(ZtVector4(p.x, p.y, p.z, 1.f));
    return {r.x, r.y, r.z};
}

} // namespace nodetest
