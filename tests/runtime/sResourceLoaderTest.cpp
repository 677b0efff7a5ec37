#include "runtime/sResource.h"

#include "framework/ZtError.h"
#include "framework/ZtFile.h"
#include "framework/ZtStream.h"
#include "platform/PlatFile.h"
#include "platform/PlatThread.h"
#include "runtime/sMain.h"
#include "tests/runtime/DataFolderTest.h"
#include "tests/runtime/TestProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace fs = std::filesystem;

namespace {

struct Counters {
    std::atomic<int> created{0};
    std::atomic<int> destroyed{0};
    std::atomic<int> loads{0};
    std::atomic<int> finishes{0};
    void reset() {
        created = 0;
        destroyed = 0;
        loads = 0;
        finishes = 0;
    }
};
Counters gItem;

// Holds a load until the test opens the gate: a load whose data begins with
// "GATE" signals `gEntered` and waits for `gGate`.
plat::Event* gGate = nullptr;
plat::Event* gEntered = nullptr;

std::mutex gLoadsLock;
std::map<std::string, int> gLoadsByPath;

// The resource the tests load: reads its whole stream in pieces of 3,000
// bytes and checks every count. Data beginning with "FAIL" fails the load,
// "NOFINISH" fails finishLoad.
class rLdtItem : public cResource {
    ZT_OBJECT(rLdtItem)

public:
    rLdtItem() { ++gItem.created; }
    ~rLdtItem() override { ++gItem.destroyed; }
    const char* getExtension() override { return "ldi"; }
    bool load(ZtStream* stream) override {
        ++gItem.loads;
        {
            std::lock_guard<std::mutex> guard(gLoadsLock);
            ++gLoadsByPath[mPath];
        }
        const u32 size = stream->getSize();
        mData.resize(size);
        u32 at = 0;
        while (at < size) {
            const u32 want = std::min<u32>(3000, size - at);
            const u32 got = stream->read(mData.data() + at, want);
            if (got != want) return false;
            at += got;
        }
        if (stream->read(mData.data(), 1) != 0) return false; // nothing past the end
        if (mData.rfind("GATE", 0) == 0 && gGate != nullptr) {
            gEntered->set();
            gGate->wait();
        }
        return mData.rfind("FAIL", 0) != 0;
    }
    bool finishLoad() override {
        ++gItem.finishes;
        return mData.rfind("NOFINISH", 0) != 0;
    }
    std::string mData;
};

// A test package: "LPAK", an entry count, entries of {path[32], class id,
// offset, compressed size, size} and the zlib streams. It streams its
// contents through the manager's decompression threads, so it loads only
// from a stream that reads ahead.
class rLdtPack : public cResource {
    ZT_OBJECT(rLdtPack)

public:
    static constexpr u32 ENTRY_SIZE = 48;

    rLdtPack() { mAttr = ATTR_NATIVE; }
    ~rLdtPack() override { clear(); }
    const char* getExtension() override { return "ldp"; }
    bool load(ZtStream* stream) override {
        if (!stream->isAsync() || (getAttr() & ATTR_LOADING_THREAD) != 0) return false;
        u8 header[8];
        if (stream->read(header, 8) != 8 || std::memcmp(header, "LPAK", 4) != 0) return false;
        u32 count;
        std::memcpy(&count, header + 4, 4);
        std::vector<u8> table(size_t(count) * ENTRY_SIZE);
        if (count > 100000 || stream->read(table.data(), u32(table.size())) != table.size()) return false;
        sResource* res = sResource::get();
        const u32 first = count != 0 ? word(table, 0, 36) : 0;
        stream->seek(s32(first), ZtStream::ORIGIN_START);
        res->resetArchiveQueue(stream);
        for (u32 i = 0; i < count; ++i) {
            char path[33] = {};
            std::memcpy(path, table.data() + size_t(i) * ENTRY_SIZE, 32);
            ZtDTI* type = ZtDTI::findById(word(table, i, 32));
            mContents.push_back(type != nullptr ? res->queueArchiveEntry(path, type, word(table, i, 36) - first,
                                                                         word(table, i, 40), word(table, i, 44), 2)
                                                : nullptr);
        }
        if (!res->streamArchive(this)) {
            clear();
            return false;
        }
        return true;
    }
    void clear() override {
        for (cResource* r : mContents) {
            if (r != nullptr) r->release();
        }
        mContents.clear();
    }
    std::vector<cResource*> mContents;

private:
    static u32 word(const std::vector<u8>& table, u32 entry, u32 at) {
        u32 v;
        std::memcpy(&v, table.data() + size_t(entry) * ENTRY_SIZE + at, 4);
        return v;
    }
};

} // namespace

ZT_DEFINE_CLASS(rLdtItem, cResource, 0, 0);
ZT_DEFINE_CLASS(rLdtPack, cResource, 0, 0);

namespace {

struct PackEntry {
    std::string path;
    std::string data;
    u32 classId = rLdtItem::DTI.getId();
    std::string stored; // the zlib stream; compressed from data when empty
};

PackEntry packEntry(const std::string& path, const std::string& data) {
    PackEntry e;
    e.path = path;
    e.data = data;
    return e;
}

std::string deflateText(const std::string& data) {
    uLongf size = compressBound(uLong(data.size()));
    std::string out(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                        uLong(data.size()), 6),
              Z_OK);
    out.resize(size);
    return out;
}

std::string randomBytes(size_t n, u32 seed) {
    std::mt19937 rng(seed);
    std::string out(n, '\0');
    for (char& c : out) c = static_cast<char>(rng() & 0xFF);
    return out;
}

void put(std::string& out, u32 v) { out.append(reinterpret_cast<const char*>(&v), 4); }

// The package's bytes; `gap` bytes of padding lie between the table and the
// first stream.
std::string makePack(std::vector<PackEntry>& entries, u32 gap = 0) {
    for (PackEntry& e : entries) {
        if (e.stored.empty()) e.stored = deflateText(e.data);
    }
    std::string out = "LPAK";
    put(out, u32(entries.size()));
    u32 offset = u32(8 + entries.size() * rLdtPack::ENTRY_SIZE) + gap;
    for (const PackEntry& e : entries) {
        char path[32] = {};
        std::memcpy(path, e.path.c_str(), std::min<size_t>(31, e.path.size()));
        out.append(path, 32);
        put(out, e.classId);
        put(out, offset);
        put(out, u32(e.stored.size()));
        put(out, u32(e.data.size()));
        offset += u32(e.stored.size());
    }
    out.append(gap, 'g');
    for (const PackEntry& e : entries) out += e.stored;
    return out;
}

class sResourceLoaderTest : public DataFolderTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(enterDataFolder("sResourceLoaderTest_"));
        gGate = new plat::Event(true, false);
        gEntered = new plat::Event(true, false);
        {
            std::lock_guard<std::mutex> guard(gLoadsLock);
            gLoadsByPath.clear();
        }
    }
    void TearDown() override {
        gGate->set(); // never leave a loader waiting
        delete mRes;
        mRes = nullptr;
        delete gGate;
        delete gEntered;
        gGate = nullptr;
        gEntered = nullptr;
        leaveDataFolder();
    }

    void start(u32 bufferSize = sResource::DEFAULT_STREAM_BUFFER_SIZE) {
        mRes = new sResource(bufferSize);
        mRes->mForceBackGround = false;
        gItem.reset();
    }
    rLdtItem* item(const std::string& path, u32 flags) {
        return static_cast<rLdtItem*>(mRes->getResource(&rLdtItem::DTI, path.c_str(), flags));
    }
    rLdtPack* pack(const std::string& path) {
        return static_cast<rLdtPack*>(mRes->getResource(&rLdtPack::DTI, path.c_str(), sResource::LOAD_BACKGROUND));
    }
    // Waits until the loader thread has nothing left to do.
    void drain() {
        while (mRes->isLoading()) plat::sleepEx(1, false);
    }
    int loadsOf(const std::string& path) {
        std::lock_guard<std::mutex> guard(gLoadsLock);
        auto it = gLoadsByPath.find(path);
        return it == gLoadsByPath.end() ? 0 : it->second;
    }

    sResource* mRes = nullptr;
};

// ---------------------------------------------------------------------------
// Background queue

TEST_F(sResourceLoaderTest, ABackgroundRequestReturnsAtOnceAndLoadsLater) {
    start();
    write("resource\\bg\\one.ldi", "GATE and then some");
    rLdtItem* r = item("bg\\one", sResource::LOAD_BACKGROUND);
    ASSERT_NE(r, nullptr);
    gEntered->wait();
    // The loader holds it: not loaded yet, one reference for the caller and
    // one for the queue.
    EXPECT_EQ(r->getState(), 0u);
    EXPECT_EQ(r->getRefCount(), 2);
    EXPECT_TRUE(mRes->isLoading());
    // A second request shares it and queues nothing.
    rLdtItem* again = item("\\bg\\one", sResource::LOAD_BACKGROUND);
    EXPECT_EQ(again, r);
    EXPECT_EQ(r->getRefCount(), 3);

    gGate->set();
    drain();
    EXPECT_TRUE(r->isLoaded());
    EXPECT_NE(r->getTag(), 0u);
    EXPECT_EQ(r->getRefCount(), 2);
    EXPECT_EQ(r->mData, "GATE and then some");
    EXPECT_EQ(r->mSize, 18u);
    EXPECT_EQ(gItem.loads.load(), 1);
    EXPECT_EQ(gItem.finishes.load(), 1);
    mRes->release(again);
    mRes->release(r);
    EXPECT_EQ(gItem.destroyed.load(), 1);
    EXPECT_EQ(mRes->getResourceCount(), 0u);
}

TEST_F(sResourceLoaderTest, TwoRequestsBeforeTheLoadQueueOnce) {
    start();
    write("resource\\blocker.ldi", "GATE");
    write("resource\\shared.ldi", "shared");
    rLdtItem* blocker = item("blocker", sResource::LOAD_BACKGROUND);
    gEntered->wait();
    rLdtItem* a = item("shared", sResource::LOAD_BACKGROUND);
    rLdtItem* b = item("shared", sResource::LOAD_BACKGROUND | sResource::LOAD_MARK);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->getState(), 0u);
    EXPECT_EQ(a->getRefCount(), 3);
    // A request answered from the table returns the resource as it is.
    EXPECT_EQ(a->getAttr() & cResource::ATTR_MARKED, 0u);
    gGate->set();
    drain();
    EXPECT_TRUE(a->isLoaded());
    EXPECT_EQ(loadsOf("shared"), 1);
    EXPECT_EQ(a->getRefCount(), 2);
    mRes->release(a);
    mRes->release(b);
    mRes->release(blocker);
    EXPECT_EQ(gItem.destroyed.load(), gItem.created.load());
}

TEST_F(sResourceLoaderTest, AFailedBackgroundLoadIsReplacedByTheNextRequest) {
    start();
    write("resource\\broken.ldi", "FAIL");
    rLdtItem* r = item("broken", sResource::LOAD_BACKGROUND);
    ASSERT_NE(r, nullptr);
    drain();
    EXPECT_EQ(r->getState(), cResource::STATE_FAILED);
    EXPECT_EQ(r->getRefCount(), 1);

    write("resource\\broken.ldi", "fixed");
    rLdtItem* next = item("broken", sResource::LOAD_BACKGROUND);
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next, r);
    drain();
    EXPECT_TRUE(next->isLoaded());
    EXPECT_EQ(next->mData, "fixed");
    mRes->release(r);
    mRes->release(next);
    EXPECT_EQ(gItem.destroyed.load(), 2);
}

TEST_F(sResourceLoaderTest, AnEmptyFileOrAFailedFinishEndsFailed) {
    start();
    write("resource\\empty.ldi", "");
    write("resource\\nofinish.ldi", "NOFINISH");
    rLdtItem* empty = item("empty", sResource::LOAD_BACKGROUND);
    rLdtItem* nofinish = item("nofinish", sResource::LOAD_BACKGROUND);
    drain();
    EXPECT_EQ(empty->getState(), cResource::STATE_FAILED);
    EXPECT_EQ(nofinish->getState(), cResource::STATE_FAILED);
    EXPECT_EQ(loadsOf("empty"), 0);
    mRes->release(empty);
    mRes->release(nofinish);
}

// Beyond the queue's 1,024 places the requester reads the resource itself.
TEST_F(sResourceLoaderTest, AFullQueueLoadsOnTheRequestingThread) {
    start();
    write("resource\\q\\gate.ldi", "GATE");
    const u32 total = 1 + sResource::BACKGROUND_QUEUE_SIZE + 6;
    for (u32 i = 1; i < total; ++i) write("resource\\q\\" + std::to_string(i) + ".ldi", "item " + std::to_string(i));
    std::vector<rLdtItem*> items;
    items.push_back(item("q\\gate", sResource::LOAD_BACKGROUND));
    gEntered->wait(); // taken by the loader: the queue is empty again
    for (u32 i = 1; i < total; ++i) items.push_back(item("q\\" + std::to_string(i), sResource::LOAD_BACKGROUND));
    for (u32 i = 1; i < total; ++i) {
        const bool queued = i <= sResource::BACKGROUND_QUEUE_SIZE;
        ASSERT_NE(items[i], nullptr);
        EXPECT_EQ(items[i]->isLoaded(), !queued) << i;
        EXPECT_EQ(items[i]->getRefCount(), queued ? 2 : 1) << i;
    }
    gGate->set();
    drain();
    for (u32 i = 0; i < total; ++i) {
        EXPECT_TRUE(items[i]->isLoaded()) << i;
        mRes->release(items[i]);
    }
    EXPECT_EQ(gItem.loads.load(), int(total));
    EXPECT_EQ(gItem.destroyed.load(), int(total));
}

// Many threads request the same keys in the background: each key is read
// once and every thread gets the same object; the last release deletes it,
// once.
TEST_F(sResourceLoaderTest, ConcurrentBackgroundRequestsShareOneLoad) {
    start();
    const u32 keys = 16;
    const u32 threads = 8;
    for (u32 k = 0; k < keys; ++k) write("resource\\c\\" + std::to_string(k) + ".ldi", randomBytes(5000 + k, k));
    std::vector<std::vector<rLdtItem*>> got(threads, std::vector<rLdtItem*>(keys));
    std::vector<std::thread> workers;
    for (u32 t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            std::vector<u32> order(keys);
            for (u32 k = 0; k < keys; ++k) order[k] = k;
            std::shuffle(order.begin(), order.end(), std::mt19937(t));
            for (u32 k : order) got[t][k] = item("c\\" + std::to_string(k), sResource::LOAD_BACKGROUND);
        });
    }
    for (std::thread& w : workers) w.join();
    drain();
    for (u32 k = 0; k < keys; ++k) {
        ASSERT_NE(got[0][k], nullptr);
        for (u32 t = 1; t < threads; ++t) EXPECT_EQ(got[t][k], got[0][k]);
        EXPECT_TRUE(got[0][k]->isLoaded());
        EXPECT_EQ(got[0][k]->mData, randomBytes(5000 + k, k));
        EXPECT_EQ(got[0][k]->getRefCount(), int(threads));
        EXPECT_EQ(loadsOf("c\\" + std::to_string(k)), 1);
    }
    // Requests that raced past the first look-up made instances of their own
    // and deleted them again: one object per key lives.
    EXPECT_EQ(gItem.created.load() - gItem.destroyed.load(), int(keys));
    workers.clear();
    for (u32 t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (u32 k = 0; k < keys; ++k) mRes->release(got[t][k]);
        });
    }
    for (std::thread& w : workers) w.join();
    EXPECT_EQ(gItem.created.load(), gItem.destroyed.load());
    EXPECT_EQ(mRes->getResourceCount(), 0u);
}

// Requests of every kind and releases race on a few keys; every object made
// is deleted exactly once and the table ends empty.
TEST_F(sResourceLoaderTest, RacingRequestsAndReleasesFreeEveryObjectOnce) {
    start();
    const u32 keys = 6;
    for (u32 k = 0; k < keys; ++k) write("resource\\r\\" + std::to_string(k) + ".ldi", "race " + std::to_string(k));
    std::vector<std::thread> workers;
    std::atomic<int> nulls{0};
    for (u32 t = 0; t < 6; ++t) {
        workers.emplace_back([&, t] {
            std::mt19937 rng(100 + t);
            std::vector<rLdtItem*> held;
            for (u32 i = 0; i < 300; ++i) {
                const std::string path = "r\\" + std::to_string(rng() % keys);
                const u32 kind = rng() % 3;
                const u32 flags = kind == 0 ? sResource::LOAD_NOW
                                  : kind == 1 ? sResource::LOAD_BACKGROUND
                                              : sResource::LOAD_FIND_ONLY;
                rLdtItem* r = item(path, flags);
                if (r == nullptr) {
                    ++nulls;
                    continue;
                }
                held.push_back(r);
                if (rng() % 2 == 0) {
                    mRes->release(held.back());
                    held.pop_back();
                }
            }
            for (rLdtItem* r : held) mRes->release(r);
        });
    }
    for (std::thread& w : workers) w.join();
    drain();
    EXPECT_EQ(mRes->getResourceCount(), 0u);
    EXPECT_EQ(gItem.created.load(), gItem.destroyed.load());
    EXPECT_GT(gItem.created.load(), 0);
}

TEST_F(sResourceLoaderTest, StoppingFailsQueuedRequestsAndLaterOnesLoadOnTheCaller) {
    start();
    write("resource\\s\\gate.ldi", "GATE");
    write("resource\\s\\queued.ldi", "queued");
    write("resource\\s\\after.ldi", "after");
    rLdtItem* gate = item("s\\gate", sResource::LOAD_BACKGROUND);
    gEntered->wait();
    rLdtItem* queued = item("s\\queued", sResource::LOAD_BACKGROUND);
    std::thread stopper([&] { mRes->stopThreads(); });
    while ((queued->getState() & cResource::STATE_REMOVED) == 0) plat::sleepEx(1, false);
    EXPECT_TRUE(mRes->isStopped());
    gGate->set();
    stopper.join();
    // The resource in the loader's hands was past the check and loaded; the
    // queued one was skipped.
    EXPECT_TRUE(gate->isLoaded());
    EXPECT_EQ(queued->getState(), cResource::STATE_FAILED | cResource::STATE_REMOVED);
    EXPECT_EQ(loadsOf("s\\queued"), 0);
    EXPECT_EQ(queued->getRefCount(), 1);
    EXPECT_FALSE(mRes->isLoading());

    rLdtItem* after = item("s\\after", sResource::LOAD_BACKGROUND);
    ASSERT_NE(after, nullptr);
    EXPECT_TRUE(after->isLoaded());
    mRes->stopThreads(); // a second stop does nothing
    mRes->release(gate);
    mRes->release(queued);
    mRes->release(after);
    EXPECT_EQ(gItem.destroyed.load(), gItem.created.load());
}

// ---------------------------------------------------------------------------
// Archive streaming

class sResourceStreamTest : public sResourceLoaderTest {
protected:
    // Writes the package, requests it in the background and waits.
    rLdtPack* loadPack(const std::string& name, std::vector<PackEntry>& entries, u32 gap = 0) {
        write("nativePC\\" + name + ".ldp", makePack(entries, gap));
        rLdtPack* p = pack(name);
        EXPECT_NE(p, nullptr);
        drain();
        return p;
    }
    static std::vector<PackEntry> mixedEntries(const std::string& prefix, u32 count) {
        std::vector<PackEntry> entries;
        for (u32 i = 0; i < count; ++i) {
            PackEntry e;
            e.path = prefix + "\\e" + std::to_string(i);
            // Compressible text and random bytes of many sizes, so entries
            // start and end anywhere within the blocks.
            e.data = (i % 3 == 0) ? randomBytes(1000 + i * 9000, i) : std::string(500 + i * 20000, char('a' + i % 26));
            entries.push_back(e);
        }
        return entries;
    }
};

TEST_F(sResourceStreamTest, ContentsAreInflatedAndLoadedInParallel) {
    start();
    std::vector<PackEntry> entries = mixedEntries("m", 24);
    rLdtPack* p = loadPack("arc\\mixed", entries, 70000);
    ASSERT_TRUE(p->isLoaded());
    ASSERT_EQ(p->mContents.size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        auto* r = static_cast<rLdtItem*>(p->mContents[i]);
        ASSERT_NE(r, nullptr);
        EXPECT_TRUE(r->isLoaded()) << i;
        EXPECT_NE(r->getTag(), 0u) << i;
        EXPECT_EQ(r->mData, entries[i].data) << i;
        EXPECT_EQ(r->mSize, entries[i].data.size()) << i;
        EXPECT_EQ(r->getRefCount(), 1) << i; // the package's
        EXPECT_NE(r->getAttr() & cResource::ATTR_NO_FILE, 0u);
    }
    EXPECT_EQ(gItem.loads.load(), int(entries.size()));
    EXPECT_EQ(gItem.finishes.load(), int(entries.size()));
    // Later requests find the contents.
    rLdtItem* found = item("m\\e5", sResource::LOAD_FIND_ONLY);
    EXPECT_EQ(found, p->mContents[5]);
    mRes->release(found);
    // Releasing the package deletes every content nobody else holds.
    mRes->release(p);
    EXPECT_EQ(gItem.destroyed.load(), int(entries.size()));
    EXPECT_EQ(mRes->getResourceCount(), 0u);
}

TEST_F(sResourceStreamTest, ContentsAlreadyLoadedAreNotReadAgain) {
    start();
    std::vector<PackEntry> entries = mixedEntries("again", 8);
    rLdtPack* first = loadPack("twice", entries);
    ASSERT_TRUE(first->isLoaded());
    std::vector<cResource*> kept;
    for (cResource* r : first->mContents) {
        r->addRef();
        kept.push_back(r);
    }
    mRes->release(first); // its contents stay: this test holds them
    EXPECT_EQ(gItem.destroyed.load(), 0);

    rLdtPack* second = loadPack("twice", entries);
    ASSERT_TRUE(second->isLoaded());
    EXPECT_EQ(second->mContents, kept);
    EXPECT_EQ(gItem.loads.load(), 8);
    EXPECT_EQ(gItem.finishes.load(), 8); // no second finishLoad
    for (cResource* r : kept) EXPECT_EQ(r->getRefCount(), 2);
    mRes->release(second);
    for (cResource* r : kept) mRes->release(r);
    EXPECT_EQ(gItem.destroyed.load(), 8);
}

TEST_F(sResourceStreamTest, AnEntryLargerThanTheRingStreamsInChunks) {
    start(sResource::MIN_STREAM_BUFFER_SIZE);
    std::vector<PackEntry> entries;
    entries.push_back(packEntry("big\\small0", "first"));
    entries.push_back(packEntry("big\\huge", randomBytes(3 * 1024 * 1024 + 123, 7)));
    entries.push_back(packEntry("big\\small1", std::string(70000, 'z')));
    entries.push_back(packEntry("big\\random", randomBytes(400000, 9)));
    rLdtPack* p = loadPack("big", entries);
    ASSERT_TRUE(p->isLoaded());
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(static_cast<rLdtItem*>(p->mContents[i])->mData, entries[i].data) << i;
    }
    mRes->release(p);
    EXPECT_EQ(gItem.destroyed.load(), int(entries.size()));
}

TEST_F(sResourceStreamTest, AnUnknownClassLeavesAnEmptySlot) {
    start();
    std::vector<PackEntry> entries = mixedEntries("u", 3);
    entries[1].classId = 0x7FFFFFF1; // names no class
    rLdtPack* p = loadPack("unknown", entries);
    ASSERT_TRUE(p->isLoaded());
    EXPECT_NE(p->mContents[0], nullptr);
    EXPECT_EQ(p->mContents[1], nullptr);
    EXPECT_EQ(static_cast<rLdtItem*>(p->mContents[2])->mData, entries[2].data);
    mRes->release(p);
}

// Bad packages fail cleanly: the package ends failed, its contents are
// released, and nothing waits forever.
TEST_F(sResourceStreamTest, BadPackagesFailAndReleaseTheirContents) {
    struct Case {
        const char* name;
        void (*spoil)(std::vector<PackEntry>&);
        u32 cut; // bytes cut off the end of the file
    };
    const Case cases[] = {
        {"content load fails", [](std::vector<PackEntry>& e) { e[3].data = "FAIL" + e[3].data; }, 0},
        {"finish fails", [](std::vector<PackEntry>& e) { e[2].data = "NOFINISH"; }, 0},
        {"bad stream", [](std::vector<PackEntry>& e) { e[4].stored = randomBytes(e[4].data.size() / 2 + 10, 3); }, 0},
        {"stream shorter than its data",
         [](std::vector<PackEntry>& e) {
             e[1].stored = deflateText(e[1].data);
             e[1].stored.resize(e[1].stored.size() / 2);
         },
         0},
        {"truncated file", [](std::vector<PackEntry>&) {}, 5000},
        {"truncated inside the table", [](std::vector<PackEntry>&) {}, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        std::vector<PackEntry> entries = mixedEntries("bad", 6);
        c.spoil(entries);
        std::string bytes = makePack(entries);
        if (c.cut == 0xFFFFFFFF) {
            bytes.resize(8 + rLdtPack::ENTRY_SIZE * 2);
        } else {
            bytes.resize(bytes.size() - c.cut);
        }
        write("nativePC\\bad.ldp", bytes);
        rLdtPack* p = pack("bad");
        ASSERT_NE(p, nullptr);
        drain();
        EXPECT_TRUE(p->isFailed());
        EXPECT_TRUE(p->mContents.empty());
        mRes->release(p);
        EXPECT_EQ(mRes->getResourceCount(), 0u);
        EXPECT_EQ(gItem.destroyed.load(), gItem.created.load());
        delete mRes;
        mRes = nullptr;
        ASSERT_EQ(::chdir(mDir.c_str()), 0);
        ZtFile::setCurrentDirectory(mEngine.c_str());
    }
}

TEST_F(sResourceStreamTest, EntriesOutOfFileOrderFail) {
    start();
    std::vector<PackEntry> entries = mixedEntries("order", 3);
    std::string bytes = makePack(entries);
    // Point entry 2 into the middle of entry 1's stream.
    u32 offset1;
    std::memcpy(&offset1, bytes.data() + 8 + rLdtPack::ENTRY_SIZE + 36, 4);
    std::memcpy(bytes.data() + 8 + 2 * rLdtPack::ENTRY_SIZE + 36, &offset1, 4);
    write("nativePC\\order.ldp", bytes);
    rLdtPack* p = pack("order");
    drain();
    EXPECT_TRUE(p->isFailed());
    mRes->release(p);
    EXPECT_EQ(gItem.destroyed.load(), gItem.created.load());
    EXPECT_EQ(mRes->getResourceCount(), 0u);
}

TEST_F(sResourceStreamTest, TheArchiveQueueHoldsAtMost4096Entries) {
    for (u32 count : {sResource::ARCHIVE_QUEUE_SIZE, sResource::ARCHIVE_QUEUE_SIZE + 1}) {
        SCOPED_TRACE(count);
        start();
        std::vector<PackEntry> entries;
        const std::string stored = deflateText("tiny");
        for (u32 i = 0; i < count; ++i) {
            entries.push_back(packEntry("n\\" + std::to_string(i), "tiny"));
            entries.back().stored = stored;
        }
        rLdtPack* p = loadPack("many", entries);
        EXPECT_EQ(p->isLoaded(), count <= sResource::ARCHIVE_QUEUE_SIZE);
        EXPECT_EQ(p->isFailed(), count > sResource::ARCHIVE_QUEUE_SIZE);
        mRes->release(p);
        EXPECT_EQ(mRes->getResourceCount(), 0u);
        EXPECT_EQ(gItem.destroyed.load(), gItem.created.load());
        delete mRes;
        mRes = nullptr;
        ASSERT_EQ(::chdir(mDir.c_str()), 0);
        ZtFile::setCurrentDirectory(mEngine.c_str());
    }
}

// Stopping the manager while a package streams cancels the streaming: the
// package fails and releases its contents, and the stop returns.
TEST_F(sResourceStreamTest, StoppingCancelsAStreamingPackage) {
    start();
    std::vector<PackEntry> entries = mixedEntries("stop", 10);
    entries[0].data = "GATE" + entries[0].data;
    write("nativePC\\stop.ldp", makePack(entries));
    rLdtPack* p = pack("stop");
    gEntered->wait();
    std::thread stopper([&] { mRes->stopThreads(); });
    while ((p->getState() & cResource::STATE_REMOVED) == 0) plat::sleepEx(1, false);
    gGate->set();
    stopper.join();
    EXPECT_TRUE(p->isFailed());
    EXPECT_TRUE(p->mContents.empty());
    mRes->release(p);
    EXPECT_EQ(gItem.destroyed.load(), gItem.created.load());
}

TEST_F(sResourceStreamTest, OneProcessorStreamsWithOneThread) {
    TestProcessor cpu(1);
    sMain* main = static_cast<sMain*>(sMain::DTI.newInstance());
    ASSERT_NE(main, nullptr);
    mRes = new sResource();
    gItem.reset();
    EXPECT_EQ(mRes->getDecompressThreadNum(), 1u);
    EXPECT_TRUE(mRes->mForceBackGround);
    // The switch makes background packages read on the loading thread alone,
    // which this package refuses.
    std::vector<PackEntry> entries = mixedEntries("one", 6);
    rLdtPack* refused = loadPack("one", entries);
    EXPECT_NE(refused->getAttr() & cResource::ATTR_LOADING_THREAD, 0u);
    EXPECT_TRUE(refused->isFailed());
    mRes->release(refused);

    mRes->mForceBackGround = false;
    rLdtPack* p = loadPack("one", entries);
    ASSERT_TRUE(p->isLoaded());
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(static_cast<rLdtItem*>(p->mContents[i])->mData, entries[i].data) << i;
    }
    mRes->release(p);
    delete mRes;
    mRes = nullptr;
    delete main;
}

// The entry stream hands out exactly the entry's bytes and reports a stream
// that ends before its stated size.
TEST_F(sResourceStreamTest, ShortStreamsDeliverOnlyWhatTheyHold) {
    start();
    std::vector<PackEntry> entries;
    PackEntry e;
    e.path = "short\\s";
    e.data = std::string(10000, 'q');
    e.stored = deflateText(std::string(4000, 'q')); // inflates to less than stated
    entries.push_back(e);
    rLdtPack* p = loadPack("short", entries);
    // The item reads 3,000-byte pieces: the second piece comes back short.
    EXPECT_TRUE(p->isFailed());
    mRes->release(p);
    EXPECT_EQ(gItem.destroyed.load(), gItem.created.load());
}

} // namespace
