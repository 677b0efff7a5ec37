#include "collision/physics/units/rRagdoll.h"

#include "framework/ZtStream.h"

#include <algorithm>
#include <cstring>

ZT_DEFINE_CLASS(rRagdoll, rRigidBody, 0, 0);
ZT_DEFINE_CLASS(rLinkRagdoll, cResource, 0, 0);

rRagdoll::rRagdoll() { mAttr.store(ATTR, std::memory_order_relaxed); }

rRagdoll::~rRagdoll() { releaseBlock(); }

const char* rRagdoll::getExtension() { return "rdd"; }

void rRagdoll::releaseBlock() {
    mRagdollHeader = Header{};
    mBlock.clear();
    mBlock.shrink_to_fit();
    mpBodyTree = nullptr;
    mpJoints = nullptr;
    mpLimits = nullptr;
    mpExtra = nullptr;
}

void rRagdoll::clear() {
    releaseBlock();
    unload();
}

u64 rRagdoll::blockSize(const Header& h) {
    const u64 rows = u64(h.mBodyCount) + u64(h.mJointCount) * (3u * u64(h.mLimitSetCount) + 5u) + h.mExtraCount;
    return rows * 16;
}

bool rRagdoll::checkTables() const {
    const u32 n = mRagdollHeader.mBodyCount;
    auto link = [n](u8 b) { return b == NONE || b < n; };
    for (u32 i = 0; i < n; ++i) {
        const BodyTree& t = mpBodyTree[i];
        if (!link(t.mParent) || !link(t.mFirstChild) || !link(t.mNextSibling)) return false;
    }
    for (u32 j = 0; j < mRagdollHeader.mJointCount; ++j) {
        if (mpJoints[j].mBodyA >= n || mpJoints[j].mBodyB >= n) return false;
    }
    return true;
}

bool rRagdoll::load(ZtStream* stream) {
    clear();
    if (!stream || !stream->isReadable()) return false;
    Header h;
    if (stream->read(&h, HEADER_SIZE) != HEADER_SIZE) return false;
    if (h.mMagic != MAGIC || h.mVersion != VERSION) return false;
    h.mExtraSlot = 0;
    // The announced block must be in the stream before it is allocated.
    const u64 bytes = blockSize(h);
    const u32 size = stream->getSize();
    const u32 position = stream->getPosition();
    if (position > size || bytes > u64(size - position)) return false;
    mBlock.resize(size_t(bytes / 16));
    if (bytes && stream->read(mBlock.data(), u32(bytes)) != u32(bytes)) {
        clear();
        return false;
    }
    mRagdollHeader = h;
    Row* row = mBlock.data();
    mpBodyTree = reinterpret_cast<BodyTree*>(row);
    row += h.mBodyCount;
    mpJoints = reinterpret_cast<Joint*>(row);
    row += size_t(h.mJointCount) * 5;
    mpLimits = reinterpret_cast<JointLimit*>(row);
    row += size_t(h.mJointCount) * h.mLimitSetCount * 3;
    mpExtra = reinterpret_cast<Extra*>(row);
    if (!checkTables() || !rRigidBody::load(stream) || getBodyCount() != h.mBodyCount) {
        clear();
        return false;
    }
    return true;
}

bool rRagdoll::save(ZtStream* stream) {
    if (!stream || !stream->isWritable()) return false;
    Header h = mRagdollHeader;
    h.mExtraSlot = 0;
    if (stream->write(&h, HEADER_SIZE) != HEADER_SIZE) return false;
    const u64 bytes = mBlock.empty() ? 0 : blockSize(h);
    if (bytes && stream->write(mBlock.data(), u32(bytes)) != u32(bytes)) return false;
    return rRigidBody::save(stream);
}

std::vector<u32> rRagdoll::getTreeOrder() const {
    std::vector<u32> order;
    const u32 n = mpBodyTree ? mRagdollHeader.mBodyCount : 0;
    std::vector<u8> seen(n, 0);
    std::vector<u32> stack;
    auto walk = [&](u32 root) {
        stack.assign(1, root);
        while (!stack.empty()) {
            const u32 b = stack.back();
            stack.pop_back();
            if (b >= n || seen[b]) continue;
            seen[b] = 1;
            order.push_back(b);
            // Children pushed last-first so the first child comes out first.
            const size_t mark = stack.size();
            u32 steps = 0;
            for (u32 c = mpBodyTree[b].mFirstChild; c < n && !seen[c] && steps < n;
                 c = mpBodyTree[c].mNextSibling, ++steps)
                stack.push_back(c);
            std::reverse(stack.begin() + std::ptrdiff_t(mark), stack.end());
        }
    };
    for (u32 i = 0; i < n; ++i) {
        if (mpBodyTree[i].mBodyFlags & ROOT_FLAG) walk(i);
    }
    return order;
}

rLinkRagdoll::rLinkRagdoll() { mAttr.store(ATTR, std::memory_order_relaxed); }

const char* rLinkRagdoll::getExtension() { return "lrd"; }

void rLinkRagdoll::clear() { mImage = Image{}; }

bool rLinkRagdoll::load(ZtStream* stream) {
    clear();
    if (!stream || !stream->isReadable()) return false;
    Image image;
    if (stream->read(&image, FILE_SIZE) != FILE_SIZE) return false;
    if (image.mMagic != MAGIC || image.mVersion != VERSION) return false;
    mImage = image;
    return true;
}

bool rLinkRagdoll::save(ZtStream* stream) {
    if (!stream || !stream->isWritable()) return false;
    mImage.mMagic = MAGIC;
    mImage.mVersion = VERSION;
    return stream->write(&mImage, FILE_SIZE) == FILE_SIZE;
}
