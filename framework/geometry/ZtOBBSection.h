#pragma once
// Section of an oriented box by a plane.

#include "framework/geometry/ZtGeomRecords.h"

namespace ZtCollision {

// Cuts the box by the plane and writes the outline of the cut to `out` (room
// for six, required): one segment per box face that the plane crosses, the
// faces taken in the order -y, +y, -z, +z, -x, +x of the box frame (axes row1,
// row2, row0 of coord). A face gives the segment between the crossing points
// of the first two of its edges (in a fixed order around the face) that
// cross the plane, measured with a slack of EPSILON; further crossing edges
// of that face are ignored. Edges parallel to the plane do not cross it, so a
// plane along a face gives the segments of the four faces around it; a plane
// through a corner gives segments of zero length on the faces that touch the
// plane only there. Returns the number of segments written, 0 to 6.
u32 sectionOBBPlane(const ZtOBB* box, const ZtPlane* plane, ZtLineSegment* out);

} // namespace ZtCollision
