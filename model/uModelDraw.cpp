// Drawing of the animated model: the skinning matrices of its joints go
// into the scene's joint-matrix store once a frame and stay bound for the
// model's primitives; the motion-blur pass draws skinned models up to their
// blur distance.
#include "model/rModel.h"
#include "model/uModel.h"
#include "render/draw/cDraw.h"
#include "render/draw/cDrawState.h"
#include "render/object/nDrawBuffer.h"
#include "render/object/nDrawTexture.h"
#include "runtime/sScene.h"

void uModel::writeSkinningBlock(f32* out, const Joint* joints, const ZtMatrix* inverseBind, u32 count) {
    for (u32 j = 0; j < count; ++j, out += 12) {
        const ZtMatrix& w = joints[j].mWmat;
        const ZtMatrix ib = inverseBind != nullptr ? inverseBind[j] : ZtMatrix::identity();
        // P = IB * W with W's fourth column taken as (0, 0, 0, 1); column c
        // of P goes out as four floats (P0c, P1c, P2c, P3c).
        for (u32 c = 0; c < 3; ++c)
            for (u32 r = 0; r < 4; ++r)
                out[c * 4 + r] = ib.m[r][0] * w.m[0][c] + ib.m[r][1] * w.m[1][c] + ib.m[r][2] * w.m[2][c] +
                                 ib.m[r][3] * w.m[3][c];
    }
}

void uModel::draw(cDraw* d) {
    if (d->getState().getPass() == 9) return; // the vertex-texture pass: no vertex textures here
    const bool pushed = d->pushState(false);
    uBaseModel::draw(d);
    if (pushed) d->popState(false);
}

void uModel::drawModel(cDraw* d) {
    uBaseModel::drawModel(d);
    if (mJointNum == 0 || mpJoint == nullptr) return;
    sScene* scene = sScene::get();
    // A palette that could not be lent (-1) is neither written nor bound.
    if (scene == nullptr || mJointBlock == -1 || !sScene::isJointHandleValid(u32(mJointBlock))) return;
    const u32 handle = u32(mJointBlock);
    // The first draw of the frame gets the memory; later draws reuse what
    // it wrote. A store that cannot be locked gives no pointer: no write.
    if (void* out = scene->getJointWritePointer(handle)) {
        const u32 room = sScene::jointHandleCount(handle) * sScene::JOINTS_PER_BLOCK;
        const u32 count = mJointNum < room ? mJointNum : room;
        writeSkinningBlock(static_cast<f32*>(out), mpJoint,
                           mpModel != nullptr && mpModel->mJointNum == mJointNum ? mpModel->getInverseBindMatrices()
                                                                                 : nullptr,
                           count);
        if (mDrawState > 0) --mDrawState;
    }
    scene->bindJointTexture(d, handle);
}

void uModel::drawPrimitive(cDraw* d, rModel* model, nDraw::Material** slots, const ZtVector4* centre, s32 planeMask,
                           u32) {
    if (mJointNum == 0) return;
    if ((d->getState().mDrawMask & 0x20) != 0) {
        // The motion-blur pass skips models beyond their blur distance.
        if (viewDepthOf(getViewMatrixOf(d), *centre) > mMotionBlurDist) return;
    }
    drawPrimitiveList(d, model, slots, centre, planeMask);
}

namespace {

// Four 32-bit float channels (the engine's format 1).
constexpr u32 kVertexTextureFormat = 1;

// A texture without a device texture is given up at once.
nDraw::Texture* keepIfMade(nDraw::Texture* t) {
    if (t != nullptr && t->getTexture2D() == nullptr) {
        t->release();
        return nullptr;
    }
    return t;
}

} // namespace

void uModel::releaseVertexTextures() {
    for (nDraw::Texture*& t : mpVertexTex) {
        if (t != nullptr) t->release();
        t = nullptr;
    }
}

void uModel::createVertexTextures() {
    releaseVertexTextures();
    const u32 w = mpModel != nullptr ? mpModel->getVertexTextureWidth() : 0;
    const u32 h = mpModel != nullptr ? mpModel->getVertexTextureHeight() : 0;
    if (w == 0 || h == 0) return;
    for (u32 i : {0u, 1u, 3u, 2u})
        mpVertexTex[i] = keepIfMade(new nDraw::Texture(w, h, 1, 1, kVertexTextureFormat,
                                                       nDraw::Buffer::USAGE_RENDER_TARGET, 0, nullptr, nullptr, 0));
    mpVertexTex[4] = keepIfMade(nDraw::Texture::createNamed("uModel", "tt1", w, h, 1, 1, kVertexTextureFormat,
                                                            nDraw::Buffer::USAGE_RENDER_TARGET, 0));
}
