// One frame of N animated models of 60 joints with eight active motion
// layers (rotation tracks in the quantised encodings 7, 14 and 15, linear
// translation tracks): the model's updateMotion, calcLocalMatrix and
// updateWorldMatrix, against a plain reference that decodes the same keys at
// the same frames without cursors (the key index computed from the frame),
// nlerps them, blends the layers and multiplies the joint matrices down the
// hierarchy. The "per_model" counter is the time per model.

#include "framework/ZtStream.h"
#include "model/ModelMath.h"
#include "model/rModel.h"
#include "model/rMotionList.h"
#include "model/uModel.h"
#include "tests/model/ModWriter.h"
#include "tests/model/MotionWriter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr u32 kJoints = 60;
constexpr u32 kLayers = 8;
constexpr u32 kFrames = 64;
constexpr u32 kKeyStep = 4; // frames per key
constexpr u32 kKeys = kFrames / kKeyStep + 1;
constexpr u8 kRotEncodings[3] = {7, 14, 15};

class uBenchModel : public uModel {
public:
    uBenchModel() { setBeFlag(STATE_ACTIVE); }
};

u8 parentOf(u32 i) { return i == 0 ? 255 : u8((i - 1) / 2); }

ZtVector4 rotValue(u32 layer, u32 joint, u32 key) {
    const f32 a = 0.1f * f32(key) + 0.05f * f32(joint) + 0.3f * f32(layer);
    const f32 s = std::sin(a * 0.5f), c = std::cos(a * 0.5f);
    return {s * 0.6f, s * 0.48f, s * 0.64f, c};
}

ZtVector4 transValue(u32 layer, u32 joint, u32 key) {
    return {0.1f * f32(key), 1.f + 0.01f * f32(joint), 0.2f * f32(layer), 0.f};
}

struct Data {
    std::vector<u8> modBytes, lmtBytes;
    rModel* model = nullptr;
    rMotionList* list = nullptr;

    Data() {
        modtest::Model m;
        m.joints.resize(kJoints);
        for (u32 i = 0; i < kJoints; ++i) {
            m.joints[i].no = u8(i);
            m.joints[i].parent = parentOf(i);
            m.joints[i].offset[1] = 1.f;
        }
        modtest::ModWriter w;
        w.write(m);
        modBytes = w.bytes;
        model = static_cast<rModel*>(rModel::DTI.newInstance());
        ZtMemoryStream ms(modBytes.data(), u32(modBytes.size()), ZtMemoryStream::MODE_READ);
        model->load(&ms);
        model->finishLoad();

        std::vector<lmttest::MotionDef> motions(kLayers);
        for (u32 l = 0; l < kLayers; ++l) {
            lmttest::MotionDef& md = motions[l];
            md.frames = kFrames + 1;
            md.loop = 0;
            for (u32 j = 0; j < kJoints; ++j) {
                lmttest::TrackDef rot;
                rot.encoding = kRotEncodings[j % 3];
                rot.component = 0;
                rot.joint = u8(j);
                rot.weight = l == 0 ? 1.f : 0.5f;
                for (u32 c = 0; c < 4; ++c) rot.scale[c] = 2.f, rot.bias[c] = -1.f;
                lmttest::TrackDef tr;
                tr.encoding = 3;
                tr.component = 1;
                tr.joint = u8(j);
                tr.weight = rot.weight;
                for (u32 k = 0; k < kKeys; ++k) {
                    const ZtVector4 q = rotValue(l, j, k), t = transValue(l, j, k);
                    rot.keys.push_back(lmttest::Key{{q.x, q.y, q.z, q.w}, kKeyStep});
                    tr.keys.push_back(lmttest::Key{{t.x, t.y, t.z, 0.f}, kKeyStep});
                }
                md.tracks.push_back(rot);
                md.tracks.push_back(tr);
            }
        }
        lmtBytes = lmttest::writeList(motions);
        list = static_cast<rMotionList*>(rMotionList::DTI.newInstance());
        ZtMemoryStream ls(lmtBytes.data(), u32(lmtBytes.size()), ZtMemoryStream::MODE_READ);
        list->load(&ls);
    }
    ~Data() {
        model->release();
        list->release();
    }
};

Data& data() {
    static Data d;
    return d;
}

void BM_AnimatedModels(benchmark::State& state) {
    const u32 n = u32(state.range(0));
    std::vector<std::unique_ptr<uBenchModel>> models;
    for (u32 i = 0; i < n; ++i) {
        auto m = std::make_unique<uBenchModel>();
        m->setModel(data().model);
        m->setMotionList(data().list, 0);
        m->setMotionLayerNum(kLayers);
        for (u32 l = 0; l < kLayers; ++l) m->setLayerMotion(l, l, 0.f, f32(i % kFrames), 1.f, 0);
        m->mDeltaTime = 0.7f;
        models.push_back(std::move(m));
    }
    for (auto _ : state) {
        for (auto& m : models) {
            m->updateMotion();
            m->calcLocalMatrix();
            m->updateWorldMatrix();
        }
        benchmark::ClobberMemory();
    }
    state.counters["per_model"] =
        benchmark::Counter(f64(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// ---- Reference ----

f32 unq(u32 v, u32 bits) { return f32(s32(v) - 8) / f32((1u << bits) - 16); }

ZtVector4 decodeRot(u32 e, const u8* k, const f32* s, const f32* b) {
    u32 x, y, z, w, n;
    if (e == 7) {
        u32 v;
        std::memcpy(&v, k, 4);
        x = (v >> 21) & 0x7F, y = (v >> 14) & 0x7F, z = (v >> 7) & 0x7F, w = v & 0x7F, n = 7;
    } else if (e == 14) {
        u16 h[3];
        std::memcpy(h, k, 6);
        x = h[0] & 0x7FF, y = ((h[0] >> 11) << 6) | (h[1] & 0x3F), z = ((h[1] >> 6) << 1) | (h[2] & 1);
        w = (h[2] >> 1) & 0x7FF, n = 11;
    } else {
        x = (u32(k[0]) << 1) | (k[1] & 1), y = (u32(k[1] >> 1) << 2) | (k[2] & 3);
        z = (u32(k[2] >> 2) << 3) | (k[3] & 7), w = (u32(k[3] >> 3) << 4) | (k[4] & 0xF), n = 9;
    }
    return {s[0] * unq(x, n) + b[0], s[1] * unq(y, n) + b[1], s[2] * unq(z, n) + b[2], s[3] * unq(w, n) + b[3]};
}

struct RefModel {
    f32 frame;
    ZtVector4 quat[kJoints], trans[kJoints];
    ZtMatrix world[kJoints];
};

void BM_Reference(benchmark::State& state) {
    const u32 n = u32(state.range(0));
    const rMotionList* list = data().list;
    std::vector<RefModel> models(n);
    for (u32 i = 0; i < n; ++i) models[i].frame = f32(i % kFrames);
    const f32 scale[4] = {2.f, 2.f, 2.f, 2.f}, bias[4] = {-1.f, -1.f, -1.f, -1.f};
    ZtMatrix unit = ZtMatrix::identity();
    for (auto _ : state) {
        for (RefModel& m : models) {
            const f32 f = m.frame;
            const u32 k0 = std::min(u32(f) / kKeyStep, kKeys - 2);
            const f32 t = (f - f32(k0 * kKeyStep)) / f32(kKeyStep);
            for (u32 l = 0; l < kLayers; ++l) {
                const u8* motion = list->getMotion(l);
                for (u32 j = 0; j < kJoints; ++j) {
                    const u8* rt = list->getTrack(motion, 2 * j);
                    const u8* tt = list->getTrack(motion, 2 * j + 1);
                    const u32 e = rt[0], size = rMotionList::getKeySize(e);
                    const u8* rk = list->getKeys(rt) + k0 * size;
                    const ZtVector4 q = zmodel::nlerp(decodeRot(e, rk, scale, bias), decodeRot(e, rk + size, scale, bias), t);
                    const u8* tk = list->getKeys(tt) + k0 * 16;
                    f32 a[3], b[3];
                    std::memcpy(a, tk, 12);
                    std::memcpy(b, tk + 16, 12);
                    const ZtVector4 v{a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t, 0.f};
                    if (l == 0) {
                        m.quat[j] = q;
                        m.trans[j] = v;
                    } else {
                        m.quat[j] = zmodel::nlerp(m.quat[j], q, 0.5f);
                        m.trans[j] = zmodel::lerp4(m.trans[j], v, 0.5f);
                    }
                }
            }
            for (u32 j = 0; j < kJoints; ++j) {
                ZtMatrix local;
                zmodel::quatToMatrix(&local, m.quat[j], m.trans[j]);
                m.world[j] = local * (parentOf(j) == 255 ? unit : m.world[parentOf(j)]);
            }
            m.frame += 0.7f;
            if (m.frame >= f32(kFrames)) m.frame -= f32(kFrames);
        }
        benchmark::ClobberMemory();
    }
    state.counters["per_model"] =
        benchmark::Counter(f64(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_AnimatedModels)->Arg(1)->Arg(64);
BENCHMARK(BM_Reference)->Arg(1)->Arg(64);
