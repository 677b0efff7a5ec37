#pragma once
// A device stand-in for the scene's device link: textures are CPU memory
// with a chosen row pitch, every lock is counted, and a lock can be made to
// fail. Installed for the lifetime of the object; the previous link comes
// back at destruction.

#include "runtime/cResource.h"
#include "runtime/sScene.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

struct SceneFakeTexture {
    u32 width = 0, height = 0, format = 0, usage = 0;
    bool cube = false;
    u32 pitch = 0;
    std::vector<u8> face[6];
    u32 locks = 0;
    u32 writeLocks = 0;
    u32 lastLockRows = 0;
    bool locked = false;
    u32 refs = 1;

    u32 texel(u32 f, u32 x, u32 y) const {
        u32 v;
        std::memcpy(&v, face[f].data() + size_t(y) * pitch + x * 4, 4);
        return v;
    }
};

class SceneDeviceFake {
public:
    SceneDeviceFake() {
        sSaved = sScene::sDeviceLink;
        sCurrent = this;
        sScene::DeviceLink& l = sScene::sDeviceLink;
        l = {};
        l.createTexture = [](u32 w, u32 h, u32 format, u32 usage, bool cube) -> void* {
            auto t = std::make_unique<SceneFakeTexture>();
            t->width = w;
            t->height = h;
            t->format = format;
            t->usage = usage;
            t->cube = cube;
            const u32 bpp = format == 1 ? 16 : 4;
            // Rows padded: the pitch differs from the row size, as devices may.
            t->pitch = w * bpp + sCurrent->extraPitch;
            for (u32 f = 0; f < (cube ? 6u : 1u); ++f) t->face[f].assign(size_t(t->pitch) * h, 0xCD);
            sCurrent->textures.push_back(std::move(t));
            return sCurrent->textures.back().get();
        };
        l.lockTexture = [](void* texture, u32 face, u32 rows, bool write, u32* pitch) -> void* {
            auto* t = static_cast<SceneFakeTexture*>(texture);
            if (sCurrent->failLocks || face >= 6 || t->face[face].empty() || t->locked) return nullptr;
            ++t->locks;
            if (write) ++t->writeLocks;
            t->lastLockRows = rows;
            t->locked = true;
            *pitch = t->pitch;
            return t->face[face].data();
        };
        l.unlockTexture = [](void* texture, u32) { static_cast<SceneFakeTexture*>(texture)->locked = false; };
        l.releaseTexture = [](void* texture) {
            auto* t = static_cast<SceneFakeTexture*>(texture);
            if (t->refs > 0) --t->refs;
            ++sCurrent->releases;
        };
        l.loadTexture = [](const char* path) -> cResource* {
            sCurrent->requested.push_back(path);
            if (sCurrent->missingFile == path) return nullptr;
            auto* file = new cResource();
            sCurrent->files.push_back(file);
            file->addRef(); // the fake keeps one reference to look at it
            sCurrent->fileTextures.push_back(sCurrent->makeFileTexture());
            return file;
        };
        l.getResourceTexture = [](cResource* file) -> void* {
            for (size_t i = 0; i < sCurrent->files.size(); ++i) {
                if (sCurrent->files[i] == file) return sCurrent->fileTextures[i];
            }
            return nullptr;
        };
        l.addTextureRef = [](void* texture) { ++static_cast<SceneFakeTexture*>(texture)->refs; };
    }
    ~SceneDeviceFake() {
        for (cResource* file : files) file->release();
        sScene::sDeviceLink = sSaved;
        sCurrent = nullptr;
    }
    SceneDeviceFake(const SceneDeviceFake&) = delete;
    SceneDeviceFake& operator=(const SceneDeviceFake&) = delete;

    SceneFakeTexture* fake(void* texture) const { return static_cast<SceneFakeTexture*>(texture); }
    SceneFakeTexture* makeFileTexture() {
        textures.push_back(std::make_unique<SceneFakeTexture>());
        return textures.back().get();
    }

    std::vector<std::unique_ptr<SceneFakeTexture>> textures;
    std::vector<std::string> requested;
    std::vector<cResource*> files;
    std::vector<SceneFakeTexture*> fileTextures;
    std::string missingFile;
    u32 extraPitch = 64;
    bool failLocks = false;
    u32 releases = 0;

    static inline SceneDeviceFake* sCurrent = nullptr;
    static inline sScene::DeviceLink sSaved;
};
