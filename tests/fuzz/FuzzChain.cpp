// Fuzz target: the chain resource loader ("chn"). Every chain of a loaded
// resource is stepped by a chain job over node states and joint records
// made for it (one per node, links as the states give them), so the job
// reads the file's chain and node records as they come.

#include "tests/fuzz/FuzzKit.h"

#include "framework/ZtStream.h"
#include "model/chain/cChainJob.h"
#include "model/chain/rChain.h"
#include "tests/model/chain/ChainJobKit.h"

#include <cstring>

namespace {

std::string chn(const std::vector<u8>& body) {
    std::string out(12, '\0');
    const u32 h[3] = {rChain::MAGIC, rChain::VERSION, u32(body.size())};
    std::memcpy(out.data(), h, 12);
    out.append(reinterpret_cast<const char*>(body.data()), body.size());
    return out;
}

} // namespace

std::vector<FuzzSeed> fuzzSeeds() {
    chaintest::NodeDesc root;
    root.flags = 1;
    chaintest::NodeDesc tip;
    tip.jointNo = 1;
    tip.linkNum = 1;
    tip.stiffness = 100.f;
    tip.limits = 1;
    tip.shape = 2;
    tip.radius = 1.f;
    chaintest::NodeDesc wild = tip;
    wild.linkNum = 9;
    wild.jointNo = 700;
    return {{"spring.chn", chn(chaintest::writeChain(1, {root, tip}))},
            {"follow.chn", chn(chaintest::writeChain(2, {root, tip, tip}))},
            {"wild.chn", chn(chaintest::writeChain(1, {wild, tip}))},
            {"empty.chn", chn({})}};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setUp();
    rChain r;
    ZtMemoryStream stream(const_cast<uint8_t*>(data), u32(size), ZtMemoryStream::MODE_READ);
    const bool loaded = r.load(&stream);
    fuzz::setLoaded(loaded);
    if (loaded) {
        for (u32 c = 0; c < r.getChainNum(); ++c) {
            const nChain::ChainRecordView chain(r.getChainRecord(c));
            const u32 n = chain.getNodeNum();
            std::vector<nChain::NodeState> nodes(n);
            std::vector<uJointAnimator::PoseRecord> in(n), out(n);
            u8 table[256];
            for (u32 i = 0; i < 256; ++i) table[i] = u8(i % (n + 1));
            for (u32 i = 0; i < n; ++i) {
                nodes[i].mPos = {f32(i), -f32(i) * 2.f, 0.f, 0.f};
                nodes[i].mLinkNode[0] = i == 0 ? 0 : i - 1;
                nodes[i].mLinkKind[0] = nChain::LINK_ROOT_SIDE;
                nodes[i].mRestLength[0] = 2.f;
                nodes[i].mRestDir[0] = {0.f, 1.f, 0.f, 0.f};
                nodes[i].mEndKind = i == 0 ? nChain::END_ROOT : i + 1 == n ? nChain::END_TIP : nChain::END_MIDDLE;
            }
            nChain::Param param;
            param.mGravity = 980.f;
            param.mStepTime = 1.f / 60.f;
            param.mSolve = 1;
            param.mMotionBlendRatio = c % 2 == 0 ? 0.f : 0.5f;
            cChainJob job;
            job.setParamBuffer(0, &param, sizeof(param));
            job.setParamBuffer(1, r.getChainRecord(c), r.getChainBytes(c));
            job.setParamBuffer(2, table, sizeof(table));
            job.setParamBuffer(5, nodes.data(), u32(n * sizeof(nChain::NodeState)));
            job.setDataBuffer(0, in.data(), u32(n * sizeof(uJointAnimator::PoseRecord)));
            job.setDataBuffer(1, out.data(), u32(n * sizeof(uJointAnimator::PoseRecord)));
            for (u32 command = 0; command <= 4; ++command) {
                job.mCommand = command;
                job.run();
                job.release();
                job.reset();
            }
        }
        std::vector<char> saved(size + 64);
        ZtMemoryStream w(saved.data(), u32(saved.size()), ZtMemoryStream::MODE_READ | ZtMemoryStream::MODE_WRITE);
        r.save(&w);
    }
    fuzz::sweepLogs();
    return 0;
}
