#pragma once
// Benchmark system.
//
// A benchmark is an area class plus a length in nominal frames. A run jumps
// to the benchmark's area, waits until the area has started, lets 20 frames
// settle with the game paused, then measures frame times until the game time
// covers the configured length and reports the average frame rate (frames
// per second of game time).
//
// Runs start from the tool interface, or under automation: started with
// "-openautomate <text>", the program hands control to an automation host
// (plat::AutomationClient), which lists and sets the setting items marked
// for it, lists and runs benchmarks, reads the results and finally ends the
// program. While automation runs, a request to close the window only hands
// control back to the host.
//
// The game derives its own system, which fills the records, allows the start
// and may override the jump and readiness tests.
//
// Per-frame states: 0 automation (the host's command loop), 1 idle, 2 start
// requested, 3 jump, 4 wait for the area, 5 warm-up, 6 measure, 7 finish.
//
// Main thread only.

#include "framework/ZtPerformance.h"
#include "runtime/cSystem.h"

class ZtPropertyList;

class sBenchmark : public cSystem {
    ZT_OBJECT(sBenchmark)

public:
    static constexpr u32 BENCHMARK_MAX = 2;
    static constexpr u32 SAMPLE_MAX = 60000;
    // Frames of the warm-up after which the measurement starts.
    static constexpr u32 WARMUP_FRAMES = 20;
    // Setting-item groups offered to the host: all options GRAPHICS and
    // DISPLAY, current options also CPU.
    static constexpr u32 ALL_OPTION_GROUPS = 0x0A;
    static constexpr u32 CURRENT_OPTION_GROUPS = 0x4A;

    enum State : u32 {
        STATE_AUTOMATION = 0,
        STATE_IDLE = 1,
        STATE_START = 2,
        STATE_JUMP = 3,
        STATE_WAIT_AREA = 4,
        STATE_WARMUP = 5,
        STATE_MEASURE = 6,
        STATE_FINISH = 7,
    };

    // One benchmark and the measurements of its runs.
    class BenchmarkInfo : public ZtObject {
        ZT_OBJECT(BenchmarkInfo)

    public:
        BenchmarkInfo();

        void registerProperties(ZtPropertyList* list) override;

        // Clears the measurement (the last-second rate becomes -1.0); the
        // name, the length and the area class stay.
        void clearMeasurement();
        // Feeds one measured frame time in seconds.
        void addFrameTime(f32 seconds);

        u32 getSampleNum() const { return mSampleNum; }
        // Cumulative measured time after each frame; getSampleNum() used.
        const f32* getSamples() const { return mSamples; }

        // ---- Fields, in order ----

        ZtDTI* mpArea = nullptr;
        const char* mName = nullptr;
        u32 mMeasureFrame = 0;
        f32 mAvgFPS = 0.f;
        f32 mPrevAvgFPS = 0.f;
        f32 mSamples[SAMPLE_MAX];
        f32 mPeakFPS = 0.f;
        f32 mTotalTime = 0.f;
        u32 mSampleNum = 0;
        u32 mFrameNum = 0;
        f32 mShortFrameTime = 0.f;
        // Second window.
        f32 mSecondTime = 0.f;
        f32 mSecondTotal = 0.f;
        u32 mSecondFrames = 0;
        u32 mLastSecond = 0;
        f32 mLastSecondFPS = -1.f;
    };

    // The render device fills this in when it exists: switches its per-frame
    // wait for the graphics processor (off while measuring).
    struct RenderLink {
        void (*setGpuWait)(bool on) = nullptr;
    };
    static RenderLink sRenderLink;

    // Looks for "-openautomate" on the command line and, when found, opens
    // the automation session (a refused session is fatal).
    sBenchmark();
    ~sBenchmark() override;

    void registerProperties(ZtPropertyList* list) override;
    // Clears the measurements of both records.
    void reset() override;
    // The per-frame state machine.
    void move() override;
    // "All" and one button per benchmark.
    void registerToolProperties(ZtPropertyList* list) override;

    // Requests the benchmark's area; false when it cannot.
    virtual bool jumpToBenchmark(BenchmarkInfo& info);
    // True once an area of the benchmark's class has started.
    virtual bool isBenchmarkReady(BenchmarkInfo& info);

    // Runs benchmark `index` (negative: all of them in turn). Ignored while
    // automation runs and the host has handed control away.
    void startBenchmark(s32 index);
    // False while automation runs (a close request in state 1 hands control
    // back to the host); true otherwise.
    bool canClose();
    // The host's command loop (state 0).
    void processAutomation();

    static sBenchmark* get() { return sInstance; }

    BenchmarkInfo& getInfo(u32 index) { return mInfo[index < BENCHMARK_MAX ? index : 0]; }
    // Benchmarks in use (mBenchmarkNum held to the table).
    u32 getBenchmarkNum() const { return mBenchmarkNum < BENCHMARK_MAX ? mBenchmarkNum : BENCHMARK_MAX; }
    u32 getState() const { return mBenchmarkState; }
    bool isAutomation() const { return mOAEnable; }
    bool isMeasuring() const { return mMeasuring; }
    void setStartEnable(bool on) { mStartEnable = on; }
    bool getStartEnable() const { return mStartEnable; }

    // ---- Fields, in order ----

    BenchmarkInfo mInfo[BENCHMARK_MAX];
    u32 mBenchmarkNum = 0;
    u32 mBenchmarkIndex = 0;
    bool mBenchmarkAll = false;
    bool mOAEnable = false;
    u32 mBenchmarkState = STATE_IDLE;
    f32 mFrameTime = 0.f;
    u32 mMaxFrameTime = 0;
    u32 mFrameCount = 0;
    bool mSavedFrameWait = false;
    f32 mSavedMaxFps = 0.f;
    bool mStartEnable = false;
    bool mMeasuring = false;
    ZtPerformance mClock;

protected:
    // The record at mBenchmarkIndex; null when the index is not in use.
    BenchmarkInfo* currentInfo();
    // The state-3 step: true when the run goes on to state 4.
    void jump();
    void finish();
    void sendError(const char* text);
    // Handles one host command; true when the loop ends for this frame.
    bool handleCommand(u32 code, const char* benchmarkName);
    void listAllOptions();
    void listCurrentOptions();
    void setOptions();
    void listBenchmarks();
    void endAutomation();

    // sMain::sAppLink.canClose while automation runs.
    static bool closeHook();

private:
    // Property accessors of the "BenchmarkInfo" array.
    ZtObject* getInfoObject(u32 index);
    void setInfoObject(ZtObject*, u32) {}
    void resizeInfo(u32) {}

    static sBenchmark* sInstance;
};
