#include "runtime/rArchive.h"

#include "framework/ZtError.h"
#include "framework/ZtFile.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtStream.h"
#include "platform/PlatThread.h"
#include "runtime/rVibration.h"
#include "runtime/sResource.h"
#include "tests/runtime/AllocationProbe.h"
#include "tests/runtime/DataFolderTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace fs = std::filesystem;

namespace {

std::atomic<int> gCreated{0};
std::atomic<int> gDestroyed{0};
std::atomic<int> gLoads{0};

// Holds the load of the contained resource at GATE_PATH until the test opens
// the gate, so that a test can act while an archive is half loaded.
constexpr const char* GATE_PATH = "g\\gate";
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool open = true;

    void pass() {
        std::unique_lock<std::mutex> lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(20), [this] { return open; });
    }
    bool waitEntered() {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [this] { return entered; });
    }
    void set(bool isOpen) {
        std::lock_guard<std::mutex> lock(mutex);
        open = isOpen;
        if (!isOpen) entered = false;
        changed.notify_all();
    }
};
Gate gGate;

// The contained resource of the tests: reads its whole stream in pieces of
// 5,000 bytes, checks every count and that nothing follows. Data beginning
// with "FAIL" fails the load.
class rArtItem : public cResource {
    ZT_OBJECT(rArtItem)

public:
    rArtItem() { ++gCreated; }
    ~rArtItem() override { ++gDestroyed; }
    const char* getExtension() override { return "ari"; }
    bool load(ZtStream* stream) override {
        ++gLoads;
        if (std::strcmp(mPath, GATE_PATH) == 0) gGate.pass();
        const u32 size = stream->getSize();
        mData.resize(size);
        u32 at = 0;
        while (at < size) {
            const u32 want = std::min<u32>(5000, size - at);
            if (stream->read(mData.data() + at, want) != want) return false;
            at += want;
        }
        char extra;
        if (stream->read(&extra, 1) != 0) return false;
        return mData.rfind("FAIL", 0) != 0;
    }
    std::string mData;
};

// A contained resource that reads its whole stream in one read, as most
// resources do: the entry is inflated in one call unless that is switched
// off. Nothing may follow.
class rArtWholeItem : public cResource {
    ZT_OBJECT(rArtWholeItem)

public:
    rArtWholeItem() { ++gCreated; }
    ~rArtWholeItem() override { ++gDestroyed; }
    const char* getExtension() override { return "arw"; }
    bool load(ZtStream* stream) override {
        ++gLoads;
        const u32 size = stream->getSize();
        mData.resize(size);
        if (size != 0 && stream->read(mData.data(), size) != size) return false;
        char extra;
        return stream->read(&extra, 1) == 0;
    }
    std::string mData;
};

// Chooses how entries read whole are inflated while it lives.
class WholeInflateScope {
public:
    explicit WholeInflateScope(bool whole) : mSaved(rArchive::isWholeInflate()) { rArchive::setWholeInflate(whole); }
    ~WholeInflateScope() { rArchive::setWholeInflate(mSaved); }
    WholeInflateScope(const WholeInflateScope&) = delete;
    WholeInflateScope& operator=(const WholeInflateScope&) = delete;

private:
    bool mSaved;
};

} // namespace

ZT_DEFINE_CLASS(rArtItem, cResource, 0, 0);
ZT_DEFINE_CLASS(rArtWholeItem, cResource, 0, 0);

namespace {

struct Item {
    std::string path;
    std::string data;
    u32 classId = rArtItem::DTI.getId();
    u32 quality = 2;
};

// Compressible text of `n` bytes, different per seed.
std::string textData(size_t n, u32 seed) {
    static const char* words[] = {"stage ", "enemy ", "motion ", "texture ", "layout ", "sound ", "effect "};
    std::mt19937 rng(seed);
    std::string out;
    while (out.size() < n) out += words[rng() % 7];
    out.resize(n);
    return out;
}

std::string randomBytes(size_t n, u32 seed) {
    std::mt19937 rng(seed);
    std::string out(n, '\0');
    for (char& c : out) c = char(rng() & 0xFF);
    return out;
}

// A content archive written by the archive's own writer.
std::string buildArchive(const std::vector<Item>& items) {
    std::vector<rArchive::WriteEntry> entries;
    for (const Item& i : items) {
        entries.push_back({i.path.c_str(), i.classId, i.quality, i.data.data(), u32(i.data.size())});
    }
    ZtMemoryStream out;
    EXPECT_TRUE(rArchive::writeArchive(&out, entries.data(), u32(entries.size())));
    const u32 size = out.getPosition();
    return std::string(static_cast<const char*>(out.getBuffer()), size);
}

u32 get32(const std::string& s, size_t at) {
    u32 v;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}
void set32(std::string& s, size_t at, u32 v) { std::memcpy(s.data() + at, &v, 4); }
size_t entryAt(u32 i) { return rArchive::HEADER_SIZE + size_t(i) * rArchive::ENTRY_SIZE; }

class rArchiveTest : public DataFolderTest {
protected:
    void SetUp() override {
        const char* suite = ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name();
        ASSERT_NO_FATAL_FAILURE(enterDataFolder(std::string("rArchiveTest_") + suite + "_", 150));
        mRes = new sResource();
        mRes->mForceBackGround = false;
        gCreated = 0;
        gDestroyed = 0;
        gLoads = 0;
    }
    void TearDown() override {
        delete mRes;
        leaveDataFolder();
    }

    void writeArchive(const std::string& path, const std::string& bytes) { write("nativePC\\" + path + ".arc", bytes); }

    // Requests the archive and, for a background request, waits until the
    // loader is done. Null when the archive failed.
    rArchive* request(const std::string& path, u32 flags) {
        cResource* r = mRes->getResource(&rArchive::DTI, path.c_str(), flags);
        if (r == nullptr) return nullptr;
        if (flags & sResource::LOAD_BACKGROUND) {
            while (mRes->isLoading()) plat::sleepEx(1, false);
        }
        if (!r->isLoaded()) {
            EXPECT_TRUE(r->isFailed());
            mRes->release(r);
            return nullptr;
        }
        return static_cast<rArchive*>(r);
    }
    rArtItem* findItem(const std::string& path) {
        return static_cast<rArtItem*>(mRes->getResource(&rArtItem::DTI, path.c_str(), sResource::LOAD_FIND_ONLY));
    }

    sResource* mRes = nullptr;
};

// The two strategies: read at once on the calling thread (one entry after
// the other), and in the background, where the loader thread streams the
// file to the decompression threads; the loader can also be told to read
// the entries itself.
struct Strategy {
    const char* name;
    u32 flags;
};
const Strategy kStrategies[] = {
    {"Sequential", sResource::LOAD_NOW},
    {"Parallel", sResource::LOAD_BACKGROUND},
    {"LoaderOnly", sResource::LOAD_BACKGROUND | sResource::LOAD_ON_LOADING_THREAD},
};

class rArchiveStrategyTest : public rArchiveTest, public ::testing::WithParamInterface<Strategy> {};

std::vector<Item> mixedItems(u32 count, u32 seed) {
    std::vector<Item> items;
    std::mt19937 rng(seed);
    for (u32 i = 0; i < count; ++i) {
        Item item;
        item.path = "stage\\s" + std::to_string(i % 7) + "\\item" + std::to_string(i);
        size_t size;
        switch (i % 10) {
        case 0: size = 200000 + rng() % 300000; break; // several blocks
        case 1: size = 1 + rng() % 16; break;
        default: size = 100 + rng() % 9000; break;
        }
        item.data = (i % 13 == 5) ? randomBytes(size, seed + i) : textData(size, seed + i);
        items.push_back(item);
    }
    // One entry larger than the streaming ring.
    Item big;
    big.path = "stage\\big";
    big.data = randomBytes(1536 * 1024, seed) + textData(512 * 1024, seed);
    items.insert(items.begin() + items.size() / 2, big);
    return items;
}

TEST_P(rArchiveStrategyTest, EveryEntryLoadsWithItsData) {
    const std::vector<Item> items = mixedItems(300, 7);
    writeArchive("arc\\DX9\\st01", buildArchive(items));
    rArchive* archive = request("arc\\DX9\\st01", GetParam().flags);
    ASSERT_NE(archive, nullptr);
    ASSERT_EQ(archive->ResourceNum, items.size());
    u32 total = 0;
    for (u32 i = 0; i < items.size(); ++i) {
        rArtItem* item = static_cast<rArtItem*>(archive->getResourceAt(i));
        ASSERT_NE(item, nullptr) << i;
        EXPECT_TRUE(item->isLoaded()) << i;
        EXPECT_NE(item->getTag(), 0u) << i;
        EXPECT_STREQ(item->mPath, items[i].path.c_str());
        EXPECT_EQ(item->mSize, items[i].data.size());
        EXPECT_TRUE(item->mData == items[i].data) << items[i].path;
        EXPECT_EQ(item->getRefCount(), 1); // the archive's
        total += u32(items[i].data.size());
    }
    EXPECT_EQ(archive->TotalSize, total);
    EXPECT_EQ(archive->getTotalSize(), total);
    EXPECT_EQ(gLoads.load(), int(items.size()));

    // Later requests find the contents loaded.
    rArtItem* again = findItem(items[3].path);
    EXPECT_EQ(again, archive->getResourceAt(3));
    mRes->release(again);

    mRes->release(archive);
    EXPECT_EQ(gDestroyed.load(), gCreated.load());
    EXPECT_EQ(mRes->getResourceCount(), 0u);
}

TEST_P(rArchiveStrategyTest, LoadedContentsAreSharedNotReadAgain) {
    const std::vector<Item> items = {{"a\\one", "first entry"}, {"a\\two", textData(70000, 2)}, {"a\\three", "3"}};
    const std::string bytes = buildArchive(items);
    writeArchive("first", bytes);
    writeArchive("second", bytes);
    rArchive* first = request("first", sResource::LOAD_NOW);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(gLoads.load(), 3);

    // The same archive again: the same object, nothing read.
    rArchive* same = request("first", GetParam().flags);
    EXPECT_EQ(same, first);
    EXPECT_EQ(gLoads.load(), 3);

    // Another archive with the same contents holds its own references on
    // the loaded resources and reads none of them.
    rArchive* second = request("second", GetParam().flags);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(gLoads.load(), 3);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(second->getResourceAt(i), first->getResourceAt(i));
        EXPECT_EQ(first->getResourceAt(i)->getRefCount(), 2);
    }
    mRes->release(first);
    mRes->release(same);
    EXPECT_EQ(gDestroyed.load(), 0); // the second archive still holds them
    mRes->release(second);
    EXPECT_EQ(gDestroyed.load(), 3);
    EXPECT_EQ(mRes->getResourceCount(), 0u);
}

TEST_P(rArchiveStrategyTest, AFailingContentFailsTheArchiveAndLeavesNothing) {
    const std::vector<Item> items = {{"f\\good", textData(3000, 1)}, {"f\\bad", "FAIL here"}, {"f\\after", "x"}};
    writeArchive("failing", buildArchive(items));
    EXPECT_EQ(request("failing", GetParam().flags), nullptr);
    EXPECT_EQ(mRes->getResourceCount(), 0u);
    EXPECT_EQ(gDestroyed.load(), gCreated.load());
}

// An entry of size 0 fails as an empty file does, on every path.
TEST_P(rArchiveStrategyTest, AnEmptyEntryFailsTheArchive) {
    const std::vector<Item> items = {{"z\\before", textData(3000, 1)}, {"z\\empty", ""}, {"z\\after", "x"}};
    writeArchive("empty-entry", buildArchive(items));
    EXPECT_EQ(request("empty-entry", GetParam().flags), nullptr);
    EXPECT_EQ(mRes->getResourceCount(), 0u);
    EXPECT_EQ(gDestroyed.load(), gCreated.load());
}

// The same path twice in one archive names one resource object: it is read
// once, from the first entry, and the archive holds it in both slots.
TEST_P(rArchiveStrategyTest, ThePathTwiceLoadsOneObjectOnce) {
    const std::vector<Item> items = {{"d\\same", textData(300000, 1)},
                                     {"d\\small", "small"},
                                     {"d\\same", textData(300000, 2)},
                                     {"d\\tiny", "t"},
                                     {"d\\tiny", "u"}};
    writeArchive("twice", buildArchive(items));
    rArchive* archive = request("twice", GetParam().flags);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(gLoads.load(), 3);
    EXPECT_EQ(gCreated.load(), 3);
    ASSERT_EQ(archive->getResourceAt(0), archive->getResourceAt(2));
    ASSERT_EQ(archive->getResourceAt(3), archive->getResourceAt(4));
    auto* same = static_cast<rArtItem*>(archive->getResourceAt(0));
    EXPECT_TRUE(same->isLoaded());
    EXPECT_TRUE(same->mData == items[0].data);
    EXPECT_EQ(static_cast<rArtItem*>(archive->getResourceAt(3))->mData, "t");
    EXPECT_EQ(same->getRefCount(), 2); // one per slot
    mRes->release(archive);
    EXPECT_EQ(gDestroyed.load(), 3);
    EXPECT_EQ(mRes->getResourceCount(), 0u);
}

// Bad archives: each is a good archive changed in one place. Every one
// fails cleanly and leaves no contained resource behind.
struct Corruption {
    const char* name;
    std::function<void(std::string&)> change;
};

std::vector<Item> corruptionItems(u32 classId) {
    std::vector<Item> items = {
        {"c\\first", textData(40000, 11)}, {"c\\second", textData(300000, 12)}, {"c\\third", textData(500, 13)}};
    for (Item& item : items) item.classId = classId;
    return items;
}

std::vector<Corruption> corruptions() {
    return {
        {"TableCutShort", [](std::string& s) { s.resize(rArchive::HEADER_SIZE + rArchive::ENTRY_SIZE + 10); }},
        {"FileCutInsideData", [](std::string& s) { s.resize(s.size() - 100); }},
        {"OffsetBeyondFile", [](std::string& s) { set32(s, entryAt(1) + 76, u32(s.size()) + 5000); }},
        {"OffsetInsideTable", [](std::string& s) { set32(s, entryAt(0) + 76, 20); }},
        {"CompressedSizeBeyondFile", [](std::string& s) { set32(s, entryAt(2) + 68, 0x7FFFFFF0); }},
        {"CompressedSizeCutShort", [](std::string& s) { set32(s, entryAt(1) + 68, get32(s, entryAt(1) + 68) / 2); }},
        {"CorruptStream",
         [](std::string& s) {
             const u32 at = get32(s, entryAt(1) + 76);
             for (u32 i = 20; i < 60; ++i) s[at + i] = char(s[at + i] ^ 0x5A);
         }},
        {"CorruptStreamHeader", [](std::string& s) { s[get32(s, entryAt(0) + 76)] = 0x11; }},
        {"StreamShorterThanItsSize",
         [](std::string& s) { set32(s, entryAt(2) + 72, get32(s, entryAt(2) + 72) + 10); }},
        {"StreamLongerThanItsSize",
         [](std::string& s) { set32(s, entryAt(2) + 72, get32(s, entryAt(2) + 72) - 10); }},
        {"ImpossibleSize", [](std::string& s) { set32(s, entryAt(2) + 72, 0x1FFFFFFF); }},
        {"UnterminatedPath", [](std::string& s) { std::memset(s.data() + entryAt(1), 'p', 64); }},
        {"PathLeavingTheFolder", [](std::string& s) { std::memcpy(s.data() + entryAt(1), "..\\..\\x", 8); }},
        {"PathLeavingBySlash", [](std::string& s) { std::memcpy(s.data() + entryAt(1), "c/../../x", 10); }},
        {"PathWithDrive", [](std::string& s) { std::memcpy(s.data() + entryAt(1), "D:\\x", 5); }},
        {"EmptyPath", [](std::string& s) { s[entryAt(0)] = 0; }},
    };
}

// Every bad archive fails the same way whether its entries are inflated in
// one call or streamed: by a resource that reads its entry whole and by one
// that reads in pieces (which reads its small entries whole too).
TEST_P(rArchiveStrategyTest, BadArchivesFailCleanly) {
    struct Outcome {
        bool loaded;
        u32 left;
        int loads;
        bool operator==(const Outcome&) const = default;
    };
    const bool inOrder = (GetParam().flags & sResource::LOAD_BACKGROUND) == 0 ||
                         (GetParam().flags & sResource::LOAD_ON_LOADING_THREAD) != 0;
    u32 n = 0;
    for (u32 classId : {rArtWholeItem::DTI.getId(), rArtItem::DTI.getId()}) {
        const std::string good = buildArchive(corruptionItems(classId));
        for (const Corruption& c : corruptions()) {
            SCOPED_TRACE(c.name);
            Outcome outcome[2];
            for (bool whole : {false, true}) {
                SCOPED_TRACE(whole ? "inflated whole" : "streamed");
                WholeInflateScope scope(whole);
                std::string bytes = good;
                c.change(bytes);
                const std::string path = "bad\\case" + std::to_string(n++);
                writeArchive(path, bytes);
                gLoads = 0;
                rArchive* archive = request(path, GetParam().flags);
                EXPECT_EQ(archive, nullptr);
                if (archive != nullptr) mRes->release(archive);
                EXPECT_EQ(mRes->getResourceCount(), 0u);
                EXPECT_EQ(gDestroyed.load(), gCreated.load());
                outcome[whole] = {archive != nullptr, mRes->getResourceCount(), inOrder ? gLoads.load() : 0};
            }
            EXPECT_TRUE(outcome[0] == outcome[1]);
        }
        // The same archive unchanged loads.
        writeArchive("good" + std::to_string(classId), good);
        rArchive* archive = request("good" + std::to_string(classId), GetParam().flags);
        ASSERT_NE(archive, nullptr);
        mRes->release(archive);
    }
}

// Entries read whole give the same bytes inflated in one call as streamed
// through zlib, on every path: entries of a few bytes, of several blocks, of
// more than the streaming ring, text and noise.
TEST_P(rArchiveStrategyTest, BothInflatePathsGiveTheSameResources) {
    std::vector<Item> items = mixedItems(120, 21);
    for (Item& item : items) item.classId = rArtWholeItem::DTI.getId();
    writeArchive("paths", buildArchive(items));
    for (bool whole : {false, true}) {
        SCOPED_TRACE(whole ? "inflated whole" : "streamed");
        WholeInflateScope scope(whole);
        const u32 inflatedBefore = rArchive::getWholeInflateCount();
        rArchive* archive = request("paths", GetParam().flags);
        ASSERT_NE(archive, nullptr);
        ASSERT_EQ(archive->ResourceNum, items.size());
        for (u32 i = 0; i < items.size(); ++i) {
            auto* item = static_cast<rArtWholeItem*>(archive->getResourceAt(i));
            ASSERT_NE(item, nullptr) << i;
            EXPECT_TRUE(item->isLoaded()) << i;
            EXPECT_TRUE(item->mData == items[i].data) << items[i].path;
        }
        // Inflated in one call each, or not at all.
        EXPECT_EQ(rArchive::getWholeInflateCount() - inflatedBefore, whole ? u32(items.size()) : 0u);
        mRes->release(archive);
        EXPECT_EQ(mRes->getResourceCount(), 0u);
    }
}

TEST_P(rArchiveStrategyTest, EntryQualityFollowsTheArchiveQuality) {
    struct Case {
        u32 requestQuality; // request flag
        u32 step;
        u32 expected;
    };
    const Case cases[] = {
        {0, 2, 2},
        {sResource::LOAD_QUALITY_4, 7, 4},
        {sResource::LOAD_QUALITY_0, 0, 0},
        {sResource::LOAD_QUALITY_3, 1, 2},
    };
    u32 n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        Item item{"q\\item" + std::to_string(n), std::string(256, 'q'), rArtItem::DTI.getId(), c.step};
        const std::string path = "q" + std::to_string(n++);
        std::string bytes = buildArchive({item});
        EXPECT_EQ(get32(bytes, entryAt(0) + 72), 256u | (c.step << 29));
        writeArchive(path, bytes);
        rArchive* archive = request(path, GetParam().flags | c.requestQuality);
        ASSERT_NE(archive, nullptr);
        EXPECT_EQ(archive->getResourceAt(0)->getQuality(), c.expected);
        EXPECT_EQ(archive->getResourceAt(0)->mSize, 256u);
        mRes->release(archive);
    }
}

// A contained vibration list whose header asks for 3.5 GB in a 16-byte
// entry fails on every path (the game thread, the loader thread and the
// decompression threads) without the block being allocated.
TEST_P(rArchiveStrategyTest, ContainedHeaderSizesAreCheckedBeforeAllocating) {
    const std::string vib("\x56\x49\x42\x00\x24\x08\x11\x20\x00\x00\x00\xd5\x3c\x00\x01\x00", 16);
    std::vector<Item> items = {{"v\\before", textData(2000, 1)}, {"v\\list", vib}, {"v\\after", "x"}};
    items[1].classId = rVibration::DTI.getId();
    writeArchive("vib", buildArchive(items));
    AllocationProbe probe(rVibration::DTI.getCategory());
    EXPECT_EQ(request("vib", GetParam().flags), nullptr);
    EXPECT_LT(probe.largest(), 16u << 20);
    EXPECT_EQ(mRes->getResourceCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Strategies, rArchiveStrategyTest, ::testing::ValuesIn(kStrategies),
                         [](const ::testing::TestParamInfo<Strategy>& info) { return std::string(info.param.name); });

TEST(rArchiveQualityTest, StepIsAddedToTheArchiveQualityAndClamped) {
    EXPECT_EQ(rArchive::entryQuality(2, 2), 2u);
    EXPECT_EQ(rArchive::entryQuality(4, 7), 4u);
    EXPECT_EQ(rArchive::entryQuality(0, 0), 0u);
    EXPECT_EQ(rArchive::entryQuality(0, 1), 0u);
    EXPECT_EQ(rArchive::entryQuality(3, 0), 1u);
}

TEST_F(rArchiveTest, HeadersOtherThanTheTwoMagicsAndVersionSevenFail) {
    struct Case {
        const char* name;
        std::string header;
    };
    const Case cases[] = {
        {"ReferenceVersion6", std::string("ARCS\x06\x00\x00\x00", 8)},
        {"ContentVersion8", std::string("ARC\x00\x08\x00\x00\x00", 8)},
        {"ArcThenOne", std::string("ARC\x01\x07\x00\x00\x00", 8)},
        {"ArcThenT", std::string("ARCT\x07\x00\x00\x00", 8)},
        {"OtherMagic", std::string("PACK\x07\x00\x00\x00", 8)},
        {"ShortHeader", std::string("ARC\x00\x07", 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A full header is followed by a table; the short one is the whole file.
        writeArchive(c.name, c.header.size() < 8 ? c.header : c.header + std::string(200, '\0'));
        EXPECT_EQ(request(c.name, sResource::LOAD_NOW), nullptr);
    }
    EXPECT_EQ(gCreated.load(), 0);
    EXPECT_EQ(mRes->getResourceCount(), 0u);
}

// The entry count sizes the resource array and the table: a count whose
// table is not in the file fails before either is allocated.
TEST(rArchiveHeaderTest, EntryCountsBeyondTheFileFailBeforeAllocating) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"ContentHeaderAlone", std::string("ARC\x00\x07\x00\xFF\xFF", 8)},
        {"ReferenceHeaderAlone", std::string("ARCS\x07\x00\xFF\xFF", 8)},
        {"ContentTableOneByteShort", std::string("ARC\x00\x07\x00\x02\x00", 8) + std::string(159, '\0')},
        {"ReferenceTableOneByteShort", std::string("ARCS\x07\x00\x02\x00", 8) + std::string(15, '\0')},
    };
    AllocationProbe archiveProbe(rArchive::DTI.getCategory());
    AllocationProbe tempProbe(ZtStream::TEMP_CATEGORY);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rArchive archive;
        std::string bytes = c.bytes;
        ZtMemoryStream stream(bytes.data(), u32(bytes.size()), ZtMemoryStream::MODE_READ);
        archiveProbe.reset();
        tempProbe.reset();
        EXPECT_FALSE(archive.loadArchive(&stream));
        EXPECT_EQ(archive.Resources, nullptr);
        EXPECT_EQ(archive.ResourceNum, 0u);
        EXPECT_LE(archiveProbe.largest(), u32(bytes.size()));
        EXPECT_LE(tempProbe.largest(), u32(bytes.size()));
    }
}

TEST_F(rArchiveTest, AnEmptyArchiveLoads) {
    writeArchive("empty", buildArchive({}));
    rArchive* archive = request("empty", sResource::LOAD_NOW);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(archive->ResourceNum, 0u);
    EXPECT_EQ(archive->Resources, nullptr);
    mRes->release(archive);
}

TEST_F(rArchiveTest, UnknownClassesFailSequentialLoadsAndAreSkippedInParallel) {
    std::vector<Item> items = {{"u\\known", "known"}, {"u\\unknown", "nobody reads this"}, {"u\\last", "last"}};
    items[1].classId = 0x7FFFFFF1; // no class has this id
    ASSERT_EQ(ZtDTI::findById(items[1].classId), nullptr);
    const std::string bytes = buildArchive(items);
    writeArchive("now", bytes);
    EXPECT_EQ(request("now", sResource::LOAD_NOW), nullptr);
    EXPECT_EQ(mRes->getResourceCount(), 0u);

    writeArchive("streamed", bytes);
    rArchive* archive = request("streamed", sResource::LOAD_BACKGROUND);
    ASSERT_NE(archive, nullptr);
    EXPECT_NE(archive->getResourceAt(0), nullptr);
    EXPECT_EQ(archive->getResourceAt(1), nullptr);
    ASSERT_NE(archive->getResourceAt(2), nullptr);
    EXPECT_EQ(static_cast<rArtItem*>(archive->getResourceAt(2))->mData, "last");
    EXPECT_EQ(archive->TotalSize, 5u + 17u + 4u); // every entry counts
    mRes->release(archive);
}

TEST_F(rArchiveTest, ReferenceArchivesHoldWhatIsLoadedAndKeepNullSlots) {
    writeArchive("content", buildArchive({{"r\\a", "alpha"}, {"r\\b", "beta"}}));
    rArchive* content = request("content", sResource::LOAD_NOW);
    ASSERT_NE(content, nullptr);
    const u64 keys[] = {content->getResourceAt(1)->mID,
                        sResource::makeKey(rArtItem::DTI.getId(), sResource::hashPath("r\\missing")),
                        content->getResourceAt(0)->mID};
    ZtMemoryStream out;
    ASSERT_TRUE(rArchive::writeReferenceArchive(&out, keys, 3));
    const std::string bytes(static_cast<const char*>(out.getBuffer()), out.getPosition());
    EXPECT_EQ(bytes.substr(0, 4), "ARCS");
    writeArchive("refs", bytes);
    rArchive* refs = request("refs", sResource::LOAD_NOW);
    ASSERT_NE(refs, nullptr);
    ASSERT_EQ(refs->ResourceNum, 3u);
    EXPECT_EQ(refs->getResourceAt(0), content->getResourceAt(1));
    EXPECT_EQ(refs->getResourceAt(1), nullptr);
    EXPECT_EQ(refs->getResourceAt(2), content->getResourceAt(0));
    EXPECT_EQ(content->getResourceAt(0)->getRefCount(), 2);
    mRes->release(content);
    EXPECT_EQ(gDestroyed.load(), 0);
    mRes->release(refs);
    EXPECT_EQ(gDestroyed.load(), 2);

    // A reference table cut short fails.
    writeArchive("short", bytes.substr(0, bytes.size() - 3));
    EXPECT_EQ(request("short", sResource::LOAD_NOW), nullptr);
}

TEST_F(rArchiveTest, PropertiesAndTotalSizeOfNestedArchives) {
    // An archive that contains another archive (8 + 8 x its contents) and
    // an item (its size).
    writeArchive("inner", buildArchive({{"n\\a", "aaaa"}, {"n\\b", "bbbbbb"}}));
    rArchive* inner = request("inner", sResource::LOAD_NOW);
    ASSERT_NE(inner, nullptr);
    std::vector<Item> outer = {{"n\\item", textData(1000, 3)}, {"inner", "ignored"}};
    outer[1].classId = rArchive::DTI.getId();
    writeArchive("outer", buildArchive(outer));
    rArchive* archive = request("outer", sResource::LOAD_NOW);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(archive->getResourceAt(1), inner); // already loaded: shared
    EXPECT_EQ(archive->getTotalSize(), 1000u + 8u + 16u);
    EXPECT_EQ(archive->TotalSize, 1000u + 7u);

    ZtPropertyList list;
    archive->registerProperties(&list);
    const char* names[] = {"mPath", "mID",       "mRefCount",    "mSize",    "mAttr", "mTag",
                           "mState", "mQuality", "ResourceNum", "TotalSize", "mElapsedTime", "Resources"};
    const u32 types[] = {0x830020, 0x30007,  0x3000A,  0x30006, 0x30006,  0x830006,
                         0x830006, 0x910006, 0x830006, 0x830006, 0x3000C, 0xA30002};
    ASSERT_EQ(list.getCount(), std::size(names));
    for (u32 i = 0; i < std::size(names); ++i) {
        EXPECT_STREQ(list.getAt(i)->name, names[i]);
        EXPECT_EQ(list.getAt(i)->type, types[i]) << names[i];
    }
    EXPECT_EQ(list.find("ResourceNum")->getU32(), 2u);
    EXPECT_EQ(list.find("TotalSize")->getU32(), 1024u);
    ZtProperty* resources = list.find("Resources");
    EXPECT_EQ(resources->getCount(), 2u);
    ZtProperty element = *resources;
    element.index = 1;
    EXPECT_EQ(element.getObject(), inner);
    EXPECT_EQ(archive->getAttr() & cResource::ATTR_NATIVE, cResource::ATTR_NATIVE);
    EXPECT_STREQ(archive->getExtension(), "arc");
    mRes->release(archive);
    mRes->release(inner);
    EXPECT_EQ(mRes->getResourceCount(), 0u);
}

TEST_F(rArchiveTest, TheWriterStoresZlibStreamsAndItsTable) {
    const std::vector<Item> items = {{"w\\text", textData(50000, 9)}, {"w\\tiny", "t"}, {"w\\none", ""}};
    const std::string bytes = buildArchive(items);
    EXPECT_EQ(get32(bytes, 0), rArchive::MAGIC);
    EXPECT_EQ(bytes[4], 7);
    EXPECT_EQ(bytes[6], 3);
    u32 expectedOffset = rArchive::HEADER_SIZE + 3 * rArchive::ENTRY_SIZE;
    for (u32 i = 0; i < items.size(); ++i) {
        const size_t e = entryAt(i);
        EXPECT_STREQ(bytes.data() + e, items[i].path.c_str());
        EXPECT_EQ(get32(bytes, e + 64), rArtItem::DTI.getId());
        EXPECT_EQ(get32(bytes, e + 72), items[i].data.size() | (2u << 29));
        const u32 offset = get32(bytes, e + 76);
        const u32 compressed = get32(bytes, e + 68);
        EXPECT_EQ(offset, expectedOffset);
        expectedOffset += compressed;
        std::string out(items[i].data.size() + 1, '\0');
        uLongf outSize = uLongf(out.size());
        ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &outSize,
                             reinterpret_cast<const Bytef*>(bytes.data() + offset), compressed),
                  Z_OK);
        out.resize(outSize);
        EXPECT_TRUE(out == items[i].data);
    }
    EXPECT_EQ(expectedOffset, bytes.size());
    EXPECT_LT(get32(bytes, entryAt(0) + 68), 50000u / 3); // text compresses

    // Entries that cannot be stored are refused.
    const std::string longPath(64, 'p');
    rArchive::WriteEntry bad[] = {{longPath.c_str(), 1, 2, "x", 1}};
    ZtMemoryStream out;
    EXPECT_FALSE(rArchive::writeArchive(&out, bad, 1));
    rArchive::WriteEntry big[] = {{"p", 1, 2, "x", 0x20000000}};
    EXPECT_FALSE(rArchive::writeArchive(&out, big, 1));
}

TEST_F(rArchiveTest, CompressStreamCountsInputAndReportsTargetFailures) {
    const std::string data = textData(20000, 4);
    ZtMemoryStream target;
    rArchive::CompressStream stream(&target);
    EXPECT_EQ(stream.write(data.data(), 7000), 7000u);
    EXPECT_EQ(stream.write(data.data() + 7000, 13000), 13000u);
    EXPECT_EQ(stream.getPosition(), 20000u);
    stream.close();
    EXPECT_FALSE(stream.hasFailed());
    std::string out(data.size(), '\0');
    uLongf outSize = uLongf(out.size());
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &outSize,
                         static_cast<const Bytef*>(target.getBuffer()), target.getPosition()),
              Z_OK);
    EXPECT_TRUE(out == data);

    // A target too small for the output: the write or the close fails.
    char small[64];
    ZtMemoryStream tooSmall(small, sizeof(small), ZtMemoryStream::MODE_WRITE);
    rArchive::CompressStream failing(&tooSmall);
    const std::string noise = randomBytes(20000, 5);
    const u32 written = failing.write(noise.data(), u32(noise.size()));
    failing.close();
    EXPECT_TRUE(written == 0 || failing.hasFailed());
    EXPECT_TRUE(failing.hasFailed());
}

// The manager stopping while an archive loads in the background aborts the
// archive: it fails and releases what it had loaded. Read one entry after
// the other on the loader thread, no entry after the one in progress loads.
class rArchiveStopTest : public rArchiveTest, public ::testing::WithParamInterface<Strategy> {};

TEST_P(rArchiveStopTest, StoppingTheManagerAbortsAnArchiveInProgress) {
    std::vector<Item> items = {{"g\\first", textData(5000, 1)}, {GATE_PATH, "held"}};
    for (u32 i = 0; i < 40; ++i) items.push_back({"g\\after" + std::to_string(i), textData(20000, i)});
    writeArchive("stopped", buildArchive(items));
    gGate.set(false);
    cResource* archive = mRes->getResource(&rArchive::DTI, "stopped", GetParam().flags);
    ASSERT_NE(archive, nullptr);
    const bool held = gGate.waitEntered();
    EXPECT_TRUE(held);
    std::thread stopper([this] { mRes->stopThreads(); });
    // The gate opens once the stop has reached the archive.
    for (int wait = 0; held && wait < 20000 && (archive->getState() & cResource::STATE_REMOVED) == 0; ++wait)
        plat::sleepEx(1, false);
    EXPECT_NE(archive->getState() & cResource::STATE_REMOVED, 0u);
    gGate.set(true);
    stopper.join();

    EXPECT_FALSE(archive->isLoaded());
    EXPECT_TRUE(archive->isFailed());
    EXPECT_EQ(static_cast<rArchive*>(archive)->ResourceNum, 0u);
    if (GetParam().flags & sResource::LOAD_ON_LOADING_THREAD) {
        EXPECT_EQ(gLoads.load(), 2); // the first entry and the held one
    }
    mRes->release(archive);
    EXPECT_EQ(gDestroyed.load(), gCreated.load());
}

INSTANTIATE_TEST_SUITE_P(BackgroundStrategies, rArchiveStopTest, ::testing::Values(kStrategies[1], kStrategies[2]),
                         [](const ::testing::TestParamInfo<Strategy>& info) { return std::string(info.param.name); });

TEST_F(rArchiveTest, EntriesStoredOutOfOrderStillLoadOneAfterTheOther) {
    // Swap the first and last entries' data places in the table: the
    // sequential reader seeks to each, whether it streams an entry or
    // inflates it whole (the noise spans several blocks); the streaming
    // reader refuses data that runs backwards.
    auto dataOf = [](cResource* r) -> const std::string& {
        return r->getDTI() == &rArtWholeItem::DTI ? static_cast<rArtWholeItem*>(r)->mData
                                                   : static_cast<rArtItem*>(r)->mData;
    };
    for (u32 classId : {rArtItem::DTI.getId(), rArtWholeItem::DTI.getId()}) {
        SCOPED_TRACE(ZtDTI::findById(classId)->getName());
        std::vector<Item> items = {
            {"o\\a", randomBytes(300000, 1)}, {"o\\b", textData(150000, 2)}, {"o\\c", textData(90000, 3)}};
        for (Item& item : items) item.classId = classId;
        std::string bytes = buildArchive(items);
        std::string first(bytes.data() + entryAt(0), rArchive::ENTRY_SIZE);
        std::memcpy(bytes.data() + entryAt(0), bytes.data() + entryAt(2), rArchive::ENTRY_SIZE);
        std::memcpy(bytes.data() + entryAt(2), first.data(), rArchive::ENTRY_SIZE);
        const std::string name = "swapped" + std::to_string(classId);
        writeArchive(name, bytes);
        rArchive* archive = request(name, sResource::LOAD_NOW);
        ASSERT_NE(archive, nullptr);
        EXPECT_TRUE(dataOf(archive->getResourceAt(0)) == items[2].data);
        EXPECT_TRUE(dataOf(archive->getResourceAt(1)) == items[1].data);
        EXPECT_TRUE(dataOf(archive->getResourceAt(2)) == items[0].data);
        mRes->release(archive);

        writeArchive(name + "b", bytes);
        EXPECT_EQ(request(name + "b", sResource::LOAD_BACKGROUND), nullptr);
        EXPECT_EQ(mRes->getResourceCount(), 0u);
    }
}

} // namespace
