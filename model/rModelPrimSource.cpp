#include "model/rModelPrimSource.h"

#include "model/rModel.h"

u32 rModelPrimSource::getPrimitiveNum() const { return mpModel != nullptr ? mpModel->mPrimitiveNum : 0; }

u32 rModelPrimSource::getMaterialNum() const { return mpModel != nullptr ? mpModel->mMaterialNum : 0; }

bool rModelPrimSource::getPrimitive(u32 index, cPrim::ModelPart* out) const {
    if (mpModel == nullptr || index >= mpModel->mPrimitiveNum || mpModel->getPrimitives() == nullptr) return false;
    const rModel::Primitive& p = mpModel->getPrimitives()[index];
    out->mWord1 = p.mWord1;
    out->mFlags = p.mFlags;
    out->mOrder = p.mSortOffset;
    out->mStride = p.mStride;
    out->mTopology = p.mTopology;
    out->mVertexOffset = p.mVertexOffset;
    out->mFormat = p.mFormat;
    out->mFirstIndex = p.mFirstIndex;
    out->mIndexNum = p.mIndexNum;
    out->mBaseVertex = p.mBaseVertex;
    return true;
}

nDraw::Material* rModelPrimSource::getMaterial(u32 number) const {
    return mpModel != nullptr ? mpModel->getMaterial(number) : nullptr;
}

nDraw::VertexBuffer* rModelPrimSource::getVertexBuffer() const {
    return mpModel != nullptr ? mpModel->getVertexBuffer() : nullptr;
}

nDraw::IndexBuffer* rModelPrimSource::getIndexBuffer() const {
    return mpModel != nullptr ? mpModel->getIndexBuffer() : nullptr;
}
