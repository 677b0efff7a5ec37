// The render layer's side of the scene system: device textures behind the
// scene's texture handles, the scene units' fields its sort key reads, the
// draw-time queries, the frame's scene-wide constants and the joint-texture
// binding. Filled once when the program starts.

#include "framework/ZtDTI.h"
#include "render/device/sRender.h"
#include "render/draw/cDraw.h"
#include "render/grass/uGrassWind.h"
#include "render/light/uLight.h"
#include "render/object/nDrawTexture.h"
#include "render/scene/nScenePrimitive.h"
#include "render/scene/sSceneQuery.h"
#include "runtime/sCamera.h"
#include "runtime/sResource.h"
#include "runtime/sScene.h"

#include <cstring>

namespace {

// ---- Device textures ----

void* createTexture(u32 width, u32 height, u32 format, u32 usage, bool cube) {
    const u32 misc = cube ? nDraw::Texture::MISC_CUBE : 0;
    (void)usage; // the device chooses the pool of a static texture itself
    // A cube is six slices, one per face.
    auto* texture = new nDraw::Texture(width, height, 1, cube ? 6 : 1, format, nDraw::Buffer::USAGE_STATIC, misc,
                                       nullptr, nullptr, 0);
    if (texture != nullptr && texture->mpHandle == nullptr) {
        texture->release();
        return nullptr;
    }
    return texture;
}

void* lockTexture(void* handle, u32 face, u32 rows, bool write, u32* pitch) {
    auto* texture = static_cast<nDraw::Texture*>(handle);
    const u32 index = face * texture->getLevelCount();
    const u32 height = texture->getHeight();
    const plat::Rect rect{0, 0, s32(texture->getWidth()), s32(rows < height ? rows : height)};
    const nDraw::Texture::LockInfo info = texture->lock(index, 0, write && rows < height ? &rect : nullptr);
    *pitch = info.mRowPitch;
    return info.mpData;
}

void unlockTexture(void* handle, u32 face) {
    auto* texture = static_cast<nDraw::Texture*>(handle);
    texture->unlock(face * texture->getLevelCount());
}

void releaseTexture(void* handle) { static_cast<nDraw::Texture*>(handle)->release(); }

void addTextureRef(void* handle) { static_cast<nDraw::Texture*>(handle)->addRef(); }

cResource* loadTexture(const char* path) {
    sResource* manager = sResource::get();
    ZtDTI* type = ZtDTI::findByName("rTexture");
    // A missing file leaves the texture missing (the scene then generates
    // nothing); it must not end the program.
    if (manager == nullptr || type == nullptr || !manager->isAvailable(type, path)) return nullptr;
    return manager->getResource(type, path, sResource::LOAD_NOW);
}

void* resourceTexture(cResource* file) {
    return sCamera::sRenderLink.getDeviceTexture != nullptr ? sCamera::sRenderLink.getDeviceTexture(file) : nullptr;
}

// ---- Primitive meshes ----

void* createPrimitive(u32 mode, const ZtVector3* positions, u32 count, bool lit) {
    const nScenePrimitive::ShaderInput* inputs = nullptr;
    const u32 n = nScenePrimitive::sInputSource != nullptr ? nScenePrimitive::sInputSource(mode, &inputs) : 0;
    if (count != 24) return nullptr;
    return nScenePrimitive::build(lit, positions, inputs, n);
}

void releasePrimitive(void* mesh) { nScenePrimitive::release(static_cast<nScenePrimitive::Mesh*>(mesh)); }

// ---- Draw list ----

void bindEntry(cDraw* list, u32 entryKey, uintptr_t value) {
    const u32 entry = entryKey & 0xFFF;
    if (entryKey == 0 || entry >= list->mShaderObjectNum || list->getSlots()[entry].mValue == value) return;
    list->setSlotLogged(entry, value, entry);
}

void bindJointTexture(cDraw* list, const sScene::JointBinding& b) {
    if (list == nullptr) return;
    const nSceneQuery::Keys& keys = nSceneQuery::keys();
    // Both textures stay alive until the frame that draws with them is done.
    nDraw::stamp(static_cast<nDraw::Texture*>(b.mpCurrent));
    nDraw::stamp(static_cast<nDraw::Texture*>(b.mpPrevious));
    bindEntry(list, keys.mJointTextureEntry, reinterpret_cast<uintptr_t>(b.mpCurrent));
    bindEntry(list, keys.mPrevJointTextureEntry, reinterpret_cast<uintptr_t>(b.mpPrevious));
    const u32 object = sScene::JOINT_BLOCK_OBJECT;
    if (object < list->mShaderObjectNum && list->mpDefaultSlot != nullptr) {
        if (f32* block = reinterpret_cast<f32*>(list->newBlock(object, nullptr, 4))) {
            block[0] = b.mPosition[0];
            block[1] = b.mPosition[1];
            block[2] = b.mPosition[2];
        }
    }
    for (u32 i = 0; i < 3; ++i) {
        if (b.mPalette[i] != 0) bindEntry(list, keys.mPaletteEntry[i], b.mPalette[i]);
    }
}

// The frame's scene-wide constants and textures.
void drawScene(sScene* scene, cDraw* list) {
    if (scene == nullptr || list == nullptr || list->mpDefaultSlot == nullptr) return;
    const nSceneQuery::Keys& keys = nSceneQuery::keys();
    auto defaults = [list](u32 object) { return reinterpret_cast<const void*>(list->mpDefaultSlot[object].mValue); };
    if (nSceneQuery::BLOCK_TEST < list->mShaderObjectNum) {
        if (f32* block = reinterpret_cast<f32*>(list->newBlock(nSceneQuery::BLOCK_TEST, defaults(nSceneQuery::BLOCK_TEST), 12))) {
            std::memcpy(block + 0, &scene->mTestParam, 16);
            block[4] = scene->mTestDirection.x;
            block[5] = scene->mTestDirection.y;
            block[6] = scene->mTestDirection.z;
            block[7] = scene->mTestType;
            std::memcpy(block + 8, &scene->mTestColor, 16);
        }
    }
    void* test = scene->mpTestTexture != nullptr ? resourceTexture(scene->mpTestTexture) : nullptr;
    nDraw::stamp(static_cast<nDraw::Texture*>(test));
    bindEntry(list, keys.mTestTextureEntry, reinterpret_cast<uintptr_t>(test));
    if (nSceneQuery::BLOCK_SCENE < list->mShaderObjectNum) {
        if (u32* block = list->newBlock(nSceneQuery::BLOCK_SCENE, defaults(nSceneQuery::BLOCK_SCENE), 1))
            block[0] = 0xFFFFFFFFu;
    }
    bindEntry(list, keys.mEnvironmentEntry,
              reinterpret_cast<uintptr_t>(scene->getSystemTexture(sScene::TEXTURE_DEFAULT_CUBE)));
    const sRender* render = sRender::get();
    const u32 set = render != nullptr && render->isSrgbEnabled() ? 0 : 1;
    list->setStateEntry(keys.mSamplerSetEntry, keys.mSamplerSetValue[set]);
}

// ---- Unit fields ----

u32 lightFlags(cUnit* unit) { return static_cast<uLight*>(unit)->mLightFlags; }
u32 lightOrder(cUnit* unit) { return static_cast<uLight*>(unit)->mSecondaryOrder; }
u32 windPriority(cUnit* unit) { return static_cast<uGrassWind*>(unit)->mPriority; }

// ---- Frame hooks ----

void frameBegin() {
    if (sScene* scene = sScene::get()) scene->clearJointWriteMarks();
}
void indexChanged() {
    if (sScene* scene = sScene::get()) scene->mapJointTexture();
}
void frameEnd() {
    if (sScene* scene = sScene::get()) scene->unmapJointTexture();
}
void frameDraw(cDraw* list) {
    if (sScene* scene = sScene::get()) scene->draw(list);
}
void cameraToneMap(cDraw* list) {
    if (sScene* scene = sScene::get()) nSceneQuery::selectToneMap(scene, list);
}
void cameraSceneUnit(cDraw* list, u32 mask) {
    if (sScene* scene = sScene::get()) scene->selectSceneUnit(list, mask);
}

struct Installer {
    Installer() { nSceneQuery::installLinks(); }
};
const Installer sInstaller;

} // namespace

void nSceneQuery::installLinks() {
    sScene::DeviceLink& device = sScene::sDeviceLink;
    device.createTexture = &createTexture;
    device.lockTexture = &lockTexture;
    device.unlockTexture = &unlockTexture;
    device.releaseTexture = &releaseTexture;
    device.loadTexture = &loadTexture;
    device.getResourceTexture = &resourceTexture;
    device.addTextureRef = &addTextureRef;
    device.createPrimitive = &createPrimitive;
    device.releasePrimitive = &releasePrimitive;
    device.bindJointTexture = &bindJointTexture;
    device.draw = &drawScene;

    sScene::UnitLink& units = sScene::sUnitLink;
    units.getLightFlags = &lightFlags;
    units.getLightOrder = &lightOrder;
    units.getWindPriority = &windPriority;

    sScene::QueryLink& queries = sScene::sQueryLink;
    queries.setupLights = &nSceneQuery::setupLights;
    queries.collectLights = &nSceneQuery::collectLights;
    queries.setupAmbient = &nSceneQuery::setupAmbient;
    queries.selectSceneUnit = &nSceneQuery::selectSceneUnit;
    queries.setByteParam = &nSceneQuery::setByteParam;

    sRender::SceneLink& frame = sRender::sSceneLink;
    frame.frameBegin = &frameBegin;
    frame.indexChanged = &indexChanged;
    frame.frameEnd = &frameEnd;
    frame.draw = &frameDraw;

    sCamera::SceneLink& camera = sCamera::sSceneLink;
    camera.selectToneMap = &cameraToneMap;
    camera.selectSceneUnit = &cameraSceneUnit;
}
