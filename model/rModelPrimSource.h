#pragma once
// A model resource as the primitive batch draws its parts: interface
// elements, particle model generators and 2D effects hand one of these to
// cPrim::setModel and draw single primitives of the model through it.

#include "render/prim/cPrim.h"

class rModel;

class rModelPrimSource final : public cPrim::ModelSource {
public:
    explicit rModelPrimSource(const rModel* model = nullptr) : mpModel(model) {}
    void setModel(const rModel* model) { mpModel = model; }
    const rModel* getModel() const { return mpModel; }

    u32 getPrimitiveNum() const override;
    // The model's material count; a number below it without a bound
    // material draws with the default one.
    u32 getMaterialNum() const override;
    bool getPrimitive(u32 index, cPrim::ModelPart* out) const override;
    nDraw::Material* getMaterial(u32 number) const override;
    nDraw::VertexBuffer* getVertexBuffer() const override;
    nDraw::IndexBuffer* getIndexBuffer() const override;

private:
    const rModel* mpModel;
};
