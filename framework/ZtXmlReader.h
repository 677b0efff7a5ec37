#pragma once
// Event-driven XML reader.
//
// Reads a document from a ZtStream as 8-bit text and reports it to a
// ZtXmlHandler. It is small and lenient: no validation, no namespaces, no
// document type. Attribute values may be written only between quotation
// marks; in them the references &lt; &gt; &quot; &amp; &apos; (only their
// first one or two letters are looked at), &#xHH; and &#DDD; are decoded.
// Element text is reported only where it follows a start tag, with runs of
// white space folded to one space and references left as they are.
//
// Attribute names and values can be converted on the way: mode 1 turns
// Shift-JIS texts into UTF-8, mode 2 UTF-8 texts into Shift-JIS; element
// names and texts are never converted.
//
// A parse works in fixed buffers from the Temp heap, released before parse
// returns:
// - everything gathered between two reports (an element's name with all its
//   attribute names and values, and any instruction or declaration texts
//   before it) must fit in the 4,096-byte token buffer;
// - an element holds at most 512 attributes;
// - element text is handed over in pieces of at most 4,095 bytes.
// A document that passes these limits fails like a syntax error.
//
// A reader is made on its user's stack for one parse; several parses may run
// on different threads at once.

#include "framework/ZtTypes.h"

class ZtStream;
class ZtXmlHandler;

class ZtXmlReader {
public:
    // Conversion modes.
    static constexpr u32 MODE_NONE = 0;
    static constexpr u32 MODE_SHIFT_JIS_TO_UTF8 = 1;
    static constexpr u32 MODE_UTF8_TO_SHIFT_JIS = 2;

    // Buffer sizes of one parse.
    static constexpr u32 READ_BUFFER_SIZE = 4096;
    static constexpr u32 TOKEN_BUFFER_SIZE = 4096;
    static constexpr u32 CONVERSION_BUFFER_SIZE = 24576;
    static constexpr u32 MAX_ATTRIBUTES = 512;
    // An attribute value that starts with fewer bytes than this left in the
    // read buffer makes the reader read ahead first.
    static constexpr u32 LOOK_AHEAD = 2048;
    // Element text is reported in a piece once it holds this many bytes.
    static constexpr u32 TEXT_CHUNK = TOKEN_BUFFER_SIZE - 1;

    // The message of every failure.
    static constexpr const char* ERROR_MESSAGE = "Unknown error.";

    ZtXmlReader(ZtStream* stream, u32 mode) : mpStream(stream), mMode(mode) {}
    virtual ~ZtXmlReader() = default;

    ZtXmlReader(const ZtXmlReader&) = delete;
    ZtXmlReader& operator=(const ZtXmlReader&) = delete;

    // Reads the stream from its position to its end, reporting to `handler`.
    // True when the end of the stream was reached (the handler then got
    // endDocument); false after a syntax error, a passed limit or an abort
    // by the handler (the handler then got error("Unknown error.")).
    virtual bool parse(ZtXmlHandler& handler);

    ZtStream* getStream() const { return mpStream; }
    u32 getMode() const { return mMode; }

private:
    ZtStream* mpStream;
    u32 mMode;
};
