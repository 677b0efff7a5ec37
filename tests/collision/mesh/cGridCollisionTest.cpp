#include "collision/mesh/cGridCollision.h"

#include "collision/cGridEntry.h"
#include "framework/ZtStream.h"
#include "framework/ZtStreamReader.h"
#include "framework/ZtStreamWriter.h"
#include "tests/collision/mesh/SbcTestWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using sbctest::Box;

std::vector<Box> someBoxes() {
    std::vector<Box> boxes;
    for (u32 i = 0; i < 9; ++i) {
        const f32 x = f32(i % 3) * 4.f, z = f32(i / 3) * 3.f;
        boxes.push_back({{x, 0.f, z}, {x + 5.f, 1.f, z + 1.5f}});
    }
    return boxes;
}

bool readGrid(const std::string& bytes, cGridCollision& grid, std::vector<cGridEntry>* entries = nullptr,
              u32 entryNum = 0) {
    ZtMemoryStream stream(const_cast<char*>(bytes.data()), u32(bytes.size()), ZtMemoryStream::MODE_READ);
    ZtStreamReader reader(&stream, 20480);
    if (!grid.read(&reader, false)) return false;
    if (entries == nullptr) return true;
    entries->resize(entryNum);
    return cGridCollision::readEntries(&reader, entries->data(), entryNum);
}

std::string writeGrid(const cGridCollision& grid) {
    ZtMemoryStream out;
    {
        ZtStreamWriter w(&out, 4096);
        grid.write(&w);
        w.flush();
    }
    return std::string(static_cast<const char*>(out.getBuffer()), out.getPosition());
}

struct Form {
    u8 width;
    bool packed;
};

TEST(cGridCollisionTest, EveryFormReadsAndWritesBackByteForByte) {
    const auto boxes = someBoxes();
    for (Form f : {Form{0, false}, Form{1, false}, Form{2, false}, Form{0, true}, Form{1, true}, Form{2, true}}) {
        SCOPED_TRACE(testing::Message() << "width " << int(f.width) << " packed " << f.packed);
        const std::string file = sbctest::grid(boxes, 3, 4, f.width, f.packed);
        const std::string block = file.substr(0, file.size() - boxes.size() * 28);
        cGridCollision grid;
        std::vector<cGridEntry> entries;
        ASSERT_TRUE(readGrid(file, grid, &entries, u32(boxes.size())));
        EXPECT_EQ(grid.mNx, 3);
        EXPECT_EQ(grid.mNz, 4);
        EXPECT_FLOAT_EQ(grid.mCellSizeX, 13.f / 3.f);
        EXPECT_FLOAT_EQ(grid.mCellSizeZ, 7.5f / 4.f);
        EXPECT_FLOAT_EQ(grid.mOrigin[2], 0.f);
        EXPECT_EQ(writeGrid(grid), block);
        // Cell 0 (x 0, z 0) holds box 0, and every listed entry is a box
        // that touches its cell.
        if (f.width != 2) {
            ASSERT_GE(grid.getCellEntryNum(0), 1u);
            EXPECT_EQ(grid.getCellEntry(0, 0), 0u);
            EXPECT_TRUE(grid.checkEntries(9));
            EXPECT_FALSE(grid.checkEntries(8));
        } else {
            EXPECT_EQ(grid.getCellEntryNum(0), 0u);
        }
        for (u32 i = 0; i < boxes.size(); ++i) {
            EXPECT_EQ(entries[i].mValue, s32(i * 7));
            EXPECT_FLOAT_EQ(entries[i].mMax[0], boxes[i].max[0]);
        }
    }
}

TEST(cGridCollisionTest, EntryRunsComeBackWithZeroStamps) {
    const auto boxes = someBoxes();
    const std::string file = sbctest::grid(boxes, 2, 2, 0, false);
    cGridCollision grid;
    std::vector<cGridEntry> entries(boxes.size());
    for (auto& e : entries)
        for (u32& s : e.mStamp) s = 77;
    ZtMemoryStream stream(const_cast<char*>(file.data()), u32(file.size()), ZtMemoryStream::MODE_READ);
    ZtStreamReader reader(&stream, 20480);
    ASSERT_TRUE(grid.read(&reader));
    ASSERT_TRUE(cGridCollision::readEntries(&reader, entries.data(), u32(entries.size())));
    for (const auto& e : entries)
        for (u32 s : e.mStamp) EXPECT_EQ(s, 0u);
    // One record more than the stream holds is refused.
    ZtMemoryStream again(const_cast<char*>(file.data()), u32(file.size()), ZtMemoryStream::MODE_READ);
    ZtStreamReader second(&again, 20480);
    ASSERT_TRUE(grid.read(&second));
    std::vector<cGridEntry> more(boxes.size() + 1);
    EXPECT_FALSE(cGridCollision::readEntries(&second, more.data(), u32(more.size())));
}

void put32(std::string& s, size_t at, u32 v) {
    for (int i = 0; i < 4; ++i) s[at + i] = char(v >> (8 * i));
}
void put16(std::string& s, size_t at, u32 v) {
    s[at] = char(v);
    s[at + 1] = char(v >> 8);
}

TEST(cGridCollisionTest, CorruptedBlocksAreRefusedAndLeaveTheGridCleared) {
    const auto boxes = someBoxes();
    const std::string plain = sbctest::grid(boxes, 3, 4, 0, false);
    const std::string packed = sbctest::grid(boxes, 3, 4, 1, true);
    const size_t tableEnd = 46 + 12 * 8; // packed: after the cell records
    struct Case {
        const char* name;
        const std::string* base;
        void (*edit)(std::string&);
    };
    const Case cases[] = {
        {"tag", &plain, [](std::string& s) { s[0] = 'G'; }},
        {"version above", &plain, [](std::string& s) { put32(s, 4, cGridCollision::VERSION + 1); }},
        {"version below", &plain, [](std::string& s) { put32(s, 4, cGridCollision::VERSION - 1); }},
        {"nx 0", &plain, [](std::string& s) { put16(s, 40, 0); }},
        {"nz 0", &packed, [](std::string& s) { put16(s, 42, 0); }},
        {"width 3", &plain, [](std::string& s) { s[44] = 3; }},
        {"cells beyond the stream", &plain, [](std::string& s) { put16(s, 40, 0xFFFF); put16(s, 42, 0xFFFF); }},
        {"cell count beyond the stream", &plain, [](std::string& s) { put32(s, 46, 0x40000000u); }},
        {"packed cells beyond the stream", &packed, [](std::string& s) { put16(s, 40, 0xFFFF); }},
        {"packed run past the list", &packed, [](std::string& s) { put32(s, 46 + 4, 1000); }},
        {"packed count past the list", &packed, [](std::string& s) { put16(s, 46 + 8, 0xFFFF); }},
        {"entry total beyond the stream", &packed, [](std::string& s) { put32(s, 46 + 12 * 8, 0x7FFFFFFFu); }},
        {"cut in the cell table", &packed, [](std::string& s) { s.resize(46 + 20); }},
        {"cut in the entries", &packed, [](std::string& s) { s.resize(46 + 12 * 8 + 4 + 3); }},
        {"cut in the header", &plain, [](std::string& s) { s.resize(40); }},
    };
    (void)tableEnd;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = *c.base;
        bytes.resize(bytes.size() - boxes.size() * 28);
        c.edit(bytes);
        cGridCollision grid;
        EXPECT_FALSE(readGrid(bytes, grid));
        EXPECT_EQ(grid.mpLists, nullptr);
        EXPECT_EQ(grid.mpCells, nullptr);
        EXPECT_EQ(grid.mpEntries, nullptr);
    }
}

TEST(cGridCollisionTest, ListsGrowAndKeepTheirEntries) {
    const f32 min[4] = {0, 0, 0, 0}, max[4] = {2, 1, 2, 0};
    cGridCollision grid;
    ASSERT_TRUE(grid.setup(min, max, 2, 2, 0, 0));
    for (u32 i = 0; i < 40; ++i) ASSERT_TRUE(grid.addEntry(3, i * 3));
    EXPECT_EQ(grid.getCellEntryNum(3), 40u);
    for (u32 i = 0; i < 40; ++i) EXPECT_EQ(grid.getCellEntry(3, i), i * 3);
    EXPECT_EQ(grid.mpLists[3].mCapacity, 62u); // 0, 2, 6, 14, 30, 62
    EXPECT_FALSE(grid.addEntry(4, 1));
    EXPECT_FALSE(grid.setup(min, max, 0, 2, 0, 0));
}

} // namespace
