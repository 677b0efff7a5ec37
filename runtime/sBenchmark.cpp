#include "runtime/sBenchmark.h"

#include "framework/ZtError.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "platform/PlatAutomation.h"
#include "platform/PlatCommandLine.h"
#include "runtime/cArea.h"
#include "runtime/sAppItem.h"
#include "runtime/sArea.h"
#include "runtime/sMain.h"

#include <cfloat>
#include <climits>
#include <cstring>
#include <string>

ZT_DEFINE_CLASS(sBenchmark, cSystem, 0, 0);
ZT_DEFINE_CLASS(sBenchmark::BenchmarkInfo, ZtObject, 0, 0);

sBenchmark* sBenchmark::sInstance = nullptr;
sBenchmark::RenderLink sBenchmark::sRenderLink;

namespace {

namespace oa = plat::automation;

// Shown but not edited, and never written by the serializers.
constexpr u32 kDisplayNotSaved = ZtProperty::FLAG_NOT_SERIALIZED;

constexpr const char kAutomationSwitch[] = "-openautomate";
constexpr const char kJumpFailed[] = "Benchmark jump failed.";
constexpr const char kResultName[] = "AvgFPS";

// The text after "-openautomate": past blanks and double quotes, up to the
// next double quote or the end. Empty when the switch is absent (`found`
// false).
std::string automationText(const char* commandLine, bool& found) {
    found = false;
    if (commandLine == nullptr) return std::string();
    const char* p = std::strstr(commandLine, kAutomationSwitch);
    if (p == nullptr) return std::string();
    found = true;
    p += sizeof(kAutomationSwitch) - 1;
    while (*p == ' ' || *p == '\t' || *p == '"') ++p;
    const char* end = p;
    while (*end != 0 && *end != '"') ++end;
    return std::string(p, size_t(end - p));
}

// True when `record` is `base` or one of its descendants, compared by class id.
bool derivesById(const ZtDTI* record, const ZtDTI* base) {
    for (const ZtDTI* r = record; r != nullptr; r = r->getParent()) {
        if (r->getId() == base->getId()) return true;
    }
    return false;
}

bool sameText(const char* a, const char* b) { return a != nullptr && b != nullptr && std::strcmp(a, b) == 0; }

} // namespace

// ---------------------------------------------------------------------------
// Benchmark records

sBenchmark::BenchmarkInfo::BenchmarkInfo() {
    std::memset(mSamples, 0, sizeof(mSamples));
}

void sBenchmark::BenchmarkInfo::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    ZtObject::registerProperties(list);
    list->addProperty(P::member("mName", P::TYPE_CSTRING, this, &mName));
    list->addProperty(P::member("mMeasureFrame", P::TYPE_U32, this, &mMeasureFrame));
    list->addProperty(P::member("mAvgFPS", P::TYPE_F32, this, &mAvgFPS));
    list->addProperty(P::member("mPrevAvgFPS", P::TYPE_F32, this, &mPrevAvgFPS));
}

void sBenchmark::BenchmarkInfo::clearMeasurement() {
    mAvgFPS = 0.f;
    mPrevAvgFPS = 0.f;
    mPeakFPS = 0.f;
    mTotalTime = 0.f;
    mSampleNum = 0;
    mFrameNum = 0;
    mShortFrameTime = 0.f;
    mSecondTime = 0.f;
    mSecondTotal = 0.f;
    mSecondFrames = 0;
    mLastSecond = 0;
    mLastSecondFPS = -1.f;
}

void sBenchmark::BenchmarkInfo::addFrameTime(f32 t) {
    if (0.f <= t && t <= f32(SAMPLE_MAX)) {
        // A frame of no measurable time has no rate.
        if (t > 0.f && 1.f / t > mPeakFPS) mPeakFPS = 1.f / t;
        if (mSampleNum < SAMPLE_MAX) {
            mTotalTime += t;
            mSamples[mSampleNum++] = mTotalTime;
        }
    }
    if (0.f < t && t < 100.f) mShortFrameTime += t;

    ++mSecondFrames;
    mSecondTotal += t;
    mSecondTime += t;
    const f32 total = mSecondTotal;
    const u32 second = !(total > 0.f) ? 0u : total >= 4294967295.f ? 0xFFFFFFFFu : u32(total);
    if (second != mLastSecond) {
        mLastSecondFPS = mSecondTime >= 0.001f ? f32(mSecondFrames) / mSecondTime : 0.f;
        mSecondFrames = 0;
        mSecondTime = 0.f;
        mLastSecond = second;
    }
}

// ---------------------------------------------------------------------------
// Construction

sBenchmark::sBenchmark() {
    for (BenchmarkInfo& info : mInfo) info.clearMeasurement();
    mBenchmarkNum = 0;
    mBenchmarkIndex = 0;
    mBenchmarkAll = false;
    mOAEnable = false;
    mFrameTime = 0.f;
    mBenchmarkState = STATE_IDLE;
    mMaxFrameTime = 0;
    mFrameCount = 0;
    mStartEnable = false;
    mMeasuring = false;

    bool found = false;
    const std::string text = automationText(plat::commandLine(), found);
    if (found) {
        oa::Version version;
        if (!plat::AutomationClient::get().init(text.c_str(), &version)) {
            // The text goes in as an argument: it is not a format.
            fatalError("%s", text.c_str());
        }
        mOAEnable = true;
        mBenchmarkState = STATE_AUTOMATION;
        sMain::sAppLink.canClose = &sBenchmark::closeHook;
    }
    sInstance = this;
}

sBenchmark::~sBenchmark() {
    if (sMain::sAppLink.canClose == &sBenchmark::closeHook) sMain::sAppLink.canClose = nullptr;
    if (sInstance == this) sInstance = nullptr;
}

bool sBenchmark::closeHook() { return sInstance != nullptr ? sInstance->canClose() : true; }

// ---------------------------------------------------------------------------
// Properties

ZtObject* sBenchmark::getInfoObject(u32 index) { return index < getBenchmarkNum() ? &mInfo[index] : nullptr; }

void sBenchmark::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    cSystem::registerProperties(list);
    list->addProperty(P::member("mBenchmarkNum", P::TYPE_U32 | kDisplayNotSaved, this, &mBenchmarkNum));
    list->addProperty(P::member("mBenchmarkIndex", P::TYPE_U32 | kDisplayNotSaved, this, &mBenchmarkIndex));
    list->addProperty(P::member("mBenchmarkAll", P::TYPE_BOOL | kDisplayNotSaved, this, &mBenchmarkAll));
    list->addProperty(P::member("mOAEnable", P::TYPE_BOOL | kDisplayNotSaved, this, &mOAEnable));
    list->addProperty(P::member("mBenchmarkState", P::TYPE_U32 | kDisplayNotSaved, this, &mBenchmarkState));
    list->addProperty(P::member("mFrameTime", P::TYPE_F32 | kDisplayNotSaved, this, &mFrameTime));
    list->addProperty(P::member("mMaxFrameTime", P::TYPE_U32 | kDisplayNotSaved, this, &mMaxFrameTime));
    list->addProperty(P::member("mFrameCount", P::TYPE_U32 | kDisplayNotSaved, this, &mFrameCount));
    list->addProperty(P::arrayAccessor<&sBenchmark::getInfoObject, &sBenchmark::setInfoObject,
                                       &sBenchmark::getBenchmarkNum, &sBenchmark::resizeInfo>(
        "BenchmarkInfo", P::TYPE_CLASS | kDisplayNotSaved, this));
}

void sBenchmark::registerToolProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    cSystem::registerToolProperties(list);
    const u32 n = getBenchmarkNum();
    if (n == 0) return;
    list->addProperty(P::event32<&sBenchmark::startBenchmark>("All", P::TYPE_EVENT32 | kDisplayNotSaved, this,
                                                              0xFFFFFFFFu));
    for (u32 i = 0; i < n; ++i) {
        const char* name = mInfo[i].mName != nullptr ? mInfo[i].mName : "";
        list->addProperty(P::event32<&sBenchmark::startBenchmark>(name, P::TYPE_EVENT32 | kDisplayNotSaved, this, i));
    }
}

// ---------------------------------------------------------------------------
// Control

void sBenchmark::reset() {
    for (BenchmarkInfo& info : mInfo) info.clearMeasurement();
}

void sBenchmark::startBenchmark(s32 index) {
    if (mOAEnable && mBenchmarkState != STATE_AUTOMATION) return;
    reset();
    mBenchmarkState = STATE_START;
    if (index < 0) {
        mBenchmarkIndex = 0;
        mBenchmarkAll = true;
    } else {
        mBenchmarkIndex = u32(index);
        mBenchmarkAll = false;
    }
}

bool sBenchmark::canClose() {
    if (!mOAEnable) return true;
    if (mBenchmarkState == STATE_IDLE) mBenchmarkState = STATE_AUTOMATION;
    return false;
}

sBenchmark::BenchmarkInfo* sBenchmark::currentInfo() {
    return mBenchmarkIndex < getBenchmarkNum() ? &mInfo[mBenchmarkIndex] : nullptr;
}

bool sBenchmark::jumpToBenchmark(BenchmarkInfo& info) {
    sArea* area = sArea::get();
    if (area == nullptr || info.mpArea == nullptr) return false;
    if (!derivesById(info.mpArea, &cArea::DTI)) return false;
    area->requestArea(info.mpArea);
    return true;
}

bool sBenchmark::isBenchmarkReady(BenchmarkInfo& info) {
    sArea* area = sArea::get();
    if (area == nullptr || info.mpArea == nullptr) return false;
    const u32 n = area->getAreaNum();
    for (u32 i = 0; i < n; ++i) {
        cArea* a = area->getArea(i);
        if (a == nullptr || !a->mInit) continue;
        if (derivesById(a->getDTI(), info.mpArea)) return true;
    }
    return false;
}

void sBenchmark::sendError(const char* text) {
    oa::Message message;
    message.kind = oa::MESSAGE_ERROR;
    message.text = text;
    plat::AutomationClient::get().sendSignal(oa::SIGNAL_ERROR, &message);
}

// ---------------------------------------------------------------------------
// Per frame

void sBenchmark::jump() {
    mMeasuring = false;
    BenchmarkInfo* info = currentInfo();
    if (info != nullptr && jumpToBenchmark(*info)) {
        mBenchmarkState = STATE_WAIT_AREA;
        mFrameTime = 0.f;
        mFrameCount = 0;
        mMaxFrameTime = info->mMeasureFrame;
        info->mPrevAvgFPS = info->mAvgFPS;
        return;
    }
    sendError(kJumpFailed);
    mBenchmarkState = STATE_IDLE;
}

void sBenchmark::finish() {
    sMain* main = sMain::get();
    plat::AutomationClient& client = plat::AutomationClient::get();
    BenchmarkInfo* info = currentInfo();
    oa::Value result{};
    result.real = info != nullptr ? f64(info->mAvgFPS) : 0.0;
    client.addResultValue(kResultName, oa::TYPE_FLOAT, result);
    client.endBenchmark();

    if (mOAEnable) {
        mBenchmarkState = STATE_AUTOMATION;
    } else if (mBenchmarkAll && mBenchmarkIndex + 1 < getBenchmarkNum()) {
        ++mBenchmarkIndex;
        mBenchmarkState = STATE_JUMP;
    } else {
        mBenchmarkState = STATE_IDLE;
    }
    mMeasuring = false;
    if (main != nullptr) {
        main->setFrameWait(mSavedFrameWait);
        main->mMaxFps = mSavedMaxFps;
    }
    if (sRenderLink.setGpuWait != nullptr) sRenderLink.setGpuWait(true);
}

void sBenchmark::move() {
    sMain* main = sMain::get();
    switch (mBenchmarkState) {
    case STATE_AUTOMATION: processAutomation(); return;
    case STATE_IDLE: return;
    case STATE_START:
        if (!mStartEnable) return;
        mBenchmarkState = STATE_JUMP;
        [[fallthrough]];
    case STATE_JUMP: jump(); return;
    case STATE_WAIT_AREA: {
        BenchmarkInfo* info = currentInfo();
        if (info == nullptr || !isBenchmarkReady(*info)) return;
        if (main != nullptr) {
            mSavedFrameWait = main->getFrameWait();
            mSavedMaxFps = main->mMaxFps;
        }
        mFrameCount = 0;
        mBenchmarkState = STATE_WARMUP;
        return;
    }
    case STATE_WARMUP:
        if (main != nullptr) main->mPause = true;
        ++mFrameCount;
        if (mFrameCount > WARMUP_FRAMES) {
            mFrameCount = 0;
            if (main != nullptr) main->mPause = false;
            mClock.restart();
            mMeasuring = true;
            if (sRenderLink.setGpuWait != nullptr) sRenderLink.setGpuWait(false);
            plat::AutomationClient::get().startBenchmark();
            mBenchmarkState = STATE_MEASURE;
        }
        return;
    case STATE_MEASURE: {
        plat::AutomationClient::get().displayFrame(f64(mFrameTime));
        ++mFrameCount;
        const f32 step = main != nullptr ? main->mDeltaTime : 1.f;
        const f32 fps = main != nullptr ? main->mFps : 60.f;
        mFrameTime += step;
        BenchmarkInfo* info = currentInfo();
        if (info != nullptr) {
            // Frames per second of game time; nothing to average before any
            // game time has passed.
            if (fps > 0.f && mFrameTime > 0.f) {
                info->mAvgFPS = 1000.f / (((1000.f / fps) * mFrameTime) / f32(mFrameCount));
            }
            info->mFrameNum = mFrameCount;
            mClock.update(false);
            info->addFrameTime(mClock.getElapsedSeconds());
        }
        if (mFrameTime >= f32(mMaxFrameTime)) mBenchmarkState = STATE_FINISH;
        return;
    }
    case STATE_FINISH: finish(); return;
    default: return;
    }
}

// ---------------------------------------------------------------------------
// Automation

void sBenchmark::processAutomation() {
    plat::AutomationClient& client = plat::AutomationClient::get();
    for (;;) {
        oa::Command command;
        const u32 code = client.getNextCommand(&command);
        if (handleCommand(code, command.benchmarkName)) return;
    }
}

bool sBenchmark::handleCommand(u32 code, const char* benchmarkName) {
    switch (code) {
    case oa::COMMAND_EXIT: endAutomation(); return true;
    case oa::COMMAND_RUN: mBenchmarkState = STATE_IDLE; return true;
    case oa::COMMAND_GET_ALL_OPTIONS: listAllOptions(); return false;
    case oa::COMMAND_GET_CURRENT_OPTIONS: listCurrentOptions(); return false;
    case oa::COMMAND_SET_OPTIONS: setOptions(); return false;
    case oa::COMMAND_GET_BENCHMARKS: listBenchmarks(); return false;
    case oa::COMMAND_RUN_BENCHMARK: {
        s32 index = -1;
        const u32 n = getBenchmarkNum();
        for (u32 i = 0; i < n; ++i) {
            if (sameText(mInfo[i].mName, benchmarkName)) {
                index = s32(i);
                break;
            }
        }
        startBenchmark(index);
        return true;
    }
    default: return false;
    }
}

void sBenchmark::endAutomation() {
    plat::AutomationClient::get().shutdown();
    mOAEnable = false;
    mBenchmarkState = STATE_IDLE;
    if (sMain::sAppLink.canClose == &sBenchmark::closeHook) sMain::sAppLink.canClose = nullptr;
    if (sMain::sAppLink.exit != nullptr) sMain::sAppLink.exit();
}

void sBenchmark::listAllOptions() {
    sApp* app = sApp::get();
    if (app == nullptr) return;
    plat::AutomationClient& client = plat::AutomationClient::get();
    const u32 n = app->getItemNum();
    for (u32 i = 0; i < n; ++i) {
        const sApp::Item* item = app->getItem(i);
        if (item == nullptr || (item->mFlags & sApp::Item::FLAG_BENCHMARK) == 0) continue;
        if ((item->mGroups & ALL_OPTION_GROUPS) == 0) continue;
        oa::Option option;
        option.name = item->getName();
        option.tag = oa::OPTION_TAG;
        switch (item->mKind) {
        case sApp::Item::KIND_ENUM: {
            option.dataType = oa::TYPE_ENUM;
            option.stepCount = -1;
            const u32 choices = item->getOptionNum();
            for (u32 c = 0; c < choices; ++c) {
                option.value.text = item->getOption(c)->name;
                client.addOption(option);
            }
            break;
        }
        case sApp::Item::KIND_FLOAT:
            option.dataType = oa::TYPE_FLOAT;
            option.minimum.real = f64(item->mMinimum.f);
            option.maximum.real = f64(item->mMaximum.f);
            option.stepCount = 0;
            client.addOption(option);
            break;
        case sApp::Item::KIND_INT:
            option.dataType = oa::TYPE_INT;
            option.minimum.integer = item->mMinimum.i;
            option.maximum.integer = item->mMaximum.i;
            option.stepCount = 0;
            client.addOption(option);
            break;
        case sApp::Item::KIND_BOOL:
            option.dataType = oa::TYPE_BOOL;
            option.value.boolean = 0;
            option.stepCount = -1;
            client.addOption(option);
            break;
        default: break;
        }
    }
}

void sBenchmark::listCurrentOptions() {
    sApp* app = sApp::get();
    if (app == nullptr) return;
    plat::AutomationClient& client = plat::AutomationClient::get();
    const u32 n = app->getItemNum();
    for (u32 i = 0; i < n; ++i) {
        const sApp::Item* item = app->getItem(i);
        if (item == nullptr || (item->mFlags & sApp::Item::FLAG_BENCHMARK) == 0) continue;
        if ((item->mGroups & CURRENT_OPTION_GROUPS) == 0) continue;
        oa::Value value{};
        switch (item->mKind) {
        case sApp::Item::KIND_ENUM: {
            const u32 current = u32(item->getInt());
            const u32 choices = item->getOptionNum();
            for (u32 c = 0; c < choices; ++c) {
                const sApp::Choice* choice = item->getOption(c);
                if (choice->value != current) continue;
                value.text = choice->name;
                client.addOptionValue(item->getName(), oa::TYPE_ENUM, value);
                break;
            }
            break;
        }
        case sApp::Item::KIND_FLOAT:
            value.real = f64(item->getFloat());
            client.addOptionValue(item->getName(), oa::TYPE_FLOAT, value);
            break;
        case sApp::Item::KIND_INT:
            value.integer = item->getInt();
            client.addOptionValue(item->getName(), oa::TYPE_INT, value);
            break;
        case sApp::Item::KIND_BOOL:
            value.boolean = item->getBool() ? 1 : 0;
            client.addOptionValue(item->getName(), oa::TYPE_BOOL, value);
            break;
        default: break;
        }
    }
}

void sBenchmark::setOptions() {
    sApp* app = sApp::get();
    plat::AutomationClient& client = plat::AutomationClient::get();
    for (const oa::Option* option = client.getNextOption(); option != nullptr; option = client.getNextOption()) {
        if (app == nullptr || option->name == nullptr) continue;
        sApp::Item* item = nullptr;
        const u32 n = app->getItemNum();
        for (u32 i = 0; i < n; ++i) {
            sApp::Item* candidate = app->getItem(i);
            if (candidate != nullptr && sameText(candidate->getName(), option->name)) {
                item = candidate;
                break;
            }
        }
        if (item == nullptr) continue;
        switch (option->dataType) {
        case oa::TYPE_ENUM: {
            if (item->mKind != sApp::Item::KIND_ENUM) break;
            const u32 choices = item->getOptionNum();
            for (u32 c = 0; c < choices; ++c) {
                const sApp::Choice* choice = item->getOption(c);
                if (sameText(choice->name, option->value.text)) {
                    item->setInt(s32(choice->value));
                    break;
                }
            }
            break;
        }
        case oa::TYPE_INT: {
            if (item->mKind != sApp::Item::KIND_INT) break;
            // Outside the s32 range is outside every item's range.
            const s64 v = option->value.integer;
            if (v < INT_MIN || v > INT_MAX) break;
            item->setInt(s32(v));
            break;
        }
        case oa::TYPE_FLOAT: {
            if (item->mKind != sApp::Item::KIND_FLOAT) break;
            // Beyond the f32 range is outside every item's range (and NaN
            // is inside none).
            const f64 v = option->value.real;
            if (!(v >= -f64(FLT_MAX) && v <= f64(FLT_MAX))) break;
            item->setFloat(f32(v));
            break;
        }
        case oa::TYPE_BOOL:
            if (item->mKind != sApp::Item::KIND_BOOL) break;
            item->setBool(option->value.boolean != 0);
            break;
        default: break;
        }
    }
    if (app != nullptr) app->saveItems();
}

void sBenchmark::listBenchmarks() {
    plat::AutomationClient& client = plat::AutomationClient::get();
    const u32 n = getBenchmarkNum();
    for (u32 i = 0; i < n; ++i) client.addBenchmark(mInfo[i].mName != nullptr ? mInfo[i].mName : "");
}
