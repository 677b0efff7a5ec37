#include "model/chain/rChain.h"

#include "framework/ZtStream.h"

ZT_DEFINE_CLASS(rChain, cResource, 0, 0);
ZT_DEFINE_CLASS(rChainCol, cResource, 0, 0);

namespace {

// Reads `count` header words; false when the stream ends first.
bool readWords(ZtStream* stream, u32* words, u32 count) {
    return stream->read(words, count * 4) == count * 4;
}

// Bytes left in the stream after its position.
u64 bytesLeft(ZtStream* stream) {
    const u64 size = stream->getSize();
    const u64 position = stream->getPosition();
    return position <= size ? size - position : 0;
}

bool readBody(ZtStream* stream, u32 size, std::vector<u8>* body) {
    if (size > bytesLeft(stream)) return false;
    body->assign(size, 0);
    return size == 0 || stream->read(body->data(), size) == size;
}

} // namespace

bool rChain::load(ZtStream* stream) {
    mBody.clear();
    mChainNum = 0;
    if (stream == nullptr || !stream->isReadable()) return false;
    u32 header[3];
    if (!readWords(stream, header, 3) || header[0] != MAGIC || header[1] != VERSION) return false;
    std::vector<u8> body;
    if (!readBody(stream, header[2], &body)) return false;
    const u64 size = body.size();
    u32 chains = 0;
    if (size != 0) {
        if (size < nChain::ChainRecordView::SIZE) return false;
        const u64 first = nChain::ChainRecordView(body.data()).getNodeOffset();
        chains = u32(std::min<u64>(first, size) / nChain::ChainRecordView::SIZE);
        if (chains == 0) return false;
        for (u32 i = 0; i < chains; ++i) {
            const u64 at = u64(i) * nChain::ChainRecordView::SIZE;
            const nChain::ChainRecordView chain(body.data() + at);
            const u64 nodes = at + chain.getNodeOffset();
            // Node records follow the chain records and end inside the body.
            if (nodes < u64(chains) * nChain::ChainRecordView::SIZE) return false;
            if (nodes + u64(chain.getNodeNum()) * nChain::NodeRecordView::SIZE > size) return false;
        }
    }
    mBody = std::move(body);
    mChainNum = chains;
    return true;
}

bool rChain::save(ZtStream* stream) {
    if (stream == nullptr || !stream->isWritable()) return false;
    const u32 header[3] = {MAGIC, VERSION, u32(mBody.size())};
    if (stream->write(header, sizeof(header)) != sizeof(header)) return false;
    return mBody.empty() || stream->write(mBody.data(), u32(mBody.size())) == mBody.size();
}

bool rChainCol::load(ZtStream* stream) {
    mBody.clear();
    mEntryNum = 0;
    if (stream == nullptr || !stream->isReadable()) return false;
    u32 header[4];
    if (!readWords(stream, header, 4) || header[0] != MAGIC || header[1] != VERSION) return false;
    if (u64(header[2]) * nChain::ColInfoView::SIZE > header[3]) return false;
    std::vector<u8> body;
    if (!readBody(stream, header[3], &body)) return false;
    mBody = std::move(body);
    mEntryNum = header[2];
    return true;
}

bool rChainCol::save(ZtStream* stream) {
    if (stream == nullptr || !stream->isWritable()) return false;
    const u32 header[4] = {MAGIC, VERSION, mEntryNum, u32(mBody.size())};
    if (stream->write(header, sizeof(header)) != sizeof(header)) return false;
    return mBody.empty() || stream->write(mBody.data(), u32(mBody.size())) == mBody.size();
}
