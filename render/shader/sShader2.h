#pragma once
// The shader system.
//
// Owns everything shader-related apart from the draw list: the effect
// description (loaded once at construction), its object table with an id
// and a default slot per object, the shader packages of the running area,
// the device shader cache and the run-time programs, and the program lookup
// by draw key. The draw list reads the tables through cShaderTable.
//
// Tables are fixed in size and never written past: an effect with more than
// 4,096 objects, function child counts above 63 or a child index outside the
// object table does not compile ("Shader compile failed. %s"); reference
// pairs beyond 8 and conflict keys beyond 1,024 are not added; the device
// cache (8,192), the program table (32,768) and the pending queue (1,024)
// refuse what does not fit (a null program, an unqueued entry).
//
// Split over sShader2.cpp (the system, the effect and the packages),
// sShader2Device.cpp (device shader cache, run-time programs, pending queue)
// and sShader2Key.cpp (draw keys and program lookup).

#include "render/shader/cShaderTable.h"
#include "runtime/cSystem.h"

#include <memory>
#include <string>
#include <vector>

class cResource;
class rShader2;
class rShaderPackage;
class ZtPropertyList;

namespace plat::gfx {
class Unknown;
class VertexShader;
class PixelShader;
class VertexDeclaration;
} // namespace plat::gfx

namespace nDraw {

struct Program;

// A compiled shader as packages and queued programs carry it: word 0 with
// bits 10-31 non-zero when there is code, the hash of the code, and the
// byte code with the number of bytes it may span.
struct ShaderCode {
    u32 mWord = 0;
    u32 mHash = 0;
    const void* mpCode = nullptr;
    u32 mSize = 0;

    bool hasCode() const { return (mWord >> 10) != 0 && mpCode != nullptr; }
};

// The vertex streams of a program: four input-layout handles (0 = unused)
// and the seed of the declaration key.
struct StreamDesc {
    u32 mStream[4] = {};
    u32 mSeed = 0;
};

} // namespace nDraw

class sShader2 : public cSystem, public cShaderTable {
    ZT_OBJECT(sShader2)

public:
    static constexpr u32 CACHE_MAX = 8192;
    static constexpr u32 PROGRAM_MAX = 32768;
    static constexpr u32 QUEUE_SIZE = 1024;
    static constexpr u32 TEMP_WORDS = 512;
    static constexpr u32 POSITION_NUM = 16;
    static constexpr u32 REFERENCE_MAX = 8;
    static constexpr u32 CONFLICT_MAX = 1024;
    static constexpr u32 AREA_NAME_SIZE = 260;
    static constexpr u32 KEY_LIST_MAX = 256;
    // Nesting of bound functions walked for a key; deeper gives no program.
    static constexpr u32 KEY_DEPTH_MAX = 256;
    static constexpr u32 ENCODE_NUM = 14;
    static constexpr u32 PACKAGE_NUM = 6; // root, area, extra 0-3
    // The slot whose own default function turns reference substitution off.
    static constexpr u32 REFERENCE_SWITCH_SLOT = 1279;

    // Device cache kinds.
    static constexpr u32 CACHE_VERTEX_SHADER = 1;
    static constexpr u32 CACHE_PIXEL_SHADER = 2;
    static constexpr u32 CACHE_DECLARATION = 4;
    static constexpr u32 CACHE_PROGRAM = 5;
    static constexpr u32 AREA_OWNED = 0x80000000u;

    // Queue flags.
    static constexpr u8 QUEUE_AREA_OWNED = 1;
    static constexpr u8 QUEUE_RELEASE_ONLY = 2;

    // Opens the effect (`path`, or "system\shader\ShaderPackage"), sets it
    // and loads the root package. An effect that cannot be opened or does
    // not fit the tables ends the program: "Shader compile failed. %s".
    explicit sShader2(const char* path = nullptr);
    ~sShader2() override;

    static sShader2* get() { return sInstance; }

    // The render system's shader warm-up requests, filled by the render
    // layer when the program starts: a full pass over the root package
    // (construction), a pass over newly added programs (an area package
    // change) and the start of warm-up with a mode (areas whose name begins
    // with 'e' start it with 1). Empty entries are skipped.
    struct WarmUpLink {
        void (*armShaderWarmUp)() = nullptr;
        void (*armPackageWarmUp)() = nullptr;
        void (*requestShaderWarmUp)(u8 mode) = nullptr;
    };
    static WarmUpLink sWarmUpLink;

    void registerProperties(ZtPropertyList* list) override;
    void reset() override {}
    void move() override;
    void registerToolProperties(ZtPropertyList*) override {}
    void shiftWorld(const ZtVector3&, u32) override {}
    virtual s32 getPlatformId();
    virtual const char* getPlatformName(s32 id);
    virtual const char* getRf() { return "rf"; }

    // cShaderTable
    u32 getBlockSize(u32 index) const override { return index < mBlockSize.size() ? mBlockSize[index] : 0; }
    // The effect's kind of object `index` (KIND_UNKNOWN for object 0 and
    // outside the table).
    u32 getObjectKind(u32 index) const override;
    // From the function's return-value record and its first parameter's
    // record; false for an index that is not a function, or a function
    // without a parameter.
    bool getFunctionTextureInfo(u32 index, nDraw::FunctionTextureInfo* out) const override;
    // The null material created with the system.
    nDraw::Material* getDefaultMaterial() const override { return mpDefaultMaterial; }

    // ---- Objects and handles ----

    // The handle of the object whose name hash equals bits 12-31 of
    // `handle`; 0 when no object has it (a search of the sorted index).
    u32 findHandle(u32 handle) const override;
    u32 makeHandle(u32 index) const;
    // The first object of `name` (exact), 0 when none.
    u32 findObject(const char* name) const;
    rShader2* getEffect() const { return mpShader; }
    // Output encodings: the object index of code 0-13 (0 when absent).
    u32 getOutputEncode(u32 code) const { return code < ENCODE_NUM ? mOutputEncode[code] : 0; }

    struct ReferencePair {
        u32 mSlot;
        uintptr_t mValue;
        u32 mHandle;
    };
    u32 getReferencePairNum() const { return mReferencePairNum; }
    const ReferencePair& getReferencePair(u32 i) const { return mReferencePair[i]; }

    // ---- Packages ----

    rShaderPackage* loadPackage(const char* name);
    void setExtraPackage(rShaderPackage* package, u32 slot);
    rShaderPackage* getPackage(u32 slot) const { return slot < PACKAGE_NUM ? mpPackage[slot] : nullptr; }
    void setSituation(s32 a, s32 b, s32 c);
    s32 getSituation(u32 i) const { return i < 3 ? mSituation[i] : 0; }
    // Switches the area package to area `name` (see move).
    void switchArea(const char* name);
    const char* getAreaName() const { return mAreaName; }
    void rebuildConflictList();
    u32 getConflictNum() const { return mConflictSIDNum; }
    u32 getDuplicatedNum() const { return mDuplicatedShader; }
    bool isConflict(u32 key) const;

    // ---- Program lookup by draw key ----

    // The program of `technique`'s variant for the slots, streams and
    // output encoding; null when no package or run-time program has it.
    const nDraw::Program* getShader(u32 technique, u32 variant, nDraw::Slot* slots, const u32* streams, u32 encode,
                                    u32 fallback) override;
    // The key of a variant record (40 bytes of the effect); `check` may be
    // null. A key list that would exceed 256 words, a function nesting
    // deeper than KEY_DEPTH_MAX or a cycle through the child lists gives
    // false: there is no key.
    bool buildDrawKey(const u8* variant, const nDraw::Slot* slots, const u32* streams, u32 encode, u32* key,
                      u32* check) const;
    // The key list alone (for tests and tools); false as above.
    bool buildKeyList(const u8* variant, const nDraw::Slot* slots, const u32* streams, u32 encode,
                      std::vector<u32>* list) const;
    // FNV-1 of the list words XOR 0x14DA14DA, low byte first.
    static u32 hashKey(const u32* words, u32 count);
    // CRC register (start 0xFFFFFFFF, no inversion) over the words' bytes,
    // high byte first.
    static u32 checkKey(const u32* words, u32 count);
    // The variant record `variant` of technique object `technique`
    // (handle or index); null when there is none.
    const u8* getVariant(u32 technique, u32 variant) const;

    bool mUseReferenceShader = true;

    // ---- Device shader cache and run-time programs ----

    plat::gfx::VertexDeclaration* createVertexDeclaration(const u32* streams, const nDraw::ShaderCode* vertexShader);
    static plat::gfx::VertexShader* createVertexShader(const nDraw::ShaderCode* code);
    static plat::gfx::PixelShader* createPixelShader(const nDraw::ShaderCode* code);
    plat::gfx::VertexShader* getVertexShader(const nDraw::ShaderCode* code, bool areaOwned);
    plat::gfx::PixelShader* getPixelShader(const nDraw::ShaderCode* code, bool areaOwned);
    plat::gfx::VertexDeclaration* getVertexDeclaration(const nDraw::StreamDesc* streams,
                                                       const nDraw::ShaderCode* vertexShader, bool areaOwned);
    // Builds and enters a run-time program; null when the program table is
    // full or a constant table cannot be read.
    const nDraw::Program* buildProgram(u32 key, u32 check, const nDraw::ShaderCode* vertexShader,
                                       const nDraw::ShaderCode* pixelShader, const nDraw::StreamDesc* streams,
                                       bool areaOwned);
    // A run-time program of that key and check; null when none.
    const nDraw::Program* findProgram(u32 key, u32 check) const;
    void setDynamicShaderLoading(bool value);
    bool isDynamicShaderLoading() const { return mDynamicShaderLoading; }
    u32 getCacheNum() const { return mCacheNum; }
    u32 getShaderNum() const { return mShaderNum; }

    // Sampler names: the part before the first "__" names the sampler-state
    // object, the part after it the texture; a "+" cuts the name first.
    // Either part may be empty. Exposed for tests and tools.
    static void splitSamplerName(const char* name, std::string* samplerState, std::string* texture);

    // Queues a compiled-program resource whose loaded data is `buffer` of
    // `size` bytes (owned by the queue from here: freed with delete[]).
    // False, nothing taken, when the queue is full.
    bool queueProgram(cResource* resource, u8* buffer, u32 size, u8 flags);
    void processQueue();
    u32 getQueueFill() const { return mQueueWrite - mQueueRead; }

private:
    struct CacheEntry {
        plat::gfx::Unknown* mpObject;
        u32 mKind;
        u32 mKey;
    };
    struct ProgramEntry {
        nDraw::Program* mpProgram;
        u32 mKind;
        u32 mKey;
        u32 mCheck;
    };
    struct QueueEntry {
        cResource* mpResource;
        u8* mpBuffer;
        u32 mSize;
        u8 mFlags;
    };

    void setEffect();
    void buildIdTable();
    bool walkKey(u32 handle, const nDraw::Slot* slots, std::vector<u32>* list, u32* words, u32& num, u32 depth,
                 std::vector<u8>& onPath) const;
    const nDraw::Program* findInPackages(u32 key, u32 check, bool byKey) const;
    bool readConstants(const nDraw::ShaderCode* code, bool pixel, u32* bindings, u32& bindingNum, u32* objects,
                       u32& objectNum, u32& counts, u32& outputMask);
    u32 locateConstant(const char* name) const;
    void releaseCacheEntry(CacheEntry& entry);
    void freeProgram(ProgramEntry& entry);
    // Empties the queue: each resource released (marked removed first with
    // `cancel`), each buffer freed.
    void drainQueue(bool cancel);
    void dropAreaOwned();
    void loadProgramFromQueue(const QueueEntry& entry);
    [[noreturn]] void compileFailed() const;

    static sShader2* sInstance;

    rShader2* mpShader = nullptr;
    nDraw::Material* mpDefaultMaterial = nullptr;
    std::string mEffectPath;
    std::vector<nDraw::ShaderObject*> mObjectTable;
    std::vector<nDraw::ShaderId> mIdTable;
    std::vector<u32> mSortedIndex;
    std::vector<u16> mChildPool;
    std::unique_ptr<nDraw::Slot[]> mpDefaultSlotTable;
    std::vector<u32> mBlockSize;
    std::vector<u8*> mAlignedBlock; // 16-byte aligned copies of value blocks
    bool mDynamicShaderLoading = false;
    u32 mOutputEncode[16] = {};
    ReferencePair mReferencePair[REFERENCE_MAX] = {};
    u32 mReferencePairNum = 0;
    bool mTraceHLSLCode = false;
    bool mTracePreHLSLCode = false;
    bool mTracePreAssemblyCode = false;
    bool mSRGB = false;
    rShaderPackage* mpPackage[PACKAGE_NUM] = {};
    char mAreaName[AREA_NAME_SIZE] = {};
    std::vector<u32> mConflict;       // in order of adding
    std::vector<u32> mConflictSorted; // for lookups
    u32 mConflictSIDNum = 0;
    u32 mDuplicatedShader = 0;
    s32 mSituation[3] = {};

    std::vector<CacheEntry> mCache;     // capacity CACHE_MAX
    u32 mCacheNum = 0;
    std::vector<ProgramEntry> mProgram; // capacity PROGRAM_MAX
    u32 mShaderNum = 0;
    std::unique_ptr<QueueEntry[]> mpQueue;
    u32 mQueueRead = 0;
    u32 mQueueWrite = 0;
};
