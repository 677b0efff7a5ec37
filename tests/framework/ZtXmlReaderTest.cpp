#include "CountingAllocator.h"
#include "framework/ZtMemory.h"
#include "framework/ZtStream.h"
#include "framework/ZtXmlHandler.h"
#include "framework/ZtXmlReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Events = std::vector<std::string>;

// Writes every event down as one line of text.
class RecordingHandler : public ZtXmlHandler {
public:
    void endDocument() override { events.push_back("eod"); }
    void endElement(const char* name) override { events.push_back(std::string("end ") + name); }
    void characters(const char* text, u32 length) override {
        events.push_back("text [" + std::string(text) + "] " + std::to_string(length));
        pieces.push_back(std::string(text));
        lengths.push_back(length);
    }
    void processingInstruction(const char* target, const char* data) override {
        events.push_back(std::string("pi ") + target + "|" + data);
    }
    void xmlDeclaration() override { events.push_back("decl"); }
    void startElement(const char* name, const char* const* pairs, u32 count) override {
        std::string line = std::string("start ") + name;
        for (u32 i = 0; i < count; ++i) line += std::string(" ") + pairs[2 * i] + "=" + pairs[2 * i + 1];
        events.push_back(line);
        attributeCount = count;
        if (abortOn == name) setAborted(true);
        if (failOn == name) error("Invalid format.");
    }
    void error(const char* message) override {
        events.push_back(std::string("error ") + message);
        ZtXmlHandler::error(message);
    }

    Events events;
    std::vector<std::string> pieces;
    std::vector<u32> lengths;
    u32 attributeCount = 0;
    std::string abortOn;
    std::string failOn;
};

// A read-only stream over a copy of `bytes` that hands out at most `chunk`
// bytes per read and records what each read asked for.
class DocumentStream : public ZtMemoryStream {
public:
    explicit DocumentStream(const std::string& bytes, u32 chunk = 0)
        : DocumentStream(std::vector<char>(bytes.begin(), bytes.end()), chunk) {}
    u32 read(void* buffer, u32 size) override {
        requests.push_back(size);
        return ZtMemoryStream::read(buffer, mChunk != 0 ? std::min(size, mChunk) : size);
    }
    std::vector<u32> requests;

private:
    DocumentStream(std::vector<char>&& bytes, u32 chunk)
        : ZtMemoryStream(bytes.empty() ? nullptr : bytes.data(), u32(bytes.size()), MODE_READ),
          mBytes(std::move(bytes)), mChunk(chunk) {}
    std::vector<char> mBytes;
    u32 mChunk;
};

struct Result {
    bool ok;
    Events events;
};

Result parse(const std::string& document, u32 mode = 0, u32 chunk = 0) {
    DocumentStream stream(document, chunk);
    RecordingHandler handler;
    ZtXmlReader reader(&stream, mode);
    const bool ok = reader.parse(handler);
    return {ok, handler.events};
}

// Parses `document` whole and expects success with `events` before the end
// of the document.
void expectParsed(const char* document, Events events) {
    SCOPED_TRACE(document);
    const Result r = parse(document);
    EXPECT_TRUE(r.ok);
    events.push_back("eod");
    EXPECT_EQ(r.events, events);
}

Events failed(std::initializer_list<std::string> before = {}) {
    Events events(before);
    events.push_back("error Unknown error.");
    return events;
}

std::string repeat(const std::string& text, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) out += text;
    return out;
}

} // namespace

TEST(ZtXmlReaderTest, ReportsElementsAttributesAndText) {
    const Result r = parse("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                           "<class name=\"doc\" type=\"cA\">\r\n"
                           "\t<s32 name=\"x\" value=\"-5\"/>\r\n"
                           "\t<note>some text</note>\r\n"
                           "</class>\r\n");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.events, (Events{"decl", "start class name=doc type=cA", "start s32 name=x value=-5", "end s32",
                                "start note", "text [some text] 10", "end note", "end class", "eod"}));
}

TEST(ZtXmlReaderTest, ByteOrderMarksAreSkipped) {
    const Events plain = parse("<a/>").events;
    ASSERT_EQ(plain, (Events{"start a", "end a", "eod"}));
    for (const char* mark : {"\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"}) {
        SCOPED_TRACE(mark);
        const Result r = parse(std::string(mark) + "<a/>");
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.events, plain);
    }
}

TEST(ZtXmlReaderTest, FirstByteMustStartMarkup) {
    for (const char* document : {" <a/>", "a<a/>", "\n<a/>", "\x01"}) {
        SCOPED_TRACE(document);
        const Result r = parse(document);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.events, failed());
    }
}

TEST(ZtXmlReaderTest, EmptyInputIsAnEmptyDocument) {
    const Result r = parse("");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.events, (Events{"eod"}));
}

TEST(ZtXmlReaderTest, EmptyElements) {
    struct Case {
        const char* document;
        bool ok;
        Events events;
    };
    const Case cases[] = {
        {"<a/>", true, {"start a", "end a", "eod"}},
        {"<a />", true, {"start a", "end a", "eod"}},
        {"<a x=\"1\"/>", true, {"start a x=1", "end a", "eod"}},
        {"<a x=\"1\" />", true, {"start a x=1", "end a", "eod"}},
        // "/" in a start tag must be followed by ">".
        {"<a/ >", false, failed()},
        {"<a x=\"1\"/x>", false, failed()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        const Result r = parse(c.document);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.events, c.events);
    }
}

TEST(ZtXmlReaderTest, AttributeSyntaxIsLenient) {
    struct Case {
        const char* document;
        Events events;
    };
    const Case cases[] = {
        // Values between apostrophes are not seen: the reader skips to the
        // next quotation mark.
        {"<a x='1' y=\"2\">", {"start a x=2"}},
        {"<a x = \"1\">", {"start a x=1"}},
        {"<a x=\"\">", {"start a x="}},
        // An attribute name runs to "=" or white space; a name without a
        // value takes the next quoted text, wherever it is.
        {"<a b><c x=\"1\"/></a>", {"start a b><c=1", "end a", "end a"}},
        // Bytes right after a value belong to no attribute.
        {"<a x=\"1\"y=\"2\">", {"start a x=1"}},
        // End-tag names lose their white space.
        {"<a></a b >", {"start a", "end ab"}},
    };
    for (const Case& c : cases) expectParsed(c.document, c.events);
}

TEST(ZtXmlReaderTest, ReferencesInAttributeValues) {
    struct Case {
        const char* value;
        std::string decoded;
    };
    const Case cases[] = {
        {"a&amp;b&#x41;&#66;c", "a&bABc"},
        {"&lt;&gt;&quot;&apos;", "<>\"'"},
        // Only the first letters count; the rest up to ";" is skipped.
        {"&lxyz;&gibberish;&qq;&amazing;&apples;", "<>\"&'"},
        {"&#x4a;&#X4A;&#0x4A;&#0X4a;&#xF;", "JJJJ\x0F"},
        {"&#9;&#07;&#009;", "\t\x07\t"},
        // A decimal reference counts modulo 256.
        {"&#321;", "A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const Result r = parse(std::string("<e v=\"") + c.value + "\"/>");
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.events, (Events{"start e v=" + c.decoded, "end e", "eod"}));
    }
    // References are not decoded in element text.
    EXPECT_EQ(parse("<e>&amp;&#x41;</e>").events, (Events{"start e", "text [&amp;&#x41;] 12", "end e", "eod"}));
}

TEST(ZtXmlReaderTest, MalformedReferencesFail) {
    for (const char* value : {"&#x414;", "&#1234;", "&#0x123;", "&z;", "&ab;", "&;", "&#;", "&#x;", "&#x4g;",
                              "&#1a;", "&#q;", "&#-1;", "a&\"", "&#4\"", "&#x 4;"}) {
        SCOPED_TRACE(value);
        const Result r = parse(std::string("<e v=\"") + value + "\"/><f/>");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.events, failed());
    }
}

TEST(ZtXmlReaderTest, ElementTextIsFolded) {
    struct Case {
        const char* document;
        Events events;
    };
    const Case cases[] = {
        {"<a>  Hello   world  </a>", {"start a", "text [ Hello world ] 14", "end a"}},
        {"<a>\r\n\tline\r\n\tnext\t</a>", {"start a", "text [ line next ] 12", "end a"}},
        // Only white space: nothing.
        {"<a> \t\r\n </a>", {"start a", "end a"}},
        {"<a>x</a>", {"start a", "text [x] 2", "end a"}},
        // Text is reported only right after a start tag.
        {"<a><b/>after</a>tail", {"start a", "start b", "end b", "end a"}},
        {"<a><!-- c -->after<?p d?>more</a>", {"start a", "pi p|d", "end a"}},
        {"<a>before<b/>after</a>", {"start a", "text [before] 7", "start b", "end b", "end a"}},
    };
    for (const Case& c : cases) expectParsed(c.document, c.events);
}

TEST(ZtXmlReaderTest, LongTextIsReportedInPieces) {
    // With spaces: each piece ends before the last space (which is dropped).
    {
        std::string text;
        for (int i = 0; text.size() < 10000; ++i) text += "word" + std::to_string(i) + " ";
        text += "end";
        DocumentStream stream("<a>" + text + "</a>");
        RecordingHandler handler;
        ZtXmlReader reader(&stream, 0);
        ASSERT_TRUE(reader.parse(handler));
        ASSERT_GE(handler.pieces.size(), 3u);
        std::string joined;
        for (size_t i = 0; i < handler.pieces.size(); ++i) {
            const bool last = i + 1 == handler.pieces.size();
            EXPECT_LT(handler.pieces[i].size(), ZtXmlReader::TEXT_CHUNK);
            // A piece counts its bytes; the last one also its zero.
            EXPECT_EQ(handler.lengths[i], handler.pieces[i].size() + (last ? 1 : 0));
            joined += handler.pieces[i];
            if (!last) joined += " ";
        }
        EXPECT_EQ(joined, text);
    }
    // Without a space: pieces of 4,095 bytes, nothing lost.
    {
        const std::string text(10000, 'x');
        DocumentStream stream("<a>" + text + "</a>");
        RecordingHandler handler;
        ZtXmlReader reader(&stream, 0);
        ASSERT_TRUE(reader.parse(handler));
        ASSERT_EQ(handler.pieces.size(), 3u);
        EXPECT_EQ(handler.lengths, (std::vector<u32>{4095, 4095, 10000 - 2 * 4095 + 1}));
        EXPECT_EQ(handler.pieces[0] + handler.pieces[1] + handler.pieces[2], text);
    }
}

TEST(ZtXmlReaderTest, CommentsAndDeclarationsAreSkipped) {
    struct Case {
        const char* document;
        Events events;
    };
    const Case cases[] = {
        {"<!-- <x/> --><r/>", {"start r", "end r"}},
        {"<!DOCTYPE r><r/>", {"start r", "end r"}},
        {"<!-- a - b --><r/>", {"start r", "end r"}},
        // After two dashes the comment ends at the next ">".
        {"<r><!-- a -- b > <x/> --></r>", {"start r", "start x", "end x", "end r"}},
    };
    for (const Case& c : cases) expectParsed(c.document, c.events);
}

TEST(ZtXmlReaderTest, ProcessingInstructions) {
    const Result r = parse("<?xml version=\"1.0\" encoding=\"utf-8\"?><?style href=\"a.css\" ?><r/>");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.events, (Events{"decl", "pi style|href=\"a.css\" ", "start r", "end r", "eod"}));
}

TEST(ZtXmlReaderTest, UnfinishedDocumentsEndWithoutEndTags) {
    struct Case {
        const char* document;
        Events events;
    };
    const Case cases[] = {
        {"<a><b>text", {"start a", "start b"}},
        {"<a><b x=\"1", {"start a"}},
        {"<a><b x=\"&am", {"start a"}},
        {"<a/><!-- open", {"start a", "end a"}},
        {"<a></a", {"start a"}},
        {"<?pi data", {}},
    };
    for (const Case& c : cases) expectParsed(c.document, c.events);
}

TEST(ZtXmlReaderTest, StrayLessThanSigns) {
    struct Case {
        const char* document;
        bool ok;
        Events events;
    };
    const Case cases[] = {
        // The "<" starts a tag whose name runs to the next white space, "/" or ">".
        {"<a>x < y</a>", false, failed({"start a", "text [x ] 3"})},
        {"<a>x <y></a>", true, {"start a", "text [x ] 3", "start y", "end a", "eod"}},
        {"<a><<b>", true, {"start a", "start <b", "eod"}},
        {"<a>1 <= 2</a>", true, {"start a", "text [1 ] 3", "eod"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        const Result r = parse(c.document);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.events, c.events);
    }
}

TEST(ZtXmlReaderTest, DeepNestingNeedsNoStack) {
    const u32 depth = 20000;
    const Result r = parse(repeat("<e>", depth) + repeat("</e>", depth));
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.events.size(), 2 * depth + 1);
    EXPECT_EQ(std::count(r.events.begin(), r.events.end(), "start e"), depth);
    EXPECT_EQ(std::count(r.events.begin(), r.events.end(), "end e"), depth);
}

TEST(ZtXmlReaderTest, HandlerAbortFailsTheParse) {
    // Abort from startElement: the next byte leads to the error report.
    {
        DocumentStream stream("<a><b/></a>");
        RecordingHandler handler;
        handler.abortOn = "a";
        ZtXmlReader reader(&stream, 0);
        EXPECT_FALSE(reader.parse(handler));
        EXPECT_EQ(handler.events, failed({"start a"}));
    }
    // A handler reporting its own error (as a handler of a wrong root does).
    {
        DocumentStream stream("<wrong><b/></wrong>");
        RecordingHandler handler;
        handler.failOn = "wrong";
        ZtXmlReader reader(&stream, 0);
        EXPECT_FALSE(reader.parse(handler));
        EXPECT_EQ(handler.events, failed({"start wrong", "error Invalid format."}));
    }
    // An abort on the very last byte still fails the parse: the document
    // does not end as a success.
    {
        DocumentStream stream("<wrong/>");
        RecordingHandler handler;
        handler.failOn = "wrong";
        ZtXmlReader reader(&stream, 0);
        EXPECT_FALSE(reader.parse(handler));
        EXPECT_EQ(handler.events, failed({"start wrong", "error Invalid format.", "end wrong"}));
    }
}

TEST(ZtXmlReaderTest, TokenBufferIsNeverPassed) {
    // An element name and its two terminating zeros fill the buffer exactly.
    const std::string fits(ZtXmlReader::TOKEN_BUFFER_SIZE - 2, 'n');
    const std::string tooLong(ZtXmlReader::TOKEN_BUFFER_SIZE - 1, 'n');
    {
        const Result r = parse("<" + fits + "><" + fits + "/></" + fits + ">");
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.events, (Events{"start " + fits, "start " + fits, "end " + fits, "end " + fits, "eod"}));
    }
    struct Case {
        const char* what;
        std::string document;
        Events before;
    };
    const Case cases[] = {
        {"element name", "<" + tooLong + ">", {}},
        {"empty element name", "<" + tooLong + "/>", {}},
        {"end tag", "<a></" + std::string(ZtXmlReader::TOKEN_BUFFER_SIZE, 'n') + ">", {"start a"}},
        {"attribute value", "<a v=\"" + std::string(5000, 'v') + "\"/>", {}},
        {"attribute name", "<a " + std::string(5000, 'v') + "=\"1\"/>", {}},
        {"attributes together", "<a" + repeat(" x=\"" + std::string(100, 'v') + "\"", 41) + "/>", {}},
        {"reference result", "<a v=\"" + repeat("&amp;", 5000) + "\"/>", {}},
        {"stray bytes", "<a x=\"1\"" + std::string(5000, 'v') + "/>", {}},
        // Instruction texts stay in the buffer until the next element.
        {"instructions", repeat("<?p 0123456789?>", 400) + "<r/>", Events(315, "pi p|0123456789")},
        {"declaration values", "<?xml version=\"" + std::string(5000, '1') + "\"?><r/>", {"decl"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = parse(c.document);
        EXPECT_FALSE(r.ok);
        Events expected = c.before;
        expected.push_back("error Unknown error.");
        EXPECT_EQ(r.events, expected);
    }
}

TEST(ZtXmlReaderTest, AttributeTableHoldsFiveHundredTwelve) {
    auto element = [](u32 count) {
        std::string document = "<e";
        for (u32 i = 0; i < count; ++i) document += " a" + std::to_string(i) + "=\"\"";
        return document + "/>";
    };
    {
        DocumentStream stream(element(ZtXmlReader::MAX_ATTRIBUTES));
        RecordingHandler handler;
        ZtXmlReader reader(&stream, 0);
        EXPECT_TRUE(reader.parse(handler));
        EXPECT_EQ(handler.attributeCount, ZtXmlReader::MAX_ATTRIBUTES);
        ASSERT_FALSE(handler.events.empty());
        EXPECT_EQ(handler.events[0].substr(handler.events[0].size() - 6), " a511=");
    }
    const Result r = parse(element(ZtXmlReader::MAX_ATTRIBUTES + 1));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.events, failed());
}

TEST(ZtXmlReaderTest, AttributeTextConversion) {
    const std::string sjis = "\x82\xA0";         // HIRAGANA LETTER A in code page 932
    const std::string utf8 = "\xE3\x81\x82";     // the same letter in UTF-8
    struct Case {
        u32 mode;
        std::string document;
        std::string start;
    };
    const Case cases[] = {
        {0, "<e v=\"" + sjis + "\"/>", "start e v=" + sjis},
        {0, "<e v=\"" + utf8 + "\"/>", "start e v=" + utf8},
        {1, "<e v=\"x" + sjis + "\"/>", "start e v=x" + utf8},
        {1, "<e " + sjis + "=\"" + sjis + sjis + "\" w=\"plain\"/>", "start e " + utf8 + "=" + utf8 + utf8 + " w=plain"},
        {1, "<e v=\"" + utf8 + "\"/>", "start e v=" + utf8},
        {2, "<e v=\"" + utf8 + "y\"/>", "start e v=" + sjis + "y"},
        {2, "<e v=\"\xEF\xBB\xBF" + utf8 + "\"/>", "start e v=" + sjis},
        {2, "<e v=\"" + sjis + "\"/>", "start e v=" + sjis},
        // Element names are never converted.
        {1, "<" + sjis + " v=\"" + sjis + "\"/>", "start " + sjis + " v=" + utf8},
        {2, "<" + utf8 + "/>", "start " + utf8},
        // A UTF-8 character without a code page 932 code stays as it is.
        {2, "<e v=\"\xF0\x9F\x98\x80\"/>", "start e v=\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        const Result r = parse(c.document, c.mode);
        EXPECT_TRUE(r.ok);
        ASSERT_FALSE(r.events.empty());
        EXPECT_EQ(r.events[0], c.start);
    }
}

TEST(ZtXmlReaderTest, ConversionGrowthFitsItsBuffer) {
    // Half-width katakana grow from one byte to three: a token buffer full
    // of them still fits the conversion output.
    const std::string katakana(2000, '\xB1');
    std::string expected;
    for (int i = 0; i < 2000; ++i) expected += "\xEF\xBD\xB1";
    const Result r = parse("<e a=\"" + katakana + "\" b=\"" + katakana + "\"/>", 1);
    EXPECT_TRUE(r.ok);
    ASSERT_FALSE(r.events.empty());
    EXPECT_EQ(r.events[0], "start e a=" + expected + " b=" + expected);
}

TEST(ZtXmlReaderTest, ReadsAheadAtAttributeValues) {
    // The first value starts 3,000 bytes into the first 4,096-byte read:
    // the reader asks for the bytes that fill the other buffer behind the
    // remaining 1,096.
    const std::string head = "<r><!--" + std::string(3000 - 7 - 9, '-') + "--><e v=\"";
    ASSERT_EQ(head.size(), 3000u);
    const std::string value = "a&#x41;" + std::string(2000, 'z') + "&amp;";
    const std::string document = head + value + "\"/>" + std::string(3000, ' ') + "</r>";
    DocumentStream stream(document);
    RecordingHandler handler;
    ZtXmlReader reader(&stream, 0);
    ASSERT_TRUE(reader.parse(handler));
    ASSERT_GE(stream.requests.size(), 2u);
    EXPECT_EQ(stream.requests[0], 4096u);
    EXPECT_EQ(stream.requests[1], 4096u - (4096u - 3000u));
    for (size_t i = 2; i < stream.requests.size(); ++i) EXPECT_EQ(stream.requests[i], 4096u);
    EXPECT_EQ(handler.events,
              (Events{"start r", "start e v=aA" + std::string(2000, 'z') + "&", "end e", "end r", "eod"}));
}

TEST(ZtXmlReaderTest, SmallReadsGiveTheSameEvents) {
    std::string document = "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<root a=\"&lt;&#x41;&#66;\">\r\n";
    for (int i = 0; i < 300; ++i) {
        document += "\t<item n=\"" + std::to_string(i) + "\" v=\"a&amp;b&quot;\">text " + std::to_string(i) +
                    "</item><!-- c -->\r\n";
    }
    document += "</root>\r\n";
    const Result whole = parse(document);
    ASSERT_TRUE(whole.ok);
    ASSERT_EQ(whole.events.size(), 2u + 3u * 300u + 2u);
    for (u32 chunk : {1u, 2u, 3u, 7u, 100u, 2047u, 2049u}) {
        SCOPED_TRACE(chunk);
        const Result r = parse(document, 0, chunk);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.events, whole.events);
    }
}

TEST(ZtXmlReaderTest, EveryPrefixOfADocumentIsSafe) {
    const std::string document = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                                 "<!-- note -->\r\n"
                                 "<class name=\"n&amp;m\" type=\"&#x41;&#66;\">\r\n"
                                 "\t<s32 name=\"x\" value=\"1\"/>\r\n"
                                 "\t<string name=\"s\">  some   text </string>\r\n"
                                 "\t<?pi data?>\r\n"
                                 "</class>\r\n";
    const Result whole = parse(document);
    ASSERT_TRUE(whole.ok);
    for (size_t n = 0; n <= document.size(); ++n) {
        SCOPED_TRACE(n);
        // The prefix sits at the end of its own heap block, so a read past it
        // is seen by the address checker.
        const Result r = parse(document.substr(0, n));
        ASSERT_TRUE(r.ok);
        ASSERT_FALSE(r.events.empty());
        EXPECT_EQ(r.events.back(), "eod");
        // The events of a prefix are the first events of the whole document.
        ASSERT_LE(r.events.size(), whole.events.size());
        EXPECT_TRUE(std::equal(r.events.begin(), r.events.end() - 1, whole.events.begin()));
    }
}

TEST(ZtXmlReaderTest, DamagedDocumentsEndCleanly) {
    const std::string document = "<?xml version=\"1.0\"?><a x=\"1&amp;2\" y=\"&#x41;\"><b>t t</b><c/>"
                                 "<!-- c --><?p d?></a>";
    std::mt19937 random(12345);
    const char insert[] = "<>/&#;\"'=x- \x82\xA0";
    for (int round = 0; round < 3000; ++round) {
        std::string damaged = document;
        const int edits = 1 + int(random() % 4);
        for (int e = 0; e < edits; ++e) {
            const size_t at = random() % (damaged.size() + 1);
            switch (random() % 3) {
            case 0: damaged.insert(at, 1, insert[random() % (sizeof(insert) - 1)]); break;
            case 1: if (at < damaged.size()) damaged.erase(at, 1); break;
            default: if (at < damaged.size()) damaged[at] = char(random() % 256); break;
            }
        }
        const Result r = parse(damaged, random() % 3);
        ASSERT_FALSE(r.events.empty()) << damaged;
        // Exactly one ending: the end of the document or the error report.
        EXPECT_EQ(r.events.back(), r.ok ? "eod" : "error Unknown error.") << damaged;
        EXPECT_EQ(std::count(r.events.begin(), r.events.end(), "eod"), r.ok ? 1 : 0);
    }
}

TEST(ZtXmlReaderTest, WorkingMemoryComesFromTheTempHeap) {
    CountingAllocator* temp = new CountingAllocator();
    ZtAllocator* old = ZtAllocator::getCategoryAllocator(ZtMemoryCategory::TEMPORARY);
    ZtAllocator::setCategoryAllocator(ZtMemoryCategory::TEMPORARY, temp);
    for (const char* document : {"<a x=\"1\"/>", "<a x=\"&z;\"/>"}) {
        SCOPED_TRACE(document);
        const u32 before = temp->mAllocCalls;
        parse(document, 1);
        EXPECT_EQ(temp->mAllocCalls - before, 5u);
        EXPECT_EQ(temp->mLastAlignment, 16u);
        EXPECT_EQ(temp->mLive, 0);
    }
    // Without working memory the parse fails and reports nothing else.
    temp->mFailAll = true;
    const Result r = parse("<a/>");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.events, failed());
    EXPECT_EQ(temp->mLive, 0);
    ZtAllocator::setCategoryAllocator(ZtMemoryCategory::TEMPORARY, old);
    delete temp;
}

TEST(ZtXmlReaderTest, ReadsFromTheStreamPosition) {
    DocumentStream stream("garbage<a/>");
    stream.seek(7, ZtStream::ORIGIN_START);
    RecordingHandler handler;
    ZtXmlReader reader(&stream, 0);
    EXPECT_TRUE(reader.parse(handler));
    EXPECT_EQ(handler.events, (Events{"start a", "end a", "eod"}));

    ZtXmlReader none(nullptr, 0);
    RecordingHandler other;
    EXPECT_FALSE(none.parse(other));
    EXPECT_EQ(other.events, failed());
}
