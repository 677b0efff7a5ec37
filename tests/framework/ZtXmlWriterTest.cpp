#include "CountingAllocator.h"
#include "framework/ZtMemory.h"
#include "framework/ZtStream.h"
#include "framework/ZtText.h"
#include "framework/ZtXmlHandler.h"
#include "framework/ZtXmlReader.h"
#include "framework/ZtXmlWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";

// An owned, growable memory stream that keeps each write apart.
class RecordingStream : public ZtMemoryStream {
public:
    RecordingStream() : ZtMemoryStream(64, MODE_READ | MODE_WRITE | MODE_GROW, nullptr) {}
    u32 write(const void* buffer, u32 size) override {
        writes.emplace_back(static_cast<const char*>(buffer), size);
        return ZtMemoryStream::write(buffer, size);
    }
    void flush() override { ++flushes; }

    std::string all() const {
        std::string out;
        for (const std::string& w : writes) out += w;
        return out;
    }

    std::vector<std::string> writes;
    u32 flushes = 0;
};

std::string written(u32 mode, const std::function<void(ZtXmlWriter&)>& build) {
    RecordingStream stream;
    {
        ZtXmlWriter writer(&stream, mode);
        build(writer);
    }
    return stream.all();
}

std::string repeat(const std::string& text, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) out += text;
    return out;
}

std::string toUtf8(const std::string& shiftJis) {
    std::string out(shiftJis.size() * 3 + 1, '\0');
    const s32 n = shiftJisToUtf8(shiftJis.data(), s32(shiftJis.size()), out.data(), s32(out.size()));
    EXPECT_GT(n, 0);
    out.resize(n > 0 ? size_t(n - 1) : 0);
    return out;
}

std::string toShiftJis(const std::string& utf8) {
    std::string out(utf8.size() + 1, '\0');
    const s32 n = utf8ToShiftJis(utf8.data(), s32(utf8.size()), out.data(), s32(out.size()));
    EXPECT_GT(n, 0);
    out.resize(n > 0 ? size_t(n - 1) : 0);
    return out;
}

class AttributeCollector : public ZtXmlHandler {
public:
    void startElement(const char* name, const char* const* pairs, u32 count) override {
        elements.push_back(name);
        for (u32 i = 0; i < 2 * count; ++i) texts.push_back(pairs[i]);
    }
    void endElement(const char*) override { ++ends; }
    std::vector<std::string> elements;
    std::vector<std::string> texts;
    u32 ends = 0;
};

} // namespace

TEST(ZtXmlWriterTest, SingleElementDocument) {
    const std::string out = written(0, [](ZtXmlWriter& w) {
        w.beginDocument();
        w.startElement("a");
        w.endElement();
        w.endDocument();
    });
    EXPECT_EQ(out, kDeclaration + "<a/>\r\n");
}

TEST(ZtXmlWriterTest, NestedElementsAreIndented) {
    const std::string out = written(0, [](ZtXmlWriter& w) {
        w.beginDocument();
        w.startElement("root");
        w.attribute("name", "doc");
        w.startElement("child");
        w.attribute("a", "1");
        w.attribute("b", "");
        w.startElement("leaf");
        w.endElement();
        w.endElement();
        w.startElement("empty");
        w.endElement();
        w.endElement();
        // Nothing is open any more.
        w.endElement();
        w.endDocument();
    });
    EXPECT_EQ(out, kDeclaration +
                       "<root name=\"doc\">\r\n"
                       "\t<child a=\"1\" b=\"\">\r\n"
                       "\t\t<leaf/>\r\n"
                       "\t</child>\r\n"
                       "\t<empty/>\r\n"
                       "</root>\r\n");
}

TEST(ZtXmlWriterTest, EscapesNamesAndValues) {
    struct Case {
        std::string text;
        std::string escaped;
    };
    const Case cases[] = {
        {"\t\"&", "&#x9;&quot;&amp;"},
        {"\x1f", "&#x1f;"},
        {"\x01\x0f\x10", "&#x1;&#xf;&#x10;"},
        {"<a>'b'", "&lt;a&gt;&apos;b&apos;"},
        {"plain text 123 ~!@#$%^*()", "plain text 123 ~!@#$%^*()"},
        {"\r\n", "&#xd;&#xa;"},
    };
    for (u32 mode : {0u, 1u, 2u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " " << c.escaped);
            const std::string out = written(mode, [&](ZtXmlWriter& w) {
                w.startElement(c.text.c_str());
                w.attribute(c.text.c_str(), c.text.c_str());
                w.endElement();
            });
            EXPECT_EQ(out, "<" + c.escaped + " " + c.escaped + "=\"" + c.escaped + "\"/>\r\n");
        }
    }
    // Raw text and indentation are written as they are.
    EXPECT_EQ(written(0, [](ZtXmlWriter& w) {
                  w.writeIndent(2);
                  w.writeRaw("<&\">");
              }),
              "\t\t<&\">");
}

TEST(ZtXmlWriterTest, LongOutputGoesOutInPieces) {
    auto build = [](ZtXmlWriter& w) {
        w.beginDocument();
        w.startElement("root");
        for (int i = 0; i < 200; ++i) {
            w.startElement("item");
            w.attribute("value", (std::to_string(i) + std::string(40, 'v') + "&<").c_str());
            w.endElement();
        }
        w.endElement();
        w.endDocument();
    };
    RecordingStream stream;
    {
        ZtXmlWriter writer(&stream, 0);
        build(writer);
    }
    std::string expected = kDeclaration + "<root>\r\n";
    for (int i = 0; i < 200; ++i)
        expected += "\t<item value=\"" + std::to_string(i) + std::string(40, 'v') + "&amp;&lt;\"/>\r\n";
    expected += "</root>\r\n";
    ASSERT_GT(expected.size(), 3u * ZtXmlWriter::FLUSH_MARK);
    ASSERT_GE(stream.writes.size(), 4u);
    EXPECT_EQ(stream.all(), expected);
    for (size_t i = 0; i + 1 < stream.writes.size(); ++i) {
        // A piece goes out as soon as it reaches the mark after a character.
        EXPECT_GE(stream.writes[i].size(), ZtXmlWriter::FLUSH_MARK);
        EXPECT_LT(stream.writes[i].size(), ZtXmlWriter::FLUSH_MARK + 8);
    }
}

TEST(ZtXmlWriterTest, ConversionNeverCutsACharacter) {
    const std::string sjis = "\x82\xA0";      // HIRAGANA LETTER A in code page 932
    const std::string utf8 = "\xE3\x81\x82";  // the same in UTF-8
    struct Case {
        u32 mode;
        std::string character;
        std::string (*convert)(const std::string&);
    };
    const Case cases[] = {{1, sjis, toUtf8}, {2, utf8, toShiftJis}};
    for (const Case& c : cases) {
        // Paddings that put the mark at every byte of a character.
        for (u32 pad = 0; pad < 3; ++pad) {
            SCOPED_TRACE(testing::Message() << "mode " << c.mode << " pad " << pad);
            const std::string value = std::string(pad, 'p') + repeat(c.character, 5000);
            auto build = [&](ZtXmlWriter& w) {
                w.beginDocument();
                w.startElement("e");
                w.attribute("v", value.c_str());
                w.endElement();
                w.endDocument();
            };
            RecordingStream stream;
            {
                ZtXmlWriter writer(&stream, c.mode);
                build(writer);
            }
            const std::string plain = written(0, build);
            ASSERT_GE(stream.writes.size(), 3u);
            // Each piece converted on its own gives the whole text converted:
            // no piece ended inside a character.
            EXPECT_EQ(stream.all(), c.convert(plain));
            for (const std::string& piece : stream.writes) EXPECT_GT(detectEncoding(piece.data(), s32(piece.size())), 0u);
        }
    }
}

TEST(ZtXmlWriterTest, TextOutsideTheModeIsWrittenAsItIs) {
    const std::string sjis = "\x82\xA0";
    const std::string utf8 = "\xE3\x81\x82";
    struct Case {
        u32 mode;
        std::string value;
    };
    const Case cases[] = {
        {0, sjis},
        {0, utf8},
        {1, utf8},                // not Shift-JIS
        {2, sjis},                // not UTF-8
        {2, "\xF0\x9F\x98\x80"},  // UTF-8 without a code page 932 code
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const std::string out = written(c.mode, [&](ZtXmlWriter& w) {
            w.startElement("e");
            w.attribute("v", c.value.c_str());
            w.endElement();
        });
        EXPECT_EQ(out, "<e v=\"" + c.value + "\"/>\r\n");
    }
    // Without memory for the conversion the bytes go out unconverted.
    RecordingStream stream;
    CountingAllocator* temp = new CountingAllocator();
    ZtAllocator* old = ZtAllocator::getCategoryAllocator(ZtMemoryCategory::TEMPORARY);
    ZtAllocator::setCategoryAllocator(ZtMemoryCategory::TEMPORARY, temp);
    {
        ZtXmlWriter writer(&stream, 1);
        writer.startElement("e");
        writer.attribute("v", sjis.c_str());
        writer.endElement();
        writer.flush();
        EXPECT_EQ(temp->mAllocCalls, 1u);
        EXPECT_EQ(temp->mLive, 0);
        temp->mFailAll = true;
        writer.startElement("f");
        writer.attribute("v", sjis.c_str());
        writer.endElement();
    }
    EXPECT_EQ(stream.all(), "<e v=\"" + toUtf8(sjis) + "\"/>\r\n<f v=\"" + sjis + "\"/>\r\n");
    ZtAllocator::setCategoryAllocator(ZtMemoryCategory::TEMPORARY, old);
    delete temp;
}

TEST(ZtXmlWriterTest, NestingBeyondTheStackStaysBalanced) {
    const u32 depth = ZtXmlWriter::STACK_SIZE + 100;
    std::vector<std::string> names;
    for (u32 i = 0; i < depth; ++i) names.push_back("e" + std::to_string(i));
    RecordingStream stream;
    {
        ZtXmlWriter writer(&stream, 0);
        writer.beginDocument();
        for (u32 i = 0; i < depth; ++i) {
            writer.startElement(names[i].c_str());
            writer.attribute("n", names[i].c_str());
        }
        EXPECT_EQ(writer.getDepth(), ZtXmlWriter::STACK_SIZE);
        for (u32 i = 0; i < depth; ++i) writer.endElement();
        EXPECT_EQ(writer.getDepth(), 0u);
        // The writer is usable again afterwards.
        writer.startElement("after");
        writer.endElement();
        writer.endDocument();
    }
    const std::string out = stream.all();
    ZtMemoryStream input(const_cast<char*>(out.data()), u32(out.size()),
                         ZtMemoryStream::MODE_READ);
    AttributeCollector collector;
    ZtXmlReader reader(&input, 0);
    ASSERT_TRUE(reader.parse(collector));
    ASSERT_EQ(collector.elements.size(), ZtXmlWriter::STACK_SIZE + 1);
    EXPECT_EQ(collector.ends, ZtXmlWriter::STACK_SIZE + 1);
    EXPECT_EQ(collector.elements[ZtXmlWriter::STACK_SIZE - 1], names[ZtXmlWriter::STACK_SIZE - 1]);
    EXPECT_EQ(collector.elements.back(), "after");
    // The deepest element kept has no children: it ends with "/>".
    const std::string deepest = std::string(ZtXmlWriter::STACK_SIZE - 1, '\t') + "<e511 n=\"e511\"/>\r\n";
    EXPECT_NE(out.find(deepest), std::string::npos);
}

TEST(ZtXmlWriterTest, AttributesGoOnlyIntoAnOpenStartTag) {
    const std::string out = written(0, [](ZtXmlWriter& w) {
        w.attribute("lost", "1"); // no element yet
        w.startElement("p");
        w.startElement("c");
        w.endElement();
        w.attribute("late", "1"); // the start tag of p is closed
        w.endElement();
    });
    EXPECT_EQ(out, "<p>\r\n\t<c/>\r\n</p>\r\n");
}

TEST(ZtXmlWriterTest, FlushingTheStreamLeavesTheBuffer) {
    RecordingStream stream;
    {
        ZtXmlWriter writer(&stream, 0);
        writer.startElement("a");
        writer.flushStream();
        EXPECT_EQ(stream.flushes, 1u);
        EXPECT_TRUE(stream.writes.empty());
        EXPECT_EQ(writer.getBuffered(), 2u);
        // beginDocument drops what is buffered.
        writer.beginDocument();
        writer.startElement("b");
        writer.endElement();
    }
    // The destructor writes out the rest.
    EXPECT_EQ(stream.all(), kDeclaration + "<b/>\r\n");
}

TEST(ZtXmlWriterTest, ReaderGetsBackWhatWasWritten) {
    const std::string sjisValue = "\x93\xFA\x96\x7B\x8C\xEA tab\there \"q\" & <x> 'a' \x1f";
    const std::string sjisName = "\x96\xBC";
    RecordingStream stream;
    {
        ZtXmlWriter writer(&stream, 1);
        writer.beginDocument();
        writer.startElement("class");
        writer.attribute("name", "doc");
        writer.startElement("string");
        writer.attribute(sjisName.c_str(), sjisValue.c_str());
        writer.endElement();
        writer.endElement();
        writer.endDocument();
    }
    const std::string out = stream.all();
    EXPECT_EQ(out.find('\x93'), std::string::npos); // no Shift-JIS byte left
    ZtMemoryStream input(const_cast<char*>(out.data()), u32(out.size()), ZtMemoryStream::MODE_READ);
    AttributeCollector collector;
    ZtXmlReader reader(&input, 2);
    ASSERT_TRUE(reader.parse(collector));
    EXPECT_EQ(collector.elements, (std::vector<std::string>{"class", "string"}));
    EXPECT_EQ(collector.texts, (std::vector<std::string>{"name", "doc", sjisName, sjisValue}));
    EXPECT_EQ(collector.ends, 2u);
}
