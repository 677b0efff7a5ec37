#pragma once
// The scene's two primitive meshes (a lit double pyramid and a plain
// pyramid, 24 vertices each) laid out for the shader system's primitive
// shader.
//
// The shader system names the primitive shader's vertex inputs (a semantic
// name and an element record each) through sInputSource; without it no mesh
// is made. For the lit mesh every input is filled by its semantic:
// "Position" the position, "Normal" the same unit vector, "Color"
// (c, c, c, 1) with c = 0.5 x max(0, y), "Tangent" a unit vector
// perpendicular to the normal, "TexCoord" and "UV_<n>" a spherical
// coordinate (u = azimuth about z / 2 pi + 0.5, a triangle's u values within
// half a turn of each other; v = polar angle / pi). The plain mesh fills only
// "Position". Other inputs are zero.

#include "framework/ZtVector.h"
#include "render/object/nDrawGeometry.h"

namespace nScenePrimitive {

struct ShaderInput {
    const char* mpSemantic;
    nDraw::InputElement mElement;
};

// The vertex inputs of the primitive shader for `mode`; the count, 0 when
// there is no such shader.
using InputSource = u32 (*)(u32 mode, const ShaderInput** out);
extern InputSource sInputSource;

struct Mesh {
    nDraw::VertexBuffer* mpVertices;
    nDraw::InputLayout* mpLayout;
    u32 mVertexNum;
};

// The four source floats of input `semantic` for vertex `index` of a mesh
// (positions of 24 vertices, three per triangle).
void attribute(bool lit, const ZtVector3* positions, u32 index, const char* semantic, f32 out[4]);
// Fills 24 vertices of the layout's stride at `vertices`.
void fillVertices(bool lit, const ZtVector3* positions, const ShaderInput* inputs, u32 count, u32 stride,
                  u8* vertices);
// Builds the mesh from the inputs; null when they are refused or the
// buffer cannot be made.
Mesh* build(bool lit, const ZtVector3* positions, const ShaderInput* inputs, u32 count);
void release(Mesh* mesh);

} // namespace nScenePrimitive
