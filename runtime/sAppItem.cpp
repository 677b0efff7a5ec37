#include "runtime/sAppItem.h"

#include "framework/ZtPropertyList.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

ZT_DEFINE_CLASS(sApp::Item, ZtObject, 0, 0);

namespace {

constexpr const char kUnknown[] = "Unknown";

bool equalNoCase(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return false;
    for (;; ++a, ++b) {
        char ca = *a, cb = *b;
        if (ca >= 'a' && ca <= 'z') ca = char(ca - 'a' + 'A');
        if (cb >= 'a' && cb <= 'z') cb = char(cb - 'a' + 'A');
        if (ca != cb) return false;
        if (ca == 0) return true;
    }
}

// The leading decimal integer of a text, as the C library reads it, held to
// the s32 range; 0 when there are no digits.
s32 textToInt(const char* text) {
    errno = 0;
    long v = std::strtol(text, nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return s32(v);
}

} // namespace

sApp::Item::~Item() = default;

bool sApp::Item::isLocked() const { return mEnable != nullptr && !mEnable(mProperty.owner); }

bool sApp::Item::isValid(s32 value) const {
    if (isLocked()) return false;
    const u32 mask = mChoiceMask != nullptr ? mChoiceMask(mProperty.owner) : 0xFFFFFFFFu;
    switch (mKind) {
    case KIND_ENUM:
        if (mpChoices == nullptr) return false;
        for (const Choice* c = mpChoices; c->name != nullptr; ++c) {
            if (c->value == u32(value)) return ((mask >> (u32(value) & 31)) & 1) != 0;
        }
        return false;
    case KIND_INT: return mMinimum.i <= value && value <= mMaximum.i;
    case KIND_BOOL: return true;
    default: return false;
    }
}

void sApp::Item::setInt(s32 value) {
    if (isValid(value)) mProperty.setFromInt(value);
}

void sApp::Item::setFloat(f32 value) {
    if (mKind != KIND_FLOAT || mProperty.getType() != ZtProperty::TYPE_F32) return;
    if (isLocked()) return;
    if (mMinimum.f <= value && value <= mMaximum.f) mProperty.setF32(value);
}

void sApp::Item::setBool(bool value) {
    if (!isLocked()) mProperty.setFromInt(value ? 1 : 0);
}

s32 sApp::Item::getInt() const { return mProperty.getAsInt(); }

f32 sApp::Item::getFloat() const { return mProperty.getAsFloat(); }

bool sApp::Item::getBool() const { return mProperty.getAsInt() != 0; }

const char* sApp::Item::getValueName() const {
    if (mKind != KIND_ENUM || mpChoices == nullptr) return kUnknown;
    const u32 value = u32(getInt());
    for (const Choice* c = mpChoices; c->name != nullptr; ++c) {
        if (c->value == value) return c->name;
    }
    return kUnknown;
}

void sApp::Item::toText(char* out, u32 size) const {
    if (out == nullptr || size == 0) return;
    switch (mKind) {
    case KIND_ENUM: std::snprintf(out, size, "%s", getValueName()); break;
    case KIND_FLOAT: std::snprintf(out, size, "%f", double(getFloat())); break;
    case KIND_INT: std::snprintf(out, size, "%d", getInt()); break;
    case KIND_BOOL: std::snprintf(out, size, "%s", getBool() ? "ON" : "OFF"); break;
    default: out[0] = 0; break;
    }
}

void sApp::Item::setFromText(const char* text) {
    if (text == nullptr) return;
    switch (mKind) {
    case KIND_ENUM:
        if (mpChoices == nullptr) return;
        for (const Choice* c = mpChoices; c->name != nullptr; ++c) {
            if (equalNoCase(c->name, text)) {
                setInt(s32(c->value));
                return;
            }
        }
        return;
    case KIND_FLOAT: setFloat(std::strtof(text, nullptr)); return;
    case KIND_INT: setInt(textToInt(text)); return;
    case KIND_BOOL:
        if (equalNoCase(text, "ON") || equalNoCase(text, "TRUE")) setBool(true);
        else if (equalNoCase(text, "OFF") || equalNoCase(text, "FALSE")) setBool(false);
        else setBool(textToInt(text) != 0);
        return;
    default: return;
    }
}

u32 sApp::Item::getOptionNum() const {
    if (mKind != KIND_ENUM || mpChoices == nullptr) return 0;
    u32 n = 0;
    while (mpChoices[n].name != nullptr) ++n;
    return n;
}

const sApp::Choice* sApp::Item::getOption(u32 index) const {
    return index < getOptionNum() ? &mpChoices[index] : nullptr;
}

namespace {
constexpr u32 kItemFlags = ZtProperty::FLAG_NOT_SERIALIZED;
}

void sApp::Item::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    const char* name = mProperty.name;
    switch (mKind) {
    case KIND_ENUM:
    case KIND_INT:
        list->addProperty(P::accessor<&Item::getInt, &Item::setInt>(name, P::TYPE_U32 | kItemFlags, this));
        break;
    case KIND_FLOAT:
        list->addProperty(P::accessor<&Item::getFloat, &Item::setFloat>(name, P::TYPE_F32 | kItemFlags, this));
        break;
    case KIND_BOOL:
        list->addProperty(P::accessor<&Item::getBool, &Item::setBool>(name, P::TYPE_BOOL | kItemFlags, this));
        break;
    default: break;
    }
}

void sApp::Item::registerToolProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    if (mKind != KIND_ENUM) {
        registerProperties(list);
        return;
    }
    list->addProperty(P::accessor<&Item::getValueName>(mProperty.name, P::TYPE_CSTRING | kItemFlags, this));
    if (mpChoices == nullptr) return;
    for (const Choice* c = mpChoices; c->name != nullptr; ++c) {
        list->addProperty(P::event32<&Item::setInt>(c->name, P::TYPE_EVENT32 | kItemFlags, this, c->value));
    }
}
