#include "framework/ZtMemory.h"

#include "framework/ZtAllocator.h"
#include "framework/ZtDTI.h"
#include "framework/ZtNameTable.h"
#include "framework/ZtScalableAllocator.h"
#include "framework/ZtString.h"

#include <initializer_list>

// Grouped by category. "ZtFCurve" is
// entered twice, and "cUUID" under 6 and again under 10: the first entry
// found wins, so cUUID is DEVELOP.
const ZtClassCategory gZtClassCategories[ZT_CLASS_CATEGORY_COUNT] = {
    // 0 DEFAULT
    {"sMain", 0}, {"sApp", 0}, {"sResource::RemoteInfo", 0}, {"ZtAllocator", 0},
    // 1 GLOBAL
    {"ZtPerformance", 1}, {"ZtPerformanceCounter", 1}, {"ZtPerformanceTimer", 1}, {"ZtPreProcessor", 1},
    {"ZtPreProcessor::Include", 1}, {"ZtPropertyObject", 1}, {"ZtRegistry", 1}, {"ZtStream", 1}, {"ZtThread", 1},
    {"ZtFile", 1}, {"ZtFile::FileInfo", 1}, {"cBlendState", 1}, {"cDraw", 1}, {"cArchiveLoader", 1},
    // 3 ARRAY
    {"ZtArray", 3}, {"ZtTree", 3}, {"ZtMap", 3}, {"ZtDtiArray", 3}, {"ZtDtiSelecter", 3}, {"ZtPropertyList", 3},
    // 4 COLLISION
    {"ZtCollision", 4}, {"ZtCollisionUtil", 4}, {"ZtGeometry", 4}, {"ZtCollisionGjk", 4}, {"ZtCollisionMpr", 4},
    {"ZtCollisionEpa", 4}, {"cDynamicBVHCollision", 4}, {"nCollision", 4}, {"nCollisionUtil", 4},
    // 6 DEVELOP
    {"ZtCollada", 6}, {"cUUID", 6}, {"nShaderCollection", 6}, {"nArchiveTest", 6}, {"cReleaseNote", 6},
    {"cPropertySearch", 6}, {"cPropertySearch::ConditionStringEq", 6},
    // 7 UI
    {"ZtUI", 7}, {"ZtCollisionUI", 7}, {"ZtUIGraphics", 7},
    // 10 RESOURCE
    {"cResource", 10}, {"nDraw", 10}, {"cSwingParameters", 10}, {"ZtFCurve", 10}, {"ZtFCurve::Key", 10},
    {"nGraphComponent::Base", 10}, {"cBVHCollision", 10}, {"cGridCollision", 10}, {"ZtFCurve", 10},
    {"cAIResource", 10}, {"cResourceData", 10}, {"nZone", 10}, {"cMetaSetPropertyData", 10}, {"cSbBatchTable", 10},
    {"cSbLocalPrimInfo", 10}, {"cUUID", 10}, {"AHCameraArea", 10}, {"AHCameraElement", 10}, {"AHCameraInfo", 10},
    {"AHCameraSequenceList", 10}, {"AHEffectData", 10}, {"AreaHitShape", 10}, {"cAreaHitShapeData", 10},
    {"cCameraInfo3", 10}, {"cCameraMotionElement", 10}, {"cCameraRailParam", 10}, {"cCameraSetElement", 10},
    {"cGoalPos", 10}, {"cIdAnimDisp", 10}, {"cIdAnimVector3", 10}, {"cIdAnimColor", 10}, {"cIdAnimAlpha", 10},
    {"cIdAnimUV", 10}, {"cIdAnim", 10}, {"cJointExBase", 10}, {"cLinkUnit", 10}, {"cMark", 10}, {"cParam", 10},
    {"cPlActParam", 10}, {"cRoomParam", 10}, {"cScenario", 10}, {"cScenarioArg", 10}, {"cScenarioData", 10},
    {"cScenarioParam", 10}, {"cScrHideArea", 10}, {"cScrHideNo", 10}, {"cScrHideList", 10}, {"cScrHiding", 10},
    {"cSetInfo", 10}, {"cSetInfoSmMiniGame::cSetInfoStep", 10},
    {"cSetInfoSmMiniGame::cSetInfoStep::cMiniDemoSetting", 10}, {"cSMHideArea", 10}, {"cSMHideList", 10},
    {"cSMHideShape", 10}, {"ChangeRhythmData", 10}, {"CommonEffectParam", 10}, {"EX_ATTACK_STRUCT", 10},
    {"EX_CATCH_STRUCT", 10}, {"HitInfo", 10}, {"MllData", 10}, {"nZone::ShapeInfoBase", 10},
    {"PL_WEP_INFO_STRUCT", 10}, {"QFPSElement", 10}, {"rLayout::SetInfo", 10}, {"SoundMarkerData", 10},
    {"SoundPositionData", 10}, {"uMovie", 10}, {"cIdKeyItem", 10}, {"rPad::PadDataInfo", 10},
    // 11 SYSTEM
    {"cSystem", 11}, {"cPrimObj", 11}, {"cShadowPriorityState", 11}, {"sCollision", 11}, {"cWind", 11},
    {"cZoneLayout", 11}, {"sApp::Item", 11}, {"System::GROUND_CONTACT_INFO", 11}, {"cGameInfo", 11},
    {"cSystemInfo", 11}, {"SCE_AH_LIST", 11}, {"cStartPos", 11}, {"cSMHiding", 11}, {"cSMHiding::cAreaInfo", 11},
    {"cSMHiding::cAreaHitInfo", 11}, {"cSubMixerPair", 11}, {"cStartInfo", 11}, {"StartInfo", 11},
    {"NetworkCommunity", 11}, {"NetworkMultipleUdp", 11}, {"NetworkMultipleUdpLive", 11},
    {"NetworkMultipleUdpSteam", 11}, {"NetworkMultipleUdpNP", 11}, {"NetworkRanking", 11}, {"NetworkSession", 11},
    {"NetworkSessionManager", 11}, {"nDraw::ExternalRegion", 11}, {"nDraw::RenderTargetView", 11},
    {"rSoundSubMixer::Fader", 11}, {"cWkDemo", 11}, {"sShader2", 11},
    // 12 UNIT
    {"cUnit", 12}, {"nPrim::PrimVertex", 12}, {"cSwing", 12}, {"cInstancing", 12}, {"cInstancingCulling", 12},
    {"cInstancingDirect", 12}, {"cInstancingDynamic", 12}, {"cInstancingFromNulls", 12},
    {"cInstancingFromMatrices", 12}, {"cSCGPlusInstancing", 12}, {"uSynchroPointLight", 12},
    {"uSynchroSpotLight", 12}, {"uSynchroLightShaft", 12}, {"uSynchroModel", 12}, {"uSynchroGrassWindPoint", 12},
    {"uSynchroGrassWindDirection", 12}, {"uSynchroGrassWindLine", 12}, {"uSynchroAdhesion", 12},
    {"cZoneListener", 12}, {"cZoneContents", 12}, {"cSimWaterDraw", 12}, {"AH_CREATE_INFO", 12},
    {"jqMath::Swing", 12}, {"cAction", 12}, {"cActionManager", 12}, {"cActionButton", 12}, {"cAnimParamBase", 12},
    {"cAreaHit", 12}, {"cVyrAICopiableParameter", 12}, {"cCameraInfo", 12}, {"cCameraMotionSdlMgr", 12},
    {"cCnsOffsetMgr", 12}, {"cCnsShakeMgr", 12}, {"cDropItem", 12}, {"cEmParam", 12}, {"cEm4400AreaParam", 12},
    {"cEvMot", 12}, {"cFSMOrder", 12}, {"cFSMRelate", 12}, {"cFSMRelateChip", 12}, {"cFSMTaskCtrl", 12},
    {"cFxMgr", 12}, {"cGoalData", 12}, {"cHit", 12}, {"cHit::HitNode", 12}, {"cHit::HitNode::ContactInfo", 12},
    {"cHit::HitGeom", 12}, {"cHit::Sight", 12}, {"cIdParts", 12}, {"cInterp", 12}, {"cItem", 12},
    {"cItemSetInfo", 12}, {"cJointEx", 12}, {"cMotVarSelecter", 12}, {"cNeck", 12}, {"cNetBase", 12}, {"cPad", 12},
    {"cPadEx", 12}, {"cParabola", 12}, {"cPlHelperParam", 12}, {"cPos", 12}, {"cPosAdjust", 12}, {"cPosList", 12},
    {"cSculpPart", 12}, {"cSm5905Part", 12}, {"cSmMiniGameStep", 12}, {"cSmNet", 12}, {"cThinkMgr", 12},
    {"cThinkTrace", 12}, {"cVecSeqInfo", 12}, {"EffectLog", 12}, {"EffectLogMan", 12}, {"FSMPrm", 12},
    {"SceData", 12}, {"nGM::Fl", 12}, {"nGM::FlCol", 12}, {"nGM::FlDest", 12}, {"nGM::FlDist", 12},
    {"nGM::FlEmStatus", 12}, {"nGM::FlStatus", 12}, {"nGM::St", 12}, {"nGM::StDistNear", 12}, {"PlSub::Reset", 12},
    {"PlSub::HelpPos", 12}, {"uPlEmIndividual", 12}, {"uSoundZoneBase::cGroupManager", 12},
    {"uWp1350::cPreLockInfo", 12}, {"uSm4000::CtrlBase", 12}, {"ChaserCameraWk", 12}, {"cInvisible", 12},
    {"cJeepSubActionBeep", 12}, {"cJeepSubActionLight", 12}, {"cSmPlJeepCameraKindParam", 12},
    {"cSmPlJeepCameraModeParam", 12}, {"cSmPlJeepCameraParam", 12}, {"cSmPlJeepCameraSiteParam", 12},
    {"cSmPlJeepParam", 12}, {"cSmPlJeepSteerParam", 12}, {"cSm9036Point", 12}, {"cSmoothHoming", 12},
    {"cSteerParam", 12}, {"cVulcanAngCorrectParam", 12}, {"cVtolParam", 12}, {"cAircraftCtrlNPC", 12},
    {"cBalloonPart", 12}, {"cCameraCtrlAdjust", 12}, {"cFloatingCameraParam", 12}, {"cPlAIParam", 12},
    {"cSteerCameraParam", 12}, {"nEm4400::cMaterialIdx", 12}, {"nEm4400::cEm4400_ParamRatio", 12},
    {"nEm4400::cMaterialCtrl_Em4400", 12}, {"nEmGalbreS0514::cTrainConstParam", 12}, {"cSm9096Camera", 12},
    // 13 AREA
    {"cArea", 13}, {"cDemoBase", 13}, {"cEventSdl", 13},
    // 14 SOUND
    {"rSoundRequest", 14}, {"rSoundCurveSet", 14}, {"rSoundDirectionalSet", 14}, {"rSoundPackage", 14},
    {"rSoundSourceSE", 14}, {"rSoundRandom", 14}, {"rSoundSource", 14}, {"rSoundStreamRequest", 14},
    {"rSoundReverb", 14}, {"rSoundEQ", 14}, {"rSoundSpeakerSetXml", 14}, {"rSoundAttributeSe", 14},
    {"rSoundEngine", 14}, {"rSoundEngineValue", 14}, {"rSoundMotionSe", 14}, {"rSoundSimpleCurve", 14},
    {"rSoundSubMixer", 14}, {"rVyrSoundSequenceSe", 14}, {"rSoundSourceMusic", 14}, {"cSoundStreamTransition", 14},
    {"cSoundLayoutInfo", 14}, {"cSoundEnemyParam", 14}, {"cSoundGunData", 14}, {"cSoundGunDataElement", 14},
    {"cSoundHitData", 14}, {"cSoundRangeParam", 14}, {"cSoundSmOcclusion", 14}, {"cSoundCondition", 14},
    {"cSoundZoneSwitch", 14}, {"cSoundBGMControl", 14}, {"cGlassSequenceSe", 14},
    // 15 PHYSICS
    {"nPhysics", 15}, {"nPhysics::System", 15}, {"RBPARAM", 15},
    // 16 NETWORK
    {"ZtNetObject", 16}, {"cRemoteProcedure", 16}, {"cRemoteCall", 16}, {"nNetwork", 16}, {"cStateMachineBase", 16},
    // 17 AI
    {"nAI", 17}, {"cAIObject", 17}, {"cAIBoid", 17}, {"cAIExtractionConditionList", 17},
    {"cPlAIActionButtonChecker", 17},
    // 18 EFFECT
    {"cParticleManager", 18}, {"uBaseEffect", 18}, {"uEffect2D", 18}, {"uSimpleEffect", 18}, {"uEffectEmitter", 18},
    {"uMultiFilter", 18}, {"FilterBase", 18}, {"LightBase", 18}, {"ToneMapPlug", 18}, {"BloomPlug", 18},
    {"BokehPlug", 18}, {"ImagePlanePlug", 18}, {"ColorCorrectPlug", 18}, {"TVNoisePlug", 18}, {"ColorFogPlug", 18},
    {"ShadowPlug", 18}, {"LanternLightPlug", 18}, {"ScareLightPlug", 18},
    // 19 GUI
    {"nGUI", 19}, {"uGUI", 19}, {"cGUIObject", 19}, {"cGUIInstance", 19}, {"cGUIVariable", 19},
    {"cGUIMessageAnalyzer", 19}, {"cGUIFontFilter", 19},
    // 21 SHADER
    {"rShaderPackage", 21}, {"rShaderCache", 21},
};

void nameMemoryCategories() {
    static constexpr const char* kEngineNames[] = {"RESOURCE", "SYSTEM", "UNIT",    "AREA",    "SOUND", "PHYSICS",
                                                   "NETWORK",  "AI",     "EFFECT",  "GUI", "INSTANCING", "SHADER"};
    u32 index = ZtMemoryCategory::RESOURCE;
    for (const char* name : kEngineNames) ZtAllocator::setCategoryName(index++, name);
    ZtAllocator::setCategoryCount(22);
    ZtAllocator::setCategoryName(ZtMemoryCategory::TEST_UNIT, "TEST_UNIT");
    ZtAllocator::setCategoryCount(23);
}

ZtNameTable* createClassNameTable() {
    ZtNameTable* table = new ZtNameTable(ZT_CLASS_TABLE_CAPACITY);
    if (table == nullptr) return nullptr;
    for (const ZtClassCategory& entry : gZtClassCategories) table->add(entry.name, entry.category);
    return table;
}

namespace {

// Attribute bits of the heaps: locked while several threads run.
constexpr u32 kHeapAttr = 0x0006;

ZtAllocator* makeHeap(const char* name, u32 type, u32 size, u32 granuleIndex) {
    ZtScalableAllocator* heap = new ZtScalableAllocator();
    if (heap == nullptr) return nullptr;
    heap->initHeap(name, type, size, kHeapAttr, granuleIndex, 6);
    return heap;
}

void serve(ZtAllocator* heap, std::initializer_list<u32> categories) {
    // A heap object that could not be made leaves its categories as they are.
    if (heap == nullptr) return;
    for (u32 c : categories) ZtAllocator::setCategoryAllocator(c, heap);
}

} // namespace

void setupMemory(const ZtHeapSizes& sizes) {
    using C = ZtMemoryCategory;

    nameMemoryCategories();

    if (ZtNameTable* table = createClassNameTable()) {
        ZtDTI::assignCategories(table);
        delete table;
    }

    // Heap names carry their quotation marks.
    serve(makeHeap("\"Global\"", 0, sizes.global, 4), {C::GLOBAL});
    serve(makeHeap("\"Temp\"", 0, sizes.temp, 4), {C::TEMPORARY});
    ZtAllocator* resource = makeHeap("\"Resource\"", 0, sizes.resource, 4);
    serve(resource, {C::RESOURCE, C::COLLADA, C::COLLISION});
    serve(makeHeap("\"System\"", 3, sizes.system, 1), {C::SYSTEM, C::NETWORK, C::AREA});
    ZtAllocator* unit = makeHeap("\"Unit\"", 0, sizes.unit, 4);
    serve(unit, {C::UNIT});
    serve(makeHeap("\"Effect\"", 1, sizes.effect, 4), {C::EFFECT});
    serve(unit, {C::AI, C::GUI});
    serve(makeHeap("\"Array/String\"", 0, sizes.arrayString, 4), {C::ARRAY, C::STRING});
    serve(makeHeap("\"Sound\"", 0, sizes.sound, 4), {C::SOUND});
    serve(makeHeap("\"Physics\"", 3, sizes.physics, 4), {C::PHYSICS});
    serve(resource, {C::SHADER});

    ZtString::setAllocator(ZtAllocator::getCategoryAllocator(C::STRING));
}
