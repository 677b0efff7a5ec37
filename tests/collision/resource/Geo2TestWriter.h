#pragma once
// Test-side writer of "geo2" files: the magic word, the version word, then
// the property document of a resource built from a small table of shapes.
// The header words are written by hand so that tests can vary them; the
// document comes from the serializer over the objects as built, so a test
// can also write graphs the loader must refuse.

#include "collision/node/rGeometry2Node.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtSerializer.h"
#include "framework/ZtStream.h"
#include "framework/geometry/ZtGeomCapsule.h"
#include "framework/geometry/ZtGeomOBB.h"
#include "framework/geometry/ZtGeomSphere.h"

#include <string>
#include <vector>

namespace geo2test {

constexpr u32 MAGIC = 0x326F6567;
constexpr u32 VERSION = 201032100;

struct Shape {
    u32 kind = ZtGeometry::TYPE_SPHERE; // sphere, capsule or OBB
    f32 x = 0.f;                        // places the shape
    u8 attachMode = 0;
    u8 joint0 = 255;
    u8 joint1 = 255;
    bool scale = true;
    f32 addon = -1.f; // >= 0: a sphere add-on of that radius
};

struct File {
    u32 magic = MAGIC;
    u32 version = VERSION;
    std::vector<Shape> shapes;
    bool sequence = false;
    u8 motionIndex = 0, sequenceIndex = 0, bitIndex = 0;
    f32 arrayAddon = -1.f;
};

inline ZtSphere makeSphere(const ZtVector3& c, f32 r) {
    ZtSphere s;
    s.pos = c;
    s.r = r;
    return s;
}

inline ZtGeomSphere* sphereAddon(f32 r) {
    auto* s = new ZtGeomSphere();
    s->mSphere = makeSphere(ZtVector3(0, 0, 0), r);
    return s;
}

// The array the table describes.
inline rGeometry2::cGeometryArray* buildArray(const File& f) {
    auto* array = new rGeometry2::cGeometryArray();
    for (const Shape& s : f.shapes) {
        if (s.kind == ZtGeometry::TYPE_CAPSULE) {
            ZtGeomCapsule c;
            c.mCapsule = ZtCapsule{ZtVector3(s.x, 0, 0), ZtVector3(s.x, 2, 0), 0.25f};
            array->addGeometry(&c, true);
        } else if (s.kind == ZtGeometry::TYPE_OBB) {
            ZtGeomOBB b;
            b.mOBB.coord = ZtMatrix::identity();
            b.mOBB.coord.setRow(3, ZtVector4(s.x, 1, 0, 1));
            b.mOBB.extent = ZtVector3(1, 2, 3);
            array->addGeometry(&b, true);
        } else {
            ZtGeomSphere sp;
            sp.mSphere = makeSphere(ZtVector3(s.x, 0, 1), 0.5f);
            array->addGeometry(&sp, true);
        }
        auto* node = static_cast<rGeometry2::cGeometry*>(array->getGeometry(array->getGeometryNum() - 1));
        node->mAttachMode = s.attachMode;
        node->mJointNo0 = s.joint0;
        node->mJointNo1 = s.joint1;
        node->Scale = s.scale;
        if (s.addon >= 0.f) node->mpAddonObject = sphereAddon(s.addon);
    }
    array->mFlgEnableSequence = f.sequence;
    array->mMotionListIndex = f.motionIndex;
    array->mSequenceIndex = f.sequenceIndex;
    array->mTargetSequenceBitIndex = f.bitIndex;
    if (f.arrayAddon >= 0.f) array->mpAddonObject = sphereAddon(f.arrayAddon);
    return array;
}

inline std::string header(u32 magic, u32 version) {
    std::string s;
    for (u32 w : {magic, version})
        for (int i = 0; i < 4; ++i) s.push_back(char((w >> (8 * i)) & 0xFF));
    return s;
}

// The document of `root` (saved as an rGeometry2 root whatever its class)
// after the two header words.
inline std::string writeDocument(ZtObject* root, u32 magic = MAGIC, u32 version = VERSION) {
    ZtMemoryStream stream;
    ZtSerializer serializer;
    serializer.saveBinary(&stream, 0, root, ZtSerializer::MODE_DATA, &rGeometry2::DTI);
    return header(magic, version) + std::string(static_cast<const char*>(stream.getBuffer()), stream.getPosition());
}

inline std::string write(const File& f) {
    rGeometry2 r;
    r.mMagic = MAGIC;
    r.mVersion = VERSION;
    r.setGeometryArray(buildArray(f));
    return writeDocument(&r, f.magic, f.version);
}

// A root whose "mpGeometry" may hold an object of any class: the document
// of a file that names something else where the array belongs.
class FakeRoot : public ZtObject {
    ZT_OBJECT(FakeRoot)

public:
    u32 mMagic = MAGIC;
    u32 mVersion = VERSION;
    ZtObject* mpGeometry = nullptr;
    void registerProperties(ZtPropertyList* list) override {
        list->addProperty(ZtProperty::member("mMagic", 0x10006, this, &mMagic));
        list->addProperty(ZtProperty::member("mVersion", 0x10006, this, &mVersion));
        list->addProperty(ZtProperty::member("mpGeometry", 0x10002, this, &mpGeometry));
    }
};

} // namespace geo2test

inline ZtDTIT<geo2test::FakeRoot> geo2test::FakeRoot::DTI("geo2test::FakeRoot", &ZtObject::DTI, sizeof(FakeRoot), 0, 0, 0);
