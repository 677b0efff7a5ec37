#include "framework/ZtFCurve.h"

#include "framework/ZtPropertyList.h"

ZT_DEFINE_CLASS(ZtFCurve, ZtObject, 0, 0);
ZT_DEFINE_CLASS(ZtFCurve::Key, ZtObject, 0, 0);

namespace {

// Rows: the contributions of the four inputs to the cubic coefficients
// (a, b, c, d) of a s^3 + b s^2 + c s + d.
// Bezier inputs: P0, P1, P2, P3.
const f32 kBezierBasis[4][4] = {
    {-1.0f, 3.0f, -3.0f, 1.0f},
    {3.0f, -6.0f, 3.0f, 0.0f},
    {-3.0f, 3.0f, 0.0f, 0.0f},
    {1.0f, 0.0f, 0.0f, 0.0f},
};
// Hermite inputs: p0, m0, p1, m1.
const f32 kHermiteBasis[4][4] = {
    {2.0f, -3.0f, 0.0f, 1.0f},
    {1.0f, -2.0f, 1.0f, 0.0f},
    {-2.0f, 3.0f, 0.0f, 0.0f},
    {1.0f, -1.0f, 0.0f, 0.0f},
};

// Steps of the bisection that finds the Bezier parameter for a frame.
constexpr int kBezierSteps = 21;

struct Cubic {
    f32 a, b, c, d;
};

Cubic toCubic(const f32 (&basis)[4][4], f32 in0, f32 in1, f32 in2, f32 in3) {
    const f32 in[4] = {in0, in1, in2, in3};
    f32 out[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column) out[column] += basis[row][column] * in[row];
    return {out[0], out[1], out[2], out[3]};
}

f64 horner(const Cubic& cubic, f64 s) { return ((f64(cubic.a) * s + cubic.b) * s + cubic.c) * s + cubic.d; }

} // namespace

// ---------------------------------------------------------------------------
// ZtFCurve::Key

void ZtFCurve::Key::registerProperties(ZtPropertyList* list) {
    ZtObject::registerProperties(list);
    list->addProperty(ZtProperty::member("frame", ZtProperty::TYPE_S32, this, &frame));
    list->addProperty(ZtProperty::member("interpolation", ZtProperty::TYPE_U32, this, &interpolation));
    list->addProperty(ZtProperty::member("value", ZtProperty::TYPE_F32, this, &value));
    list->addProperty(ZtProperty::member("rtany", ZtProperty::TYPE_F32, this, &rtany));
    list->addProperty(ZtProperty::member("ltany", ZtProperty::TYPE_F32, this, &ltany));
    list->addProperty(ZtProperty::member("right", ZtProperty::TYPE_F32, this, &right));
    list->addProperty(ZtProperty::member("left", ZtProperty::TYPE_F32, this, &left));
    list->addProperty(ZtProperty::member("rtanx", ZtProperty::TYPE_F32, this, &rtanx));
    list->addProperty(ZtProperty::member("ltanx", ZtProperty::TYPE_F32, this, &ltanx));
}

// ---------------------------------------------------------------------------
// ZtFCurve

ZtFCurve::ZtFCurve() {
    for (int i = 0; i < 2; ++i) {
        Key* key = new Key();
        if (key != nullptr && !appendKey(key)) delete key;
    }
}

ZtFCurve::~ZtFCurve() {
    // The curve owns its keys whether or not the array says so.
    mKeys.clear(true);
}

void ZtFCurve::registerProperties(ZtPropertyList* list) {
    ZtObject::registerProperties(list);
    list->addProperty(ZtProperty::member("mKeys", ZtProperty::TYPE_CLASS, this, &mKeys));
    list->addProperty(ZtProperty::member("mDefaultValue", ZtProperty::TYPE_F32, this, &mDefaultValue));
}

bool ZtFCurve::appendKey(Key* key) {
    if (key == nullptr) return false;
    const u32 length = mKeys.getLength();
    if (length == 0xFFFFFFFFu) return false;
    if (length >= mKeys.getCapacity()) {
        // Grow the buffer by a fixed step, then come back to the old length
        // (the slots beyond it are empty, so nothing is cut off).
        const u32 capacity = mKeys.getCapacity();
        const u32 grown = capacity > 0xFFFFFFFFu - KEY_GROWTH ? 0xFFFFFFFFu : capacity + KEY_GROWTH;
        if (mKeys.resize(grown) != grown) return false;
        mKeys.resize(length);
    }
    if (mKeys.resize(length + 1) != length + 1) return false;
    mKeys.set(key, length);
    return true;
}

f32 ZtFCurve::evaluateSegment(f32 t, const KeyFields* k0, const KeyFields* k1, f32 defaultValue) {
    if (k0 == nullptr || k1 == nullptr) return 0.0f;
    const f32 f0 = static_cast<f32>(k0->frame);
    const f32 f1 = static_cast<f32>(k1->frame);
    const f32 span = f1 - f0;
    // Keys on one frame leave no span to divide by: the segment stays at its start.
    const f32 u = span != 0.0f ? (t - f0) / span : 0.0f;

    switch (k0->interpolation) {
    case INTERPOLATION_DEFAULT:
        return defaultValue;
    case INTERPOLATION_STEP:
        return k0->value;
    case INTERPOLATION_LINEAR:
        return k0->value + (k1->value - k0->value) * u;
    case INTERPOLATION_BEZIER: {
        const Cubic frames = toCubic(kBezierBasis, f0, f0 + k0->rtanx, f1 + k1->ltanx, f1);
        const Cubic values =
            toCubic(kBezierBasis, k0->value, k0->value + k0->rtany, k1->value + k1->ltany, k1->value);
        // The curve parameter whose frame is t, by bisection over [0, 1].
        f32 lo = 0.0f;
        f32 hi = 1.0f;
        f32 s = 0.5f;
        for (int step = 0; step < kBezierSteps; ++step) {
            if (t > static_cast<f32>(horner(frames, s))) lo = s;
            else hi = s;
            s = (lo + hi) * 0.5f;
        }
        return static_cast<f32>(horner(values, s));
    }
    case INTERPOLATION_HERMITE: {
        const Cubic cubic = toCubic(kHermiteBasis, k0->right, k0->rtany * span, k1->left, k1->ltany * span);
        return ((cubic.a * u + cubic.b) * u + cubic.c) * u + cubic.d;
    }
    default:
        return 0.0f;
    }
}
