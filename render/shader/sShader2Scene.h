#pragma once
// What the scene system takes from the shader system: the primitive
// shader's vertex inputs (for the scene's primitive meshes), the named
// texture parameters of the effect, and the shader handles of the scene's
// draw-time selection (nSceneQuery::Keys).
//
// The primitive shader's vertex inputs are the elements of the effect's
// input layout "ILPrimitive", each named by its semantic ("Position",
// "Normal", "Color", "Tangent", "TexCoord", "UV_<n>"); every mode uses the
// same layout. Texture parameters are the named declarations (kind 1) in
// object order. The keys are the handles of the objects named in the
// table of sShader2Scene.cpp; a name the effect lacks leaves its key 0, so
// that entry is left alone at draw time.

#include "framework/ZtTypes.h"
#include "runtime/sScene.h"

class sShader2;

namespace nScenePrimitive {
struct ShaderInput;
}

namespace nShaderScene {

// Name of the input layout of the primitive shader.
constexpr const char* PRIMITIVE_LAYOUT = "ILPrimitive";

// The primitive shader's inputs of the running shader system; 0 without a
// system, without the layout or with a refused layout. The list stays valid
// until the next call or the end of the shader system.
u32 primitiveInputs(u32 mode, const nScenePrimitive::ShaderInput** out);
// Fills `infos` with the named kind-1 objects of the running shader
// system, at most `capacity`; the count.
u32 collectTextureParameters(sScene::TextureInfo* infos, u32 capacity);
// Sets every scene key from `shader`'s effect (all 0 for null).
void fillKeys(const sShader2* shader);

} // namespace nShaderScene
