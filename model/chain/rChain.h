#pragma once
// The chain resources as the chain job reads them.
//
// "chn" (rChain): a 12-byte header (magic "CHN" and a zero byte, version
// 0x80618, body size) and a body of 32-byte chain records followed by
// 92-byte node records (nChain::ChainRecordView, nChain::NodeRecordView).
// The chain records come first: their number is the first record's node
// offset over 32. "ccl" (rChainCol): a 16-byte header (magic "CCL" and a
// zero byte, version 0x80618, entry count, body size) and 64-byte
// collision-info entries.
//
// Files are untrusted: every chain's node records must lie inside the body
// and the entries inside the file; otherwise load fails and the resource
// stays empty.

#include "model/chain/ChainRecords.h"
#include "runtime/cResource.h"

#include <vector>

class rChain : public cResource {
    ZT_OBJECT(rChain)

public:
    static constexpr u32 MAGIC = 0x004E4843u; // "CHN\0"
    static constexpr u32 VERSION = 0x80618u;
    static constexpr u32 HEADER_SIZE = 12;

    rChain() = default;
    const char* getExtension() override { return "chn"; }
    bool load(ZtStream* stream) override;
    bool save(ZtStream* stream) override;

    u32 getChainNum() const { return mChainNum; }
    // The chain record i; its node records follow its node offset.
    const u8* getChainRecord(u32 i) const {
        return i < mChainNum ? mBody.data() + size_t(i) * nChain::ChainRecordView::SIZE : nullptr;
    }
    // Bytes from chain record i to the end of the body (a job's buffer size).
    u32 getChainBytes(u32 i) const {
        return i < mChainNum ? u32(mBody.size() - size_t(i) * nChain::ChainRecordView::SIZE) : 0;
    }
    const std::vector<u8>& getBody() const { return mBody; }

private:
    std::vector<u8> mBody;
    u32 mChainNum = 0;
};

class rChainCol : public cResource {
    ZT_OBJECT(rChainCol)

public:
    static constexpr u32 MAGIC = 0x004C4343u; // "CCL\0"
    static constexpr u32 VERSION = 0x80618u;
    static constexpr u32 HEADER_SIZE = 16;

    rChainCol() = default;
    const char* getExtension() override { return "ccl"; }
    bool load(ZtStream* stream) override;
    bool save(ZtStream* stream) override;

    u32 getEntryNum() const { return mEntryNum; }
    const u8* getEntry(u32 i) const {
        return i < mEntryNum ? mBody.data() + size_t(i) * nChain::ColInfoView::SIZE : nullptr;
    }
    u32 getHitWord(u32 i) const { return i < mEntryNum ? nChain::ColInfoView(getEntry(i)).getHitWord() : 0; }
    const std::vector<u8>& getBody() const { return mBody; }

private:
    std::vector<u8> mBody;
    u32 mEntryNum = 0;
};
