#pragma once
// Indented XML text writer.
//
// Writes a document to a ZtStream: the declaration line, nested elements
// with attributes (each element on its own line, one tab per enclosing
// element, lines ended by CR LF) and their end tags. Names and attribute
// values are escaped (bytes below 32 as "&#x..;", and the quotation mark,
// ampersand, apostrophe, less-than and greater-than signs as entities).
//
// Output is gathered in a 4,096-byte buffer that goes to the stream whenever
// it holds 3,500 bytes after a character or line end. With conversion on,
// each piece is converted on its way out (mode 1: Shift-JIS text to UTF-8;
// mode 2: UTF-8 text to Shift-JIS) and a multibyte character is never split
// between two pieces.
//
// Element names are kept by pointer: a name given to startElement must stay
// valid until its element ends. Elements nest at most 512 deep; deeper ones
// are left out of the document together with their attributes, so the
// document stays balanced.

#include "framework/ZtTypes.h"

class ZtStream;

class ZtXmlWriter {
public:
    // Conversion modes.
    static constexpr u32 MODE_NONE = 0;
    static constexpr u32 MODE_SHIFT_JIS_TO_UTF8 = 1;
    static constexpr u32 MODE_UTF8_TO_SHIFT_JIS = 2;

    static constexpr u32 STACK_SIZE = 512;
    static constexpr u32 BUFFER_SIZE = 4096;
    // The buffer is written out once it holds this many bytes.
    static constexpr u32 FLUSH_MARK = 3500;
    // Conversion buffers of one write-out (with room for the terminating zero).
    static constexpr u32 UTF8_BUFFER_SIZE = 24577;
    static constexpr u32 SHIFT_JIS_BUFFER_SIZE = 4097;

    struct Element {
        const char* name; // the caller's text
        u8 open;          // start tag not yet closed with ">"
        u8 hasText;
        u16 childCount;
    };

    ZtXmlWriter(ZtStream* stream, u32 mode);
    // Writes out what is buffered.
    virtual ~ZtXmlWriter();

    ZtXmlWriter(const ZtXmlWriter&) = delete;
    ZtXmlWriter& operator=(const ZtXmlWriter&) = delete;

    // Flushes the stream itself; the writer's buffer is not written out.
    virtual void flushStream();
    // Element text is not part of the documents this writer makes: the call
    // is accepted, writes nothing and returns 0.
    virtual u32 characters(const char* text, u32 length);

    // Empties the stack and the buffer and writes the declaration line.
    void beginDocument();
    // Closes the parent's start tag when it is still open and counts the
    // child; writes the indentation, "<" and the name; pushes the element.
    void startElement(const char* name);
    // Appends ` name="value"` to the open start tag. Ignored when no start
    // tag is open (no element, or the element already has children).
    void attribute(const char* name, const char* value);
    // Closes the innermost element: "/>" without children, else an end-tag
    // line at the element's indentation. Nothing at depth 0.
    void endElement();
    // Writes out the buffer and forgets the open elements.
    void endDocument();
    // Writes out the buffer (converted when conversion is on).
    void flush();
    // Unescaped text.
    void writeRaw(const char* text);
    // `count` tabs.
    void writeIndent(u32 count);

    u32 getDepth() const { return mDepth; }
    u32 getMode() const { return mMode; }
    // Bytes buffered and not yet written out.
    u32 getBuffered() const { return mFill; }
    ZtStream* getStream() const { return mpStream; }

private:
    void putByte(u8 c) {
        // The flush mark keeps the buffer far from its end; this is a backstop.
        if (mFill >= BUFFER_SIZE) flush();
        mBuffer[mFill++] = static_cast<char>(c);
    }
    // After each character or line end.
    void characterDone() {
        if (mFill >= FLUSH_MARK) flush();
    }
    // Appends `text` character by character, escaped or not.
    void put(const char* text, bool escape);
    void putEscaped(u8 c);
    void lineEnd();
    void closeOpenTag();
    void writeOut(const char* bytes, u32 size);

    ZtStream* mpStream;
    Element mStack[STACK_SIZE] = {};
    u32 mDepth = 0;
    // startElement calls beyond the deepest element, matched by endElement calls.
    u32 mOverflow = 0;
    char mBuffer[BUFFER_SIZE] = {};
    u32 mFill = 0;
    u32 mMode;
};
