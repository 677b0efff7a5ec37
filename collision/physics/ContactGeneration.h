#pragma once
// Contact generation: the shape-pair generators, the stage manifold of a
// body and the face contacts of the stage.
//
// Every generator tests one shape of body A against one shape of body B and
// returns the single deepest contact: the point on A with the separation in
// its fourth lane, the point on B, and the unit normal pointing from B
// towards A, so that separation = normal . (pointA - pointB) (negative for
// a penetration). The callers fill the shape ids.

#include "collision/physics/ContactManifold.h"

#include <bit>

class ZtGeometry;
namespace nCollisionRecord {
class SbcInfo;
}

namespace nPhysics {

// Separation of an empty stage manifold slot.
constexpr f32 kEmptySlot = 10000.f;
// Separation a phantom test starts from.
constexpr f32 kPhantomEmpty = 1000.f;

// The two 16-bit shape ids travel in the fourth lane of pointB, the
// direction code of a stage contact in the fourth lane of the normal.
inline void setContactIds(ContactPoint& c, u32 idA, u32 idB) {
    c.pointB.w = std::bit_cast<f32>((idA & 0xFFFFu) | (idB & 0xFFFFu) << 16);
}
inline u32 contactIdA(const ContactPoint& c) { return std::bit_cast<u32>(c.pointB.w) & 0xFFFFu; }
inline u32 contactIdB(const ContactPoint& c) { return std::bit_cast<u32>(c.pointB.w) >> 16; }
inline f32 contactSeparation(const ContactPoint& c) { return c.pointA.w; }

using ShapeTestFn = bool (*)(const ShapeRecord& a, const ShapeRecord& b, ContactPoint* out);
// Indexed kindA * 7 + kindB; empty slots are null.
extern const ShapeTestFn kShapeTests[SHAPE_KIND_COUNT * SHAPE_KIND_COUNT];

// Runs the generator of the pair's kinds; false for an empty slot or when
// the generator reports no contact.
bool testShapes(const ShapeRecord& a, const ShapeRecord& b, ContactPoint* out);
// The swept form: the shapes are tested where they are and where they were
// a step ago (offset by their bodies' negated displacements); the deeper
// result is kept.
bool testShapesSwept(const ShapeRecord& a, const Vec4& displacementA, const ShapeRecord& b, const Vec4& displacementB,
                     ContactPoint* out);
// Every corner of either box that reaches into the other along the pair's
// contact normal (at most 16): the narrow phase completes a box pair's
// manifold with them, so that a box put down on another stands on its
// face from the first step instead of a single point.
u32 boxPairCorners(const ShapeRecord& a, const ShapeRecord& b, const Vec4& normal, ContactPoint* out);
// The same for a box against a stage triangle: its corners below the face
// plane that lie over the face (at most 8).
u32 boxFaceCorners(const ShapeRecord& box, const ShapeRecord& triangle, ContactPoint* out);
// Minkowski portal refinement over the two shapes' support functions.
bool testConvex(const ShapeRecord& a, const ShapeRecord& b, ContactPoint* out);

// Direction code of a normal by its largest component: 1 +x, 2 -x, 3 +y,
// 4 -y, 5 +z, 6 -z (ties prefer y to x and z to y).
u32 directionCode(const Vec4& normal);
// Puts a contact into a body's four stage slots: the first free slot (its
// separation above 0), else in place of the shallowest slot when the new
// contact is deeper. Returns the direction code.
u32 insertStageContact(ContactPoint* slots, const ContactPoint& contact, u32 shapeId, u32 stageId);

// One face of the stage met by a body: a static triangle (world corners,
// face normal and the triangle's flag word: bit r admits region r, bit 28
// makes it one-sided) or a shape on a face of a moving collision object
// (geometry kinds 5 sphere, 6 capsule, 8 oriented box, 9 cylinder, placed
// by `matrix` when one is given).
struct StageFace {
    enum : u32 {
        TRIANGLE_ONE_SIDED = 0x10000000u,
        // Bits 1-6: contacts admitted in edge or vertex region r. A static
        // mesh's triangle record stores no flag word, so its faces admit
        // every region and have two sides.
        TRIANGLE_ALL_REGIONS = 0x7Eu,
    };

    const nCollisionRecord::SbcInfo* hit = nullptr; // handed to the material callback
    const ZtGeometry* shape = nullptr;
    const ZtMatrix* matrix = nullptr;
    bool triangle = false;
    Vec4 a, b, c, normal;
    u32 flags = 0;

    // The face a hit record names: its world triangle and flag word for a
    // static part; a hit with no part gives an empty face.
    static StageFace fromHit(const nCollisionRecord::SbcInfo& hit);
};

// The shape record of a face shape placed by its matrix, or false for a
// kind that makes no contact (axis-aligned boxes and everything else).
bool faceShapeRecord(const ZtGeometry& shape, const ZtMatrix* matrix, ShapeRecord* out);

} // namespace nPhysics
