// Fuzz target: the XML reader (ZtXmlReader) in each of its conversion modes,
// with a handler that reads every text it is handed.

#include "tests/fuzz/FuzzKit.h"

#include "framework/ZtStream.h"
#include "framework/ZtXmlHandler.h"
#include "framework/ZtXmlReader.h"
#include "framework/ZtXmlWriter.h"

#include <cstring>

namespace {

// Touches every byte of every text so that the sanitizers see any text that
// is not where the reader says.
class ReadingHandler : public ZtXmlHandler {
public:
    void startElement(const char* name, const char* const* pairs, u32 count) override {
        touch(name);
        for (u32 i = 0; i < 2 * count; ++i) touch(pairs[i]);
        ++mDepth;
    }
    void endElement(const char* name) override {
        touch(name);
        --mDepth;
    }
    void characters(const char* text, u32 length) override {
        for (u32 i = 0; i < length; ++i) mSum = mSum + u8(text[i]);
    }
    void processingInstruction(const char* target, const char* data) override {
        touch(target);
        touch(data);
    }
    u32 sum() const { return mSum; }

private:
    void touch(const char* text) {
        if (text != nullptr) mSum = mSum + u32(std::strlen(text));
    }
    u32 mSum = 0;
    s32 mDepth = 0;
};

std::string document(bool convert) {
    ZtMemoryStream out;
    {
        ZtXmlWriter w(&out, convert ? ZtXmlWriter::MODE_SHIFT_JIS_TO_UTF8 : ZtXmlWriter::MODE_NONE);
        w.beginDocument();
        w.startElement("class");
        w.attribute("name", "stage");
        w.attribute("type", "\x83\x65\x83\x58\x83\x67");
        for (int i = 0; i < 3; ++i) {
            w.startElement("u32");
            w.attribute("name", "value & <more> \"quoted\" 'single'");
            w.attribute("id", "&#x41;&#66;");
            w.endElement();
        }
        w.writeRaw("text between elements");
        w.endElement();
        w.endDocument();
        w.flush();
    }
    std::string doc = fuzz::bytesOf(out.getBuffer(), out.getPosition());
    return doc + "<!-- a comment --><?pi data?>";
}

} // namespace

std::vector<FuzzSeed> fuzzSeeds() {
    return {
        {"plain.xml", document(false)},
        {"converted.xml", document(true)},
        {"long_text.xml", "<a b=\"" + std::string(3000, 'x') + "\">" + std::string(9000, 'y') + "</a>"},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setUp();
    volatile u32 sink = 0;
    for (u32 mode : {ZtXmlReader::MODE_NONE, ZtXmlReader::MODE_SHIFT_JIS_TO_UTF8, ZtXmlReader::MODE_UTF8_TO_SHIFT_JIS}) {
        ZtMemoryStream stream(const_cast<uint8_t*>(data), u32(size), ZtMemoryStream::MODE_READ);
        ZtXmlReader reader(&stream, mode);
        ReadingHandler handler;
        const bool parsed = reader.parse(handler);
        if (mode == ZtXmlReader::MODE_NONE) fuzz::setLoaded(parsed);
        sink = sink + u32(parsed) + handler.sum();
    }
    (void)sink;
    fuzz::sweepLogs();
    return 0;
}
