#pragma once
// The XML property form: the text form of the object graph that the binary
// form stores (ZtSerializer::saveXml / loadXml).
//
// A document is the declaration line and one root element `class` with the
// attributes `name` (the document name), `type` (the root's class name) and,
// for a shared root, `id`. Inside an object element each written property is
// one element named after its type (`u32`, `vector3`, `class`, `custom` for
// every custom type ...) whose first attribute is `name`, followed by the
// value attributes of the type; an array property is an element `array`
// {name, type, count} holding one element per array element, which carries
// the value attributes only. An object value carries `type` (or "null") and,
// when the object occurs more than once in the document, `id`; its
// properties follow as child elements at its first occurrence only.
//
// The reader takes the property name from the first attribute and the values
// by position, whatever the attributes are called.
//
// Everything a document says is checked before it is used: attributes that
// are missing read as empty text, numbers that do not parse read as 0 (as the
// C conversions give), ids outside the object table are ignored, array
// elements beyond the array's length are dropped, an array length larger than
// the rest of the input could hold fails the load, and at most MAX_FRAMES
// `class`, `classref` and `array` elements nest (deeper documents fail, and
// a save that would need more fails instead of writing one).

#include "framework/ZtPropertyList.h"
#include "framework/ZtSerializer.h"
#include "framework/ZtVector.h"
#include "framework/ZtXmlHandler.h"

// Builds the 160-byte rect3d_collision value (40 floats) of the rectangle
// with normal `normal`, centre `center` and size (sizeX, sizeY): the corners,
// the plane, the two edge vectors, their lengths and the unit edge vectors.
// The rectangle is the XZ square turned so that the up axis meets `normal`.
void makeRect3dCollision(f32 out[40], const ZtVector3& normal, const ZtVector3& center, f32 sizeX, f32 sizeY);

// Per-call state of the XML form, reached through ZtSerializer::mpXml while a
// save or load runs.
struct ZtSerializer::XmlState {
    static constexpr u32 VISITED = 0x80000000u;

    XmlState() = default;
    ~XmlState();
    XmlState(const XmlState&) = delete;
    XmlState& operator=(const XmlState&) = delete;

    // Saving: one word per object-table entry; bits 0-30 count the object's
    // occurrences in the document, bit 31 marks it visited (written).
    u32* words = nullptr;
    u32 wordCapacity = 0;
    bool ensureWord(u32 index);
    // Saving: texts go out converted to UTF-8.
    bool convert = true;

    // Loading: the objects entered under each document id.
    ZtObject** table = nullptr;
    u32 capacity = 0;

    // Loading: objects the load created, and objects it handed to a member
    // or setter (the others are deleted again when the load ends).
    ZtObject** created = nullptr;
    u32 createdCount = 0;
    u32 createdCapacity = 0;
    ZtObject** attached = nullptr;
    u32 attachedCount = 0;
    u32 attachedCapacity = 0;
    bool failed = false;

    bool addCreated(ZtObject* object);
    bool addAttached(ZtObject* object);
    // Deletes the created objects that nothing took; with `keepRoot` false
    // the root too when the load made it.
    void cleanUp(ZtObject* root, bool keepRoot, const ZtObject* callers);
    // True when cleaning up keeps `object`: the root when keepRoot, else
    // an object some holder took.
    bool isKept(ZtObject* object, ZtObject* root, bool keepRoot) const;
};

// The reader's handler: a stack of frames that rises and falls with the
// `class`, `classref` and `array` elements.
class ZtSerializer::XmlHandler : public ZtXmlHandler {
public:
    static constexpr u32 MAX_FRAMES = 64;
    // What the handler reports for a document it cannot take.
    static constexpr const char* FORMAT_ERROR = "Invalid format.";

    // `target`: the object to fill (null: create the root); `stream`: the
    // input, whose remaining size bounds array lengths.
    XmlHandler(ZtSerializer& serializer, ZtObject* target, u32 mode, ZtStream* stream);
    ~XmlHandler() override;
    XmlHandler(const XmlHandler&) = delete;
    XmlHandler& operator=(const XmlHandler&) = delete;

    void startElement(const char* name, const char* const* pairs, u32 count) override;
    void endElement(const char* name) override;
    void error(const char* message) override;

    // The root object: the target, a created one, or null.
    ZtObject* getRoot() const { return mpRoot; }
    // True when the root element was read to its end and nothing failed.
    bool isComplete() const { return mRootClosed && !isAborted(); }
    // The first failure reported (null when none).
    const char* getMessage() const { return mpMessage; }
    s32 getDepth() const { return mDepth; }

private:
    // Attributes of one element; `shift` 1 inside an array, where the
    // elements carry no name attribute and position 0 is an empty name.
    struct Attributes {
        const char* const* pairs;
        u32 count;
        u32 shift;
        u32 size() const { return count + shift; }
        const char* value(u32 position) const;
        const char* name(u32 position) const;
    };
    struct Frame {
        ZtProperty* arrayProperty; // the array this frame fills; null for an object frame
        ZtObject* object;          // the object whose list the frame holds
        u32 counter;               // next array element
        u32 limit;                 // array elements that can be taken
        bool active;
    };

    void startRoot(const char* name, const Attributes& a);
    // Pushes a frame for `object` (inactive when null or `active` is false).
    void pushObject(ZtObject* object, bool active);
    void pushInactive() { pushObject(nullptr, false); }
    void openArray(ZtProperty& property, const Attributes& a);
    ZtProperty* findProperty(u32 type, const char* name, bool asArray) const;
    bool isWanted(u32 typeWord) const;
    // Sets `p` (index already set) from the attributes of an element of
    // type `type`; pushes the frame of `class` and `classref` elements.
    void setValue(ZtProperty& p, u32 type, const Attributes& a);
    void setObjectValue(ZtProperty& p, u32 type, const Attributes& a);
    void setReference(ZtProperty& p, u32 type, const Attributes& a);
    void setCustom(ZtProperty& p, const Attributes& a);
    void enter(s64 id, ZtObject* object);
    void fail(const char* message);
    u64 countBound() const;

    ZtSerializer& mSerializer;
    ZtObject* mpTarget;
    ZtObject* mpRoot = nullptr;
    ZtStream* mpStream;
    u32 mMode;
    s32 mDepth = -1;
    bool mRootClosed = false;
    const char* mpMessage = nullptr;
    Frame mFrames[MAX_FRAMES] = {};
    ZtPropertyList mLists[MAX_FRAMES];
};
