// The game program.
//
// Headless, the window host delivers no input and the program quits after a
// number of frames: --frames N on the command line, else the environment's
// ZT_FRAMES, else 600 (ten seconds' worth at 60 frames per second).
//
// The program runs in a working folder of its own (--workdir DIR, else
// ZT_WORKDIR, else the folder "run" beside the folder of the executable,
// e.g. build/default/run); the user's Documents folder is taken to be the
// folder "Documents" in it, so that a run never writes into the real home.
// There it keeps "config.ini" below VELTRO/GRAVECALL 6, and in the folder
// itself the main system's configuration document "vini2.xml", which the main
// system reads at start; a missing one is written with the built-in values,
// an existing one is never replaced.

#include "framework/ZtFile.h"
#include "framework/ZtMemory.h"
#include "framework/ZtRegistry.h"
#include "framework/ZtStream.h"
#include "game/core/sVyrMain.h"
#include "game/core/sVyrRender.h"
#include "platform/gfx/GfxHeadless.h"
#include "render/object/nDrawScene.h"
#include "render/object/nDrawTexture.h"
#include "platform/PlatClock.h"
#include "platform/PlatCommandLine.h"
#include "platform/PlatFolders.h"
#include "platform/PlatWindow.h"
#include "render/shader/rShader2.h"
#include "render/shader/rShaderPackage.h"
#include "render/shader/sShader2.h"
#include "runtime/sApp.h"
#include "runtime/sScene.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// Window title and class name.
constexpr char16_t kTitle[] = u"GRAVECALL 6";
constexpr u32 kDefaultFrames = 600;

struct Options {
    u32 frames = kDefaultFrames;
    std::string workFolder;
};

// A frame count: decimal, 1 to 2^32 - 1.
bool parseFrames(const char* text, u32& out) {
    if (text == nullptr || *text == 0) return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (errno != 0 || end == text || *end != 0 || text[0] == '-' || v == 0 || v > 0xFFFFFFFFull) return false;
    out = u32(v);
    return true;
}

bool readOptions(int argc, char** argv, Options& options) {
    if (const char* env = std::getenv("ZT_FRAMES"); env != nullptr && *env != 0) {
        if (!parseFrames(env, options.frames)) {
            std::fprintf(stderr, "ztgame: ZT_FRAMES must be a frame count of at least 1 (it is \"%s\")\n", env);
            return false;
        }
    }
    if (const char* env = std::getenv("ZT_WORKDIR"); env != nullptr && *env != 0) options.workFolder = env;
    for (int i = 1; i < argc; ++i) {
        const bool frames = std::strcmp(argv[i], "--frames") == 0;
        const bool work = std::strcmp(argv[i], "--workdir") == 0;
        if (!frames && !work) continue; // the game's own switches are read by the game
        if (i + 1 >= argc) {
            std::fprintf(stderr, "ztgame: %s needs a value\n", argv[i]);
            return false;
        }
        const char* value = argv[++i];
        if (frames && !parseFrames(value, options.frames)) {
            std::fprintf(stderr, "ztgame: --frames needs a frame count of at least 1 (not \"%s\")\n", value);
            return false;
        }
        if (work) options.workFolder = value;
    }
    if (options.workFolder.empty()) {
        std::error_code ec;
        std::filesystem::path exe = std::filesystem::absolute(argv[0], ec);
        options.workFolder = ec || !exe.has_parent_path() ? std::string("run")
                                                           : (exe.parent_path().parent_path() / "run").string();
    }
    return true;
}

// Makes the working folder and enters it; the Documents folder lies in it.
bool prepareWorkFolder(const std::string& folder, std::string& documents) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        std::fprintf(stderr, "ztgame: cannot make the working folder %s: %s\n", folder.c_str(), ec.message().c_str());
        return false;
    }
    std::filesystem::current_path(folder, ec);
    if (ec) {
        std::fprintf(stderr, "ztgame: cannot enter the working folder %s: %s\n", folder.c_str(), ec.message().c_str());
        return false;
    }
    documents = (std::filesystem::current_path(ec) / "Documents").string();
    plat::setDocumentsFolderForTest(documents.c_str(), documents.c_str());
    return true;
}

// The main system cannot start without its configuration document in the
// working folder (its data folder). When there is none, a main system with
// the built-in values writes its configuration there; one that exists is the
// user's and stays as it is. The document is written beside and then moved
// into place, so that a write that fails leaves no half a document.
bool provideMainConfig() {
    const char* name = sVyrMain::CONFIG_FILE_NAME;
    std::error_code ec;
    const std::string shown = std::filesystem::absolute(name, ec).string();
    if (ZtFile::exists(name)) {
        std::printf("ztgame: main configuration %s\n", shown.c_str());
        return true;
    }
    const std::string temp = std::string(name) + ".new";

    // The stand-in main system lives only for the write: its setting item
    // must not reach the application, which reads the settings later.
    const auto addItem = sMain::sAppLink.addIntItem;
    sMain::sAppLink.addIntItem = nullptr;
    sMain* defaults = new sMain();
    sMain::sAppLink.addIntItem = addItem;
    bool written = false;
    if (defaults != nullptr) {
        ZtFile file(temp.c_str(), ZtFile::MODE_WRITE);
        ZtFileStream stream(&file);
        written = defaults->saveConfig(&stream);
        stream.close();
        file.close();
        delete defaults;
    }
    if (!written || !ZtFile::moveFile(temp.c_str(), name)) {
        ZtFile::deleteFile(temp.c_str());
        std::fprintf(stderr, "ztgame: cannot write the main system's configuration %s\n", name);
        return false;
    }
    std::printf("ztgame: main configuration %s (written with the built-in values)\n", shown.c_str());
    return true;
}

// The graphics layer of the run: headless, counting every device call.
plat::gfx::HeadlessLayer* gGraphics = nullptr;

void printRender(u32 frames) {
    sRender* render = sRender::get();
    if (render == nullptr) return;
    u64 calls = 0;
    if (gGraphics != nullptr && render->getDevice() != nullptr)
        for (size_t c = 0; c < plat::gfx::kCallKinds; ++c)
            calls += gGraphics->callCount(render->getDevice(), plat::gfx::Call(c));
    std::printf("Render: %u frame(s) presented, %u executed, %u command(s) in the last, %.1f device call(s) per "
                "frame (%s)\n",
                render->getPresentedFrameNum(), render->getRenderedFrameNum(), render->getLastCommandNum(),
                frames > 0 ? f64(calls) / f64(frames) : 0.0,
                render->isParallelRendering() ? "render thread" : "inline");
    std::printf("Frame memory of the last build: %u of %u command bytes, %u of %u vertex bytes, %u of %u indices\n",
                render->getLastBuildFill(0), render->getDrawBufferSize(), render->getLastBuildFill(1),
                render->getTempVertexBufSize(), render->getLastBuildFill(2), render->getTempIndexBufSize());
    std::printf("Display: %s, back buffer %ux%u, screen %ux%u at %.2f Hz, %u mode(s) listed, device state 0x%X\n",
                render->isFullScreen() ? "full screen" : "windowed", render->mBackBufferSize[0],
                render->mBackBufferSize[1], render->mScreenSize[0], render->mScreenSize[1],
                f64(render->getRefreshRate()), render->getDisplayModeNum(), render->getDeviceState());
    const nDraw::Scene* scene = render->mpPrimaryScene;
    if (scene == nullptr) {
        std::printf("Primary scene: none (no device check has run)\n");
        return;
    }
    struct Target {
        const char* name;
        const nDraw::Texture* texture;
    };
    const Target targets[] = {
        {"RTMain", scene->mpRTMainTarget},       {"Main", scene->mpMainTarget},
        {"RTPost", scene->mpRTPostTarget},       {"Post", scene->mpPostTarget},
        {"DepthStencil", scene->mpDepthStencil}, {"Stencil", scene->mpStencil},
        {"ZPrepass", scene->mpZPrepassDummy},    {"LightMask", scene->mpLightMask},
        {"AmbientMask", scene->mpAmbientMask},   {"GBuffer", scene->mpGBuffer},
        {"LightAcc0", scene->mpLightAccumulation0}, {"LightAcc1", scene->mpLightAccumulation1},
        {"GBufferTrans", scene->mpGBufferTrans}, {"LightAccTrans0", scene->mpLightAccumulationTrans0},
        {"ReductionDepth", scene->mpReductionDepth}, {"MainReduction", scene->mpMainTargetReduction},
        {"HDR", scene->mpHDRTarget},             {"HDRQuarter", scene->mpHDRTargetQuarter},
        {"BackFaceDepth", scene->mpBackFaceDepthStencil}, {"Distortion", scene->mpTempDistortionTex},
    };
    std::printf("Primary scene: options 0x%X, HDR mode %u, multisample mode %u, targets:", scene->mOption,
                scene->mHDRMode, scene->mMSAAMode);
    for (const Target& t : targets)
        if (t.texture != nullptr)
            std::printf(" %s %ux%u/%u", t.name, t.texture->getWidth(), t.texture->getHeight(), t.texture->getFormat());
    std::printf("\n");
}

// Which of the scene's system texture files the run found; the generated
// textures exist only when all of them are there.
void printScene() {
    const sScene* scene = sScene::get();
    if (scene == nullptr) return;
    std::printf("Scene: system textures");
    for (u32 i = 0; i < sScene::SYSTEM_FILE_NUM; ++i)
        std::printf("%s %s (%s)", i == 0 ? "" : ",", sScene::SYSTEM_TEXTURE_FILES[i],
                    scene->getSystemTextureFile(i) != nullptr ? "found" : "missing");
    u32 generated = 0;
    for (u32 i = 0; i < sScene::TEXTURE_SYSTEM_FONT; ++i) generated += scene->getSystemTexture(i) != nullptr;
    const u32 primitives = (scene->getPrimitive(0) != nullptr) + (scene->getPrimitive(1) != nullptr);
    std::printf("; %u generated texture(s), %u primitive mesh(es), %u texture parameter(s), %u scene unit(s)\n",
                generated, primitives, scene->getTextureInfoNum(), scene->getUnitNum());
}

// What the shader system found: the effect's objects and the programs of the
// root package.
void printShaders() {
    const sShader2* shader = sShader2::get();
    if (shader == nullptr) return;
    const rShaderPackage* root = shader->getPackage(0);
    std::printf("Shaders: effect %s with %u object(s); root package %s\n",
                shader->getEffect() != nullptr ? shader->getEffect()->getPath() : "(none)",
                shader->mShaderObjectNum > 0 ? shader->mShaderObjectNum - 1 : 0,
                root != nullptr ? (std::string(root->getPath()) + " with " + std::to_string(root->getRecordNum()) +
                                   " program(s)").c_str()
                                : "missing");
}

void printReport(const sApp& app, u32 framesAsked, u64 nanoseconds, s32 exitCode) {
    const u32 frames = app.getFrameCount();
    const f64 seconds = f64(nanoseconds) / 1e9;
    std::printf("ztgame: ran %u frame(s) in %.2f s", frames, seconds);
    if (frames > 0) std::printf(", %.2f ms per frame on average", seconds * 1000.0 / f64(frames));
    std::printf(" (the quit came after frame %u; the loop finishes the iteration that takes it)\n", framesAsked);

    const sMain* main = app.getMain();
    if (main != nullptr) {
        std::printf("Frame clock: nominal %.0f fps, cap %.0f fps", f64(main->mFps), f64(main->mMaxFps));
        if (main->mActualFps >= 1.f) std::printf(", measured %.1f fps\n", f64(main->mActualFps));
        else std::printf(" (the measured rate needs a run of more than a second)\n");
    }

    std::printf("Systems: %s", app.getDTI()->getName());
    u32 systems = 1;
    if (main != nullptr) {
        std::printf(", %s", main->getDTI()->getName());
        ++systems;
    }
    if (const sVyrMain* game = ztCast<sVyrMain>(main)) {
        for (u32 i = 0; i < game->getSystemCount(); ++i) {
            std::printf(", %s", game->getSystem(i)->getDTI()->getName());
            ++systems;
        }
    }
    std::printf(" (%u)\n", systems);

    if (main != nullptr) {
        const sMain* m = main;
        std::printf("Job threads: %u active of %u logical processor(s) (%s)\n", m->getJobThreadNum(),
                    m->mCPULogicalProcessorNum,
                    m->areJobThreadsStarted() ? "started" : "not started: no job pass ran");
    }
    printRender(app.getFrameCount());
    printScene();
    printShaders();
    std::printf("Settings: %s\n", plat::hostPath(gZtRegistry.getFilePath()).c_str());
    std::printf("No game data is read yet. Exit code %d.\n", exitCode);
}

// The program entry proper: the application on this stack, memory set-up,
// initialisation, the message loop.
int runGame(u32 frames) {
    // Before the application, so that it outlives the device.
    plat::gfx::HeadlessLayer graphics;
    graphics.config().logEnabled = false;
    plat::gfx::Layer* previous = plat::gfx::install(&graphics);
    gGraphics = &graphics;
    struct Restore {
        plat::gfx::Layer* layer;
        ~Restore() {
            plat::gfx::install(layer);
            gGraphics = nullptr;
        }
    } restore{previous};
    sApp app;
    setupMemory();
    if (!provideMainConfig()) return 2;
    if (!app.init(kTitle, kTitle, &sVyrMain::DTI, 0, plat::commandLine(), plat::SW_SHOWNORMAL)) {
        std::fprintf(stderr, "ztgame: not started: another instance is running, or the window or the main system "
                             "could not be made\n");
        return 1;
    }
    const u64 start = plat::Clock::get().nowNanoseconds();
    const s32 exitCode = app.run();
    const u64 end = plat::Clock::get().nowNanoseconds();
    printReport(app, frames, end - start, exitCode);
    std::fflush(stdout);
    return exitCode;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!readOptions(argc, argv, options)) return 2;
    std::string documents;
    if (!prepareWorkFolder(options.workFolder, documents)) return 2;
    std::printf("ztgame: working folder %s, %u frame(s)\n", std::filesystem::current_path().string().c_str(),
                options.frames);

    plat::setCommandLineArguments(argc, argv);
    plat::setQuitAfterFrames(options.frames);
    return runGame(options.frames);
}
