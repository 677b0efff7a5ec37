// The chain resources: headers, bounds of chain and node records, entry
// counts, save and load.
#include "model/chain/rChain.h"

#include "framework/ZtStream.h"
#include "tests/model/chain/ChainJobKit.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace chaintest;

namespace {

std::vector<u8> chn(const std::vector<u8>& body, u32 magic = rChain::MAGIC, u32 version = rChain::VERSION) {
    std::vector<u8> out(12);
    const u32 h[3] = {magic, version, u32(body.size())};
    std::memcpy(out.data(), h, 12);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Two chain records, then 3 + 2 node records.
std::vector<u8> twoChains() {
    std::vector<u8> b(64 + 5 * 92, 0);
    b[0] = 3;
    putU(b, 4, 64);
    b[32] = 2;
    putU(b, 36, 32 + 3 * 92);
    return b;
}

template <class R>
bool load(R& r, std::vector<u8> bytes) {
    ZtMemoryStream s(bytes.data(), u32(bytes.size()), ZtMemoryStream::MODE_READ);
    return r.load(&s);
}

TEST(rChainTest, LoadsChainsWhoseNodesLieInTheBodyAndSavesTheSameBytes) {
    rChain r;
    const std::vector<u8> file = chn(twoChains());
    ASSERT_TRUE(load(r, file));
    EXPECT_EQ(r.getChainNum(), 2u);
    EXPECT_EQ(nChain::ChainRecordView(r.getChainRecord(1)).getNodeNum(), 2);
    EXPECT_EQ(r.getChainRecord(2), nullptr);
    std::vector<u8> out(file.size() + 16, 0);
    ZtMemoryStream w(out.data(), u32(out.size()), ZtMemoryStream::MODE_WRITE);
    ASSERT_TRUE(r.save(&w));
    EXPECT_EQ(std::vector<u8>(out.begin(), out.begin() + file.size()), file);
    // An empty body holds no chain.
    EXPECT_TRUE(load(r, chn({})));
    EXPECT_EQ(r.getChainNum(), 0u);
}

TEST(rChainTest, CorruptFilesFailAndLeaveNothing) {
    std::vector<std::pair<const char*, std::vector<u8>>> cases;
    cases.push_back({"magic", chn(twoChains(), 0x004E4844u)});
    cases.push_back({"version", chn(twoChains(), rChain::MAGIC, 0x80619u)});
    std::vector<u8> shortFile = chn(twoChains());
    shortFile.resize(shortFile.size() - 1);
    cases.push_back({"body cut short", shortFile});
    cases.push_back({"header cut short", std::vector<u8>(shortFile.begin(), shortFile.begin() + 10)});
    std::vector<u8> b = twoChains();
    b[32] = 3; // second chain's nodes run past the body
    cases.push_back({"node count", chn(b)});
    b = twoChains();
    putU(b, 36, 0xFFFFFFF0u);
    cases.push_back({"node offset", chn(b)});
    b = twoChains();
    putU(b, 36, 0); // nodes over the chain records
    cases.push_back({"nodes over chains", chn(b)});
    b = twoChains();
    putU(b, 4, 8);
    cases.push_back({"no whole chain record", chn(b)});
    cases.push_back({"body smaller than a chain", chn(std::vector<u8>(20, 0))});
    for (auto& c : cases) {
        rChain r;
        ASSERT_TRUE(load(r, chn(twoChains())));
        EXPECT_FALSE(load(r, c.second)) << c.first;
        EXPECT_EQ(r.getChainNum(), 0u) << c.first;
        EXPECT_TRUE(r.getBody().empty()) << c.first;
    }
}

std::vector<u8> ccl(u32 count, u32 bodySize, u32 magic = rChainCol::MAGIC) {
    std::vector<u8> out(16 + bodySize, 0);
    const u32 h[4] = {magic, rChainCol::VERSION, count, bodySize};
    std::memcpy(out.data(), h, 16);
    for (u32 i = 0; i < count && (i + 1) * 64 <= bodySize; ++i) putU(out, 16 + i * 64 + 28, 0x100 + i);
    return out;
}

TEST(rChainColTest, EntriesAndTheirHitWords) {
    rChainCol r;
    ASSERT_TRUE(load(r, ccl(3, 192)));
    EXPECT_EQ(r.getEntryNum(), 3u);
    EXPECT_EQ(r.getHitWord(2), 0x102u);
    EXPECT_EQ(r.getHitWord(3), 0u);
    const std::vector<u8> file = ccl(3, 192);
    std::vector<u8> out(file.size(), 0);
    ZtMemoryStream w(out.data(), u32(out.size()), ZtMemoryStream::MODE_WRITE);
    ASSERT_TRUE(r.save(&w));
    EXPECT_EQ(out, file);
    const struct {
        const char* name;
        std::vector<u8> bytes;
    } bad[] = {
        {"magic", ccl(1, 64, 0x004C4344u)},
        {"entries past the body", ccl(4, 192)},
        {"count times size overflows", ccl(0x04000001u, 64)},
        {"body past the file", [] {
             auto v = ccl(3, 192);
             v.resize(v.size() - 4);
             return v;
         }()},
    };
    for (const auto& c : bad) {
        EXPECT_FALSE(load(r, c.bytes)) << c.name;
        EXPECT_EQ(r.getEntryNum(), 0u) << c.name;
    }
}

} // namespace
