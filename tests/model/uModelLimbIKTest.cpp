#include "model/uModel.h"

#include "tests/RandomCases.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// A model whose foot adjustment a test can replace; it counts the calls
// and keeps the start point it was given.
class LimbModel : public uModel {
public:
    bool adjustFootJoint(Joint* joint, const ZtVector3* from) override {
        ++footCalls;
        footFrom[0] = from->x, footFrom[1] = from->y, footFrom[2] = from->z, footFrom[3] = 1.f;
        if (foot) foot(joint);
        return false;
    }
    std::function<void(Joint*)> foot;
    u32 footCalls = 0;
    f32 footFrom[4] = {};
};

using V3 = ZtVector3;

f32 dist(const V3& a, const V3& b) { return (a - b).length(); }
V3 pos(const ZtMatrix& m) { return {m.m[3][0], m.m[3][1], m.m[3][2]}; }
V3 pointTimes(const V3& p, const ZtMatrix& m) {
    V3 r;
    r.x = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0];
    r.y = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1];
    r.z = p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2];
    return r;
}

// The local matrix of a joint written out from its quaternion and
// translation (row-vector convention).
ZtMatrix local(const uModel::Joint& j) {
    const f32 x = j.mQuat.x, y = j.mQuat.y, z = j.mQuat.z, w = j.mQuat.w;
    ZtMatrix m;
    m.m[0][0] = 1 - 2 * (y * y + z * z), m.m[0][1] = 2 * (x * y + w * z), m.m[0][2] = 2 * (x * z - w * y);
    m.m[1][0] = 2 * (x * y - w * z), m.m[1][1] = 1 - 2 * (x * x + z * z), m.m[1][2] = 2 * (y * z + w * x);
    m.m[2][0] = 2 * (x * z + w * y), m.m[2][1] = 2 * (y * z - w * x), m.m[2][2] = 1 - 2 * (x * x + y * y);
    m.m[3][0] = j.mTrans.x, m.m[3][1] = j.mTrans.y, m.m[3][2] = j.mTrans.z, m.m[3][3] = 1.f;
    return m;
}

// The world matrix of joint index i: the product of local matrices up the
// chain, then the base.
ZtMatrix world(uModel& model, u32 i, const ZtMatrix& base) {
    ZtMatrix m = ZtMatrix::identity();
    for (u32 at = i; at != uModel::NO_JOINT; at = model.getJointArray()[at].mParent)
        m = m * local(model.getJointArray()[at]);
    return m * base;
}

bool finiteJoint(const uModel::Joint& j) {
    const f32 v[] = {j.mQuat.x, j.mQuat.y, j.mQuat.z, j.mQuat.w, j.mTrans.x, j.mTrans.y, j.mTrans.z};
    for (f32 f : v)
        if (!std::isfinite(f)) return false;
    for (u32 e = 0; e < 16; ++e)
        if (!std::isfinite(j.mWmat.m[e / 4][e % 4])) return false;
    return true;
}

struct Snapshot {
    explicit Snapshot(uModel& m) {
        for (u32 i = 0; i < m.getJointNum(); ++i) {
            const auto& j = m.getJointArray()[i];
            q.push_back(j.mQuat), t.push_back(j.mTrans), w.push_back(j.mWmat);
        }
    }
    bool operator==(const Snapshot&) const = default;
    std::vector<ZtVector4> q, t;
    std::vector<ZtMatrix> w;
};

// Joints 0 (root), 1 (middle), 2 (end), 3 (effector); parents in a line.
void makeChain(uModel& m, u32 count, const u8* numbers = nullptr) {
    const u8 parents[5] = {255, 0, 1, 2, 3};
    m.setJoints(count, parents, numbers);
}

// The worked pose: bones of 0.5 along -y, root at (0.1, 1, 0), the end
// placed at (0.3, 0.4, 0.2), every rotation the identity.
void workedPose(uModel& m) {
    makeChain(m, 3);
    auto* j = m.getJointArray();
    j[0].mOffset = j[0].mTrans = {0.1f, 1.f, 0.f, 0.f};
    j[1].mOffset = j[1].mTrans = {0.f, -0.5f, 0.f, 0.f};
    j[2].mOffset = {0.f, -0.5f, 0.f, 0.f};
    j[2].mTrans = {0.3f, 0.4f, 0.2f, 0.f};
}

TEST(uModelLimbIKTest, WorkedLimbBendsAboutTheTypesAxis) {
    const struct {
        u8 type;
        ZtVector4 quat; // middle joint's local rotation
        V3 middle;      // middle joint's world position
    } cases[] = {
        {23, {0.7483f, 0.f, 0.f, 0.6633f}, {0.2f, 0.818f, 0.455f}},
        {35, {0.7483f, 0.f, 0.f, 0.6633f}, {0.2f, 0.818f, 0.455f}},
        {24, {-0.7483f, 0.f, 0.f, 0.6633f}, {0.2f, 0.582f, -0.255f}},
        {36, {-0.7483f, 0.f, 0.f, 0.6633f}, {0.2f, 0.582f, -0.255f}},
    };
    const ZtMatrix B = ZtMatrix::identity();
    for (const auto& c : cases) {
        LimbModel m;
        workedPose(m);
        m.calcLimbIK(&B.m[0][0], 0, c.type);
        auto* j = m.getJointArray();
        EXPECT_NEAR(j[1].mQuat.x, c.quat.x, 1e-3f) << int(c.type);
        EXPECT_NEAR(j[1].mQuat.y, c.quat.y, 1e-3f) << int(c.type);
        EXPECT_NEAR(j[1].mQuat.z, c.quat.z, 1e-3f) << int(c.type);
        EXPECT_NEAR(j[1].mQuat.w, c.quat.w, 1e-3f) << int(c.type);
        const V3 mid = pos(world(m, 1, B));
        EXPECT_NEAR(dist(mid, c.middle), 0.f, 2e-3f) << int(c.type);
        EXPECT_NEAR(dist(pos(world(m, 2, B)), {0.3f, 0.4f, 0.2f}), 0.f, 1e-5f) << int(c.type);
        EXPECT_NEAR(dist(pos(world(m, 0, B)), {0.1f, 1.f, 0.f}), 0.f, 1e-6f) << int(c.type);
        EXPECT_EQ(m.footCalls, 1u);
        EXPECT_FLOAT_EQ(m.footFrom[0], 0.1f);
        EXPECT_FLOAT_EQ(m.footFrom[1], 1.f);
    }
}

// A random unit quaternion.
ZtVector4 randomQuat(std::mt19937& rng) {
    std::normal_distribution<f32> n(0.f, 1.f);
    ZtVector4 q{n(rng), n(rng), n(rng), n(rng)};
    q.normalize();
    return q;
}
V3 randomDir(std::mt19937& rng) {
    std::normal_distribution<f32> n(0.f, 1.f);
    V3 v{n(rng), n(rng), n(rng)};
    v.normalize();
    return v;
}

V3 typeAxis(u8 type) {
    const u32 k = type >= 35 ? type - 35u : (type >= 29 ? type - 29u : type - 23u);
    const V3 axes[6] = {{0, 0, 1}, {0, 0, -1}, {0, 1, 0}, {0, -1, 0}, {1, 0, 0}, {-1, 0, 0}};
    return axes[k];
}

// A random chain under a random pelvis and base, rest bones straight and
// perpendicular to the type's axis. Returns the root's world position.
struct RandomLimb {
    LimbModel m;
    ZtMatrix B;
    V3 p0, target, hinge; // target: where the end joint must go; hinge: the expected unit hinge
    f32 L1 = 0.f, L2 = 0.f;
    ZtMatrix placedRot; // the placed joint's world matrix
    u8 type = 23;

    // reach: the distance from root to end as a share of the reach range
    // (0..1 within, above 1 out of reach).
    RandomLimb(std::mt19937& rng, u8 aType, f32 reach, bool effector) : type(aType) {
        std::uniform_real_distribution<f32> u(-1.f, 1.f), len(0.3f, 1.5f);
        const u8 parents[6] = {255, 0, 1, 2, 3, 4};
        const u8 numbers[6] = {9, 10, 11, 12, 13, 14};
        m.setJoints(effector ? 5 : 4, parents, numbers);
        auto* j = m.getJointArray();
        j[0].mQuat = randomQuat(rng);
        j[0].mTrans = {u(rng), u(rng), u(rng), 0.f};
        const V3 a = typeAxis(type);
        V3 dir = randomDir(rng);
        dir = dir - a * dir.dot(a);
        dir.normalize();
        L1 = len(rng), L2 = len(rng);
        j[1].mOffset = {u(rng), u(rng), u(rng), 0.f};
        j[1].mQuat = randomQuat(rng);
        j[1].mTrans = {9.f, 9.f, 9.f, 0.f}; // replaced by the solver
        j[2].mOffset = {dir.x * L1, dir.y * L1, dir.z * L1, 0.f};
        j[3].mOffset = {dir.x * L2, dir.y * L2, dir.z * L2, 0.f};
        uModel::Joint tmp;
        tmp.mQuat = randomQuat(rng);
        tmp.mTrans = {u(rng), u(rng), u(rng), 0.f};
        B = local(tmp);
        const ZtMatrix W = local(j[0]) * B;
        p0 = pointTimes(V3(j[1].mOffset.x, j[1].mOffset.y, j[1].mOffset.z), W);
        // The expected hinge: the rest hinge turned by the root's animated
        // rotation, less its part along the limb.
        const V3 d = dir * -1.f;
        const V3 c = d.cross(a);
        const ZtMatrix G = local(j[1]) * W;
        V3 uu{c.x * G.m[0][0] + c.y * G.m[1][0] + c.z * G.m[2][0], c.x * G.m[0][1] + c.y * G.m[1][1] + c.z * G.m[2][1],
              c.x * G.m[0][2] + c.y * G.m[1][2] + c.z * G.m[2][2]};
        const f32 lo = std::fabs(L1 - L2) + 0.02f, hi = L1 + L2 - 0.02f;
        // A negative reach puts the end nearer to the root than |L1 - L2|.
        const f32 D = reach < 0.f ? std::fabs(L1 - L2) * -reach : reach <= 1.f ? lo + (hi - lo) * reach : (L1 + L2) * reach;
        target = p0 + randomDir(rng) * D;
        const V3 t = (target - p0) * (1.f / D);
        hinge = uu - t * uu.dot(t);
        hinge.normalize();
        ZtMatrix Binv;
        Binv.inverse(B);
        // The placed joint's model-space transform.
        uModel::Joint& placed = j[effector ? 4 : 3];
        placed.mQuat = randomQuat(rng);
        if (effector) {
            j[3].mQuat = randomQuat(rng);
            j[4].mOffset = {u(rng), u(rng), u(rng), 0.f};
            // Place the effector so that the end hangs at `target`.
            const ZtMatrix R3 = local(placed) * B; // rotation part only matters
            ZtMatrix q2 = local(j[3]);
            q2.m[3][0] = q2.m[3][1] = q2.m[3][2] = 0.f;
            ZtMatrix R3r = R3;
            R3r.m[3][0] = R3r.m[3][1] = R3r.m[3][2] = 0.f;
            const ZtMatrix R2 = q2 * R3r;
            const V3 off = pointTimes(V3(j[4].mOffset.x, j[4].mOffset.y, j[4].mOffset.z), R2);
            const V3 eff = target + off;
            const V3 mt = pointTimes(eff, Binv);
            placed.mTrans = {mt.x, mt.y, mt.z, 0.f};
        } else {
            const V3 mt = pointTimes(target, Binv);
            placed.mTrans = {mt.x, mt.y, mt.z, 0.f};
        }
        placedRot = local(placed) * B;
    }

    void solve() {
        if (type >= 29 && type <= 34)
            m.calcTwoBoneIK(&B.m[0][0], 10, type);
        else
            m.calcLimbIK(&B.m[0][0], 10, type);
    }
};

const u8 kLimbTypes[] = {23, 24, 25, 26, 27, 28, 35, 36, 37, 38, 39, 40};
const u8 kTwoBoneTypes[] = {29, 30, 31, 32, 33, 34};

void expectSolvedWithinReach(RandomLimb& r, bool effector, int c) {
    auto* j = r.m.getJointArray();
    for (u32 i = 0; i < r.m.getJointNum(); ++i) ASSERT_TRUE(finiteJoint(j[i])) << c;
    const V3 w1 = pos(world(r.m, 1, r.B)), w2 = pos(world(r.m, 2, r.B)), w3 = pos(world(r.m, 3, r.B));
    EXPECT_NEAR(dist(w1, r.p0), 0.f, 1e-4f) << c;
    EXPECT_NEAR(dist(w1, w2), r.L1, 1e-4f) << c;
    EXPECT_NEAR(dist(w2, w3), r.L2, 1e-4f) << c;
    EXPECT_NEAR(dist(w3, r.target), 0.f, 2e-4f) << c;
    // The middle joint bends off the root-to-end line towards t x m.
    const f32 D = dist(r.target, r.p0);
    const V3 t = (r.target - r.p0) * (1.f / D);
    const f32 cosA = (r.L1 * r.L1 - r.L2 * r.L2 + D * D) / (2.f * r.L1 * D);
    const f32 sinA = std::sqrt(std::max(0.f, 1.f - cosA * cosA));
    const V3 expectMid = r.p0 + (t * cosA + t.cross(r.hinge) * sinA) * r.L1;
    EXPECT_NEAR(dist(w2, expectMid), 0.f, 2e-3f) << c;
    // Bones keep their rest translations.
    EXPECT_NEAR(dist(V3(j[2].mTrans.x, j[2].mTrans.y, j[2].mTrans.z),
                     V3(j[2].mOffset.x, j[2].mOffset.y, j[2].mOffset.z)),
                0.f, 1e-4f)
        << c;
    // The placed joint keeps its placed world transform.
    const ZtMatrix placed = world(r.m, effector ? 4 : 3, r.B);
    for (u32 e = 0; e < 16; ++e) EXPECT_NEAR(placed.m[e / 4][e % 4], r.placedRot.m[e / 4][e % 4], 5e-4f) << c;
}

TEST(uModelLimbIKTest, RandomLimbsWithinReachLandOnTheTarget) {
    std::mt19937 rng(2024);
    std::uniform_real_distribution<f32> reach(0.f, 1.f);
    for (int c = 0; c < randomCases(300); ++c) {
        const bool effector = c % 3 == 2;
        const u8 type = effector ? kTwoBoneTypes[c % 6] : kLimbTypes[c % 12];
        RandomLimb r(rng, type, reach(rng), effector);
        r.solve();
        expectSolvedWithinReach(r, effector, c);
    }
}

TEST(uModelLimbIKTest, RandomLimbsOutOfReachPointStraightAtTheTarget) {
    std::mt19937 rng(77);
    std::uniform_real_distribution<f32> reach(1.f, 3.f);
    for (int c = 0; c < randomCases(200); ++c) {
        const bool effector = c % 2 == 1;
        const u8 type = effector ? kTwoBoneTypes[c % 6] : kLimbTypes[c % 12];
        RandomLimb r(rng, type, reach(rng), effector);
        r.solve();
        auto* j = r.m.getJointArray();
        for (u32 i = 0; i < r.m.getJointNum(); ++i) ASSERT_TRUE(finiteJoint(j[i])) << c;
        const V3 t = (r.target - r.p0) * (1.f / dist(r.target, r.p0));
        const V3 w2 = pos(world(r.m, 2, r.B)), w3 = pos(world(r.m, 3, r.B));
        EXPECT_NEAR(dist(w2, r.p0 + t * r.L1), 0.f, 1e-4f) << c;
        EXPECT_NEAR(dist(w3, r.p0 + t * (r.L1 + r.L2)), 0.f, 2e-4f) << c;
        EXPECT_NEAR(std::fabs(j[2].mQuat.w), 1.f, 1e-5f) << c; // no bend at the middle joint
    }
}

TEST(uModelLimbIKTest, EndsNearerThanTheBoneDifferenceFoldTheLimb) {
    std::mt19937 rng(404);
    for (int c = 0; c < randomCases(100); ++c) {
        const bool effector = c % 2 == 1;
        const u8 type = effector ? kTwoBoneTypes[c % 6] : kLimbTypes[c % 12];
        RandomLimb r(rng, type, -0.5f, effector);
        if (std::fabs(r.L1 - r.L2) < 0.05f) continue; // too short a gap to place the end well
        r.solve();
        auto* j = r.m.getJointArray();
        for (u32 i = 0; i < r.m.getJointNum(); ++i) ASSERT_TRUE(finiteJoint(j[i])) << c;
        const V3 t = (r.target - r.p0) * (1.f / dist(r.target, r.p0));
        const V3 w2 = pos(world(r.m, 2, r.B)), w3 = pos(world(r.m, 3, r.B));
        // The root bone lies along the line (towards the end when it is the
        // longer bone, away from it otherwise); the end stays where it was
        // placed, its translation taking up the gap.
        EXPECT_NEAR(dist(w2, r.p0 + t * (r.L1 > r.L2 ? r.L1 : -r.L1)), 0.f, 1e-3f) << c;
        EXPECT_NEAR(dist(w3, r.target), 0.f, 1e-4f) << c;
    }
}

TEST(uModelLimbIKTest, MirroredTypesBendToTheMirrorSide) {
    const u8 pairs[][2] = {{23, 24}, {25, 26}, {27, 28}, {35, 36}, {29, 30}, {31, 32}, {33, 34}};
    for (u32 p = 0; p < 7; ++p) {
        std::mt19937 a(500 + p), b(500 + p);
        const bool effector = pairs[p][0] >= 29 && pairs[p][0] <= 34;
        RandomLimb r0(a, pairs[p][0], 0.5f, effector);
        RandomLimb r1(b, pairs[p][1], 0.5f, effector);
        r0.solve();
        r1.solve();
        const V3 m0 = pos(world(r0.m, 2, r0.B)), m1 = pos(world(r1.m, 2, r1.B));
        const V3 t = (r0.target - r0.p0) * (1.f / dist(r0.target, r0.p0));
        // The middle joints are mirror images across the root-to-end line.
        const V3 foot = r0.p0 + t * (m0 - r0.p0).dot(t);
        EXPECT_NEAR(dist(m1, foot * 2.f - m0), 0.f, 1e-3f) << int(pairs[p][0]);
        EXPECT_GT(dist(m0, m1), 0.1f) << int(pairs[p][0]);
    }
    // The second range behaves as the first.
    std::mt19937 a(9), b(9);
    RandomLimb r0(a, 23, 0.4f, false), r1(b, 35, 0.4f, false);
    r0.solve();
    r1.solve();
    EXPECT_TRUE(Snapshot(r0.m) == Snapshot(r1.m));
}

TEST(uModelLimbIKTest, FootAdjustmentMovesTheTarget) {
    for (bool effector : {false, true}) {
        std::mt19937 rng(31);
        RandomLimb r(rng, effector ? 29 : 23, 0.3f, effector);
        const V3 delta{0.05f, -0.08f, 0.03f};
        r.m.foot = [&](uModel::Joint* j) {
            j->mWmat.m[3][0] += delta.x, j->mWmat.m[3][1] += delta.y, j->mWmat.m[3][2] += delta.z;
        };
        r.solve();
        EXPECT_EQ(r.m.footCalls, 1u);
        EXPECT_NEAR(dist(V3(r.m.footFrom[0], r.m.footFrom[1], r.m.footFrom[2]), r.p0), 0.f, 1e-5f);
        EXPECT_NEAR(dist(pos(world(r.m, 3, r.B)), r.target + delta), 0.f, 2e-4f) << effector;
    }
}

// Degenerate limbs keep their previous pose and world matrices.
TEST(uModelLimbIKTest, DegenerateLimbsWriteNothing) {
    const ZtMatrix B = ZtMatrix::identity();
    const struct {
        const char* name;
        std::function<void(uModel&)> setup;
    } cases[] = {
        {"end on the root", [](uModel& m) { m.getJointArray()[2].mTrans = {0.1f, 1.f, 0.f, 0.f}; }},
        {"hinge along the limb", [](uModel& m) { m.getJointArray()[2].mTrans = {0.7f, 1.f, 0.f, 0.f}; }},
        {"zero lower bone within reach",
         [](uModel& m) {
             m.getJointArray()[1].mOffset = {0.f, -1.f, 0.f, 0.f};
             m.getJointArray()[2].mOffset = {0.f, 0.f, 0.f, 0.f};
             m.getJointArray()[2].mTrans = {0.1f, 0.5f, 0.f, 0.f}; // within reach of the upper bone
         }},
        {"zero upper bone", [](uModel& m) { m.getJointArray()[1].mOffset = {0.f, 0.f, 0.f, 0.f}; }},
        {"axis along the bone (type 25)", [](uModel&) {}},
    };
    for (const auto& c : cases) {
        for (bool effector : {false, true}) {
            LimbModel m;
            workedPose(m);
            if (effector) {
                // Effector at the end joint's place: the end hangs at the same point.
                const u8 parents[4] = {255, 0, 1, 2};
                LimbModel tmp;
                workedPose(tmp);
                m.setJoints(4, parents, nullptr);
                for (u32 i = 0; i < 3; ++i) {
                    m.getJointArray()[i].mOffset = tmp.getJointArray()[i].mOffset;
                    m.getJointArray()[i].mTrans = tmp.getJointArray()[i].mTrans;
                }
            }
            c.setup(m);
            if (effector) m.getJointArray()[3].mTrans = m.getJointArray()[2].mTrans;
            const u8 type = std::string(c.name).find("type 25") != std::string::npos ? (effector ? 31 : 25)
                                                                                    : (effector ? 29 : 23);
            for (u32 i = 0; i < m.getJointNum(); ++i) m.getJointArray()[i].mWmat.m[3][0] = 5.f + f32(i);
            const Snapshot before(m);
            if (effector)
                m.calcTwoBoneIK(&B.m[0][0], 0, type);
            else
                m.calcLimbIK(&B.m[0][0], 0, type);
            EXPECT_TRUE(Snapshot(m) == before) << c.name << " effector " << effector;
        }
    }
}

TEST(uModelLimbIKTest, MissingJointsWriteNothingAndSkipTheFoot) {
    const ZtMatrix B = ZtMatrix::identity();
    for (bool effector : {false, true}) {
        LimbModel m;
        const u8 numbers[4] = {0, 1, 7, 3}; // no joint numbered 2
        makeChain(m, effector ? 4 : 3, numbers);
        const Snapshot before(m);
        if (effector)
            m.calcTwoBoneIK(&B.m[0][0], 0, 29);
        else
            m.calcLimbIK(&B.m[0][0], 0, 23);
        EXPECT_TRUE(Snapshot(m) == before);
        EXPECT_EQ(m.footCalls, 0u);
    }
}

TEST(uModelLimbIKTest, ExactReachCountsAsOutOfReach) {
    LimbModel m;
    workedPose(m);
    m.getJointArray()[2].mTrans = {0.1f, 0.f, 0.f, 0.f}; // straight below, D = 1 = L1 + L2
    m.getJointArray()[0].mQuat = {0.f, 0.3f, 0.f, 0.9539392f}; // a swivel that keeps the hinge off the limb
    const ZtMatrix B = ZtMatrix::identity();
    m.calcLimbIK(&B.m[0][0], 0, 23);
    const auto* j = m.getJointArray();
    EXPECT_FLOAT_EQ(j[1].mQuat.w * j[1].mQuat.w, 1.f);
    EXPECT_NEAR(dist(pos(world(m, 2, B)), {0.1f, 0.f, 0.f}), 0.f, 1e-5f);
}

} // namespace
