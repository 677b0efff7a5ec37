// The procedural-joint pass for N models with four procedural limbs each
// (types 3, 7, 21 and 17: a four-joint leg, a leg set through the joint
// post-process, and two arms along X), against a plain two-bone solver in
// the same run: the law of cosines in double precision straight from world
// positions, without the frame block or the rebuild of the ancestors'
// matrices. The "per_limb" counter is the time per limb.

#include "model/uModel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr u32 kJoints = 14;
constexpr u32 kLimbs = 4;

class uBenchModel : public uModel {
public:
    uBenchModel() { setBeFlag(STATE_ACTIVE); }
};

// Root 0; leg 1-4 (type 3), leg 5-7 (type 7), arm 8-10 (type 21), arm
// 11-13 (type 17).
const u8 kParents[kJoints] = {255, 0, 1, 2, 3, 0, 5, 6, 0, 8, 9, 0, 11, 12};

struct Channels {
    ZtVector4 quat[kJoints], trans[kJoints];
};

void setUp(uModel& m, f32 phase, const ZtMatrix* rest) {
    m.setJoints(kJoints, kParents, nullptr);
    m.setRestMatrices(rest);
    uModel::Joint* j = m.getJointArray();
    j[0].mTrans = {0.f, 1.f, 0.f, 0.f};
    // Type 3: hip, knee, ankle (target channels), foot.
    j[1].mType = 3;
    j[1].mOffset = j[1].mTrans = {0.1f, 0.f, 0.f, 0.f};
    j[2].mOffset = j[3].mOffset = {0.f, -0.4f, 0.f, 0.f};
    j[3].mTrans = {0.1f, 0.4f + 0.1f * std::sin(phase), 0.2f, 0.f};
    j[4].mOffset = {0.f, -0.1f, 0.1f, 0.f};
    // Type 7.
    j[5].mType = 7;
    j[5].mOffset = {-0.2f, 0.f, 0.f, 0.f};
    j[5].mTrans = {-1.f, 0.f, 0.f, 0.f};
    j[6].mOffset = {0.f, -0.5f, 0.f, 0.f};
    j[7].mOffset = {0.f, -0.4f, 0.f, 0.f};
    j[7].mTrans = {-0.2f, 0.3f + 0.1f * std::cos(phase), 0.1f, 0.f};
    // Types 21 and 17: arms along -X.
    for (u32 b : {8u, 11u}) {
        j[b].mType = b == 8 ? 21 : 17;
        j[b].mOffset = {0.2f, 0.5f, 0.f, 0.f};
        j[b].mTrans = {0.f, 0.f, 1.f, 0.f};
        j[b + 1].mOffset = {-0.5f, 0.f, 0.f, 0.f};
        j[b + 2].mOffset = {-0.4f, 0.f, 0.f, 0.f};
        j[b + 2].mLength = 1.f;
        j[b + 2].mTrans = {0.3f, -0.1f + 0.05f * std::sin(phase), 0.1f, 0.f};
    }
    j[13].mTrans = j[13].mTrans * 2.5f; // scaled by the bone length 0.4
    m.mProcJointFlag = 1;
}

void save(uModel& m, Channels* c) {
    for (u32 i = 0; i < kJoints; ++i) c->quat[i] = m.getJointArray()[i].mQuat, c->trans[i] = m.getJointArray()[i].mTrans;
}
void restore(uModel& m, const Channels& c) {
    for (u32 i = 0; i < kJoints; ++i) m.getJointArray()[i].mQuat = c.quat[i], m.getJointArray()[i].mTrans = c.trans[i];
}

void BM_ProcJointPass(benchmark::State& state) {
    const u32 n = u32(state.range(0));
    static const ZtMatrix rest[kJoints] = {};
    std::vector<std::unique_ptr<uBenchModel>> models;
    std::vector<Channels> inputs(n);
    for (u32 i = 0; i < n; ++i) {
        models.push_back(std::make_unique<uBenchModel>());
        setUp(*models.back(), f32(i) * 0.1f, rest);
        save(*models.back(), &inputs[i]);
    }
    for (auto _ : state) {
        for (u32 i = 0; i < n; ++i) {
            // The motion supplies targets and hints again before every pass.
            restore(*models[i], inputs[i]);
            models[i]->calcProceduralJoints();
        }
        benchmark::DoNotOptimize(models[0]->getJointArray()[2].mQuat);
        benchmark::ClobberMemory();
    }
    state.counters["per_limb"] = benchmark::Counter(f64(n) * kLimbs, benchmark::Counter::kIsIterationInvariantRate |
                                                                         benchmark::Counter::kInvert);
}

// The reference: one limb from world positions in double precision.
struct Limb {
    f64 p0[3], t[3], hint[3], a, b;
    f64 knee[3], upper[3][3], lower[3][3];
};

void solveReference(Limb& l) {
    f64 u[3] = {l.t[0] - l.p0[0], l.t[1] - l.p0[1], l.t[2] - l.p0[2]};
    const f64 d = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    for (f64& x : u) x /= d;
    // The hint's part across the line is the bend direction.
    const f64 hu = l.hint[0] * u[0] + l.hint[1] * u[1] + l.hint[2] * u[2];
    f64 w[3] = {l.hint[0] - hu * u[0], l.hint[1] - hu * u[1], l.hint[2] - hu * u[2]};
    const f64 wl = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    for (f64& x : w) x /= wl;
    f64 alpha = 0.0;
    if (l.a + l.b > d) {
        f64 c = (l.a * l.a - l.b * l.b + d * d) / (2.0 * l.a * d);
        c = c < -1.0 ? -1.0 : (c > 1.0 ? 1.0 : c);
        alpha = std::acos(c);
    }
    const f64 ca = std::cos(alpha), sa = std::sin(alpha);
    f64 dir[3];
    for (int k = 0; k < 3; ++k) dir[k] = ca * u[k] + sa * w[k];
    for (int k = 0; k < 3; ++k) l.knee[k] = l.p0[k] + l.a * dir[k];
    // Frames: bone direction, bend direction, their cross product.
    auto frame = [](const f64* x, const f64* y, f64 out[3][3]) {
        f64 z[3] = {x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]};
        for (int k = 0; k < 3; ++k) out[0][k] = x[k], out[2][k] = z[k];
        f64 yy[3] = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};
        for (int k = 0; k < 3; ++k) out[1][k] = yy[k];
    };
    frame(dir, w, l.upper);
    f64 low[3] = {l.t[0] - l.knee[0], l.t[1] - l.knee[1], l.t[2] - l.knee[2]};
    const f64 ll = std::sqrt(low[0] * low[0] + low[1] * low[1] + low[2] * low[2]);
    for (f64& x : low) x /= ll;
    frame(low, w, l.lower);
}

void BM_ReferenceTwoBone(benchmark::State& state) {
    const u32 n = u32(state.range(0));
    std::vector<Limb> limbs(n * kLimbs);
    for (u32 i = 0; i < limbs.size(); ++i) {
        Limb& l = limbs[i];
        const f64 ph = f64(i / kLimbs) * 0.1;
        l = Limb{{0.2, 1.0, 0.0}, {0.3, 0.4 + 0.1 * std::sin(ph), 0.1}, {0.0, 0.0, 1.0}, 0.5, 0.4, {}, {}, {}};
    }
    for (auto _ : state) {
        for (Limb& l : limbs) solveReference(l);
        benchmark::DoNotOptimize(limbs[0].knee[0]);
        benchmark::ClobberMemory();
    }
    state.counters["per_limb"] = benchmark::Counter(f64(n) * kLimbs, benchmark::Counter::kIsIterationInvariantRate |
                                                                         benchmark::Counter::kInvert);
}

BENCHMARK(BM_ProcJointPass)->Arg(64)->Arg(512);
BENCHMARK(BM_ReferenceTwoBone)->Arg(64)->Arg(512);

} // namespace
