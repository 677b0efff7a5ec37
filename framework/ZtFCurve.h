#pragma once
// Keyed float curves.
//
// A curve maps a frame number to a float through a list of keys; each key
// says how the segment that starts at it is interpolated (the curve's default
// value, step, linear, cubic Bezier with free handles in frame and value, or
// cubic Hermite with separate values on the two sides of a key). ZtFCurve is
// the registered, serializable container of such keys. The segment
// evaluation works on the nine key fields alone (KeyFields), so code that
// keeps keys in plain arrays evaluates them with the same function.
//
// Which segment serves a frame is the owner's choice: no operation of the
// curve picks one.

#include "framework/ZtArray.h"
#include "framework/ZtObject.h"
#include "framework/ZtTypes.h"

#include <cstddef>
#include <type_traits>

class ZtFCurve : public ZtObject {
    ZT_OBJECT(ZtFCurve)

public:
    // Interpolation kinds of the segment that starts at a key; any other
    // number evaluates to 0.0.
    enum : u32 {
        INTERPOLATION_DEFAULT = 0, // the curve's default value
        INTERPOLATION_STEP = 1,    // the key's value until the next key
        INTERPOLATION_LINEAR = 2,
        INTERPOLATION_BEZIER = 3,
        INTERPOLATION_HERMITE = 4,
    };

    // The nine fields of a key, in order, all 32 bits: the plain form in
    // which keys are kept in arrays and in files (36 bytes each).
    struct KeyFields {
        s32 frame = 0;
        u32 interpolation = INTERPOLATION_LINEAR;
        f32 value = 0.0f;
        f32 rtany = 0.0f; // Bezier: value offset of the right handle; Hermite: right slope per frame
        f32 ltany = 0.0f; // Bezier: value offset of the left handle; Hermite: left slope per frame
        f32 right = 0.0f; // Hermite: value just after the key
        f32 left = 0.0f;  // Hermite: value just before the key
        f32 rtanx = 0.0f; // Bezier: frame offset of the right handle
        f32 ltanx = 0.0f; // Bezier: frame offset of the left handle (usually negative)
    };

    // A registered key: the nine fields as reflected members.
    class Key : public ZtObject, public KeyFields {
        ZT_OBJECT(Key)

    public:
        Key() = default;
        ~Key() override = default;

        void registerProperties(ZtPropertyList* list) override;
    };

    // Keys the capacity of the key array grows by when it is full.
    static constexpr u32 KEY_GROWTH = 16;

    // Default value 0.0 and two new keys (both at frame 0, linear).
    ZtFCurve();
    // Deletes every key and frees the key array's storage.
    ~ZtFCurve() override;
    ZtFCurve(const ZtFCurve&) = delete;
    ZtFCurve& operator=(const ZtFCurve&) = delete;

    void registerProperties(ZtPropertyList* list) override;

    // The value at frame `t` of the segment from `k0` to `k1`, by k0's
    // interpolation kind; `defaultValue` serves kind 0. Frames outside the
    // segment extrapolate its formula. A segment whose keys share a frame is
    // evaluated at its start. Null keys give 0.0.
    static f32 evaluateSegment(f32 t, const KeyFields* k0, const KeyFields* k1, f32 defaultValue);

    // Appends `key` (the curve takes ownership), growing the array by
    // KEY_GROWTH slots when it is full. False, with the key left to the
    // caller, when the array cannot grow or `key` is null.
    bool appendKey(Key* key);

    // Key i; null when i is not below the key count or the slot holds no
    // key (a loaded array may hold null slots or objects of other classes).
    Key* getKey(u32 i) const { return ztCast<Key>(mKeys.get(i)); }
    u32 getKeyCount() const { return mKeys.getLength(); }
    // The key array itself (kept in frame order by whoever fills it).
    ZtArray& getKeys() { return mKeys; }
    const ZtArray& getKeys() const { return mKeys; }

    f32 getDefaultValue() const { return mDefaultValue; }
    void setDefaultValue(f32 value) { mDefaultValue = value; }

    f32 mDefaultValue = 0.0f;
    ZtArray mKeys;
};

// Arrays of keys in memory have the file's 36-byte layout.
static_assert(std::is_standard_layout_v<ZtFCurve::KeyFields>);
static_assert(sizeof(ZtFCurve::KeyFields) == 36);
static_assert(offsetof(ZtFCurve::KeyFields, ltanx) == 32);
