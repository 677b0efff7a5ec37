#pragma once
// A custom property value type and its handler, shared by the property-form
// tests and the property-form fuzz targets.

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyHandler.h"

#include <cstdio>
#include <cstdlib>

// A custom value type written as two texts, "a" and "b".
struct TextPair {
    s32 a = 0;
    s32 b = 0;
};

// The handler of TextPair properties under the custom type name it is given;
// it counts its setValue calls and keeps the count of the last one. A pair
// without a value (as a damaged file may give) leaves its field as it is.
class TextPairHandler : public ZtPropertyHandler {
public:
    explicit TextPairHandler(const char* name) : mName(name) {}
    const char* getName() override { return mName; }
    u32 getValue(const ZtProperty* property, Pair* pairs) override {
        const TextPair* v = static_cast<const TextPair*>(property->getElementAddress());
        std::snprintf(mText[0], sizeof(mText[0]), "%d", v->a);
        std::snprintf(mText[1], sizeof(mText[1]), "%d", v->b);
        pairs[0] = {"a", mText[0]};
        pairs[1] = {"b", mText[1]};
        return 2;
    }
    void setValue(ZtProperty* property, const Pair* pairs, u32 count) override {
        ++mSets;
        mLastCount = count;
        TextPair* v = static_cast<TextPair*>(property->getElementAddress());
        if (count > 0 && pairs[0].value != nullptr) v->a = std::atoi(pairs[0].value);
        if (count > 1 && pairs[1].value != nullptr) v->b = std::atoi(pairs[1].value);
    }
    const char* mName;
    char mText[2][32] = {};
    u32 mSets = 0; // wraps in a long fuzz run
    u32 mLastCount = 0;
};
