#include "framework/ZtXmlWriter.h"

#include "framework/ZtAllocator.h"
#include "framework/ZtCharCursor.h"
#include "framework/ZtMemory.h"
#include "framework/ZtStream.h"
#include "framework/ZtText.h"

namespace {

const char kDeclarationAttributes[] = "version=\"1.0\" encoding=\"utf-8\"";

} // namespace

ZtXmlWriter::ZtXmlWriter(ZtStream* stream, u32 mode) : mpStream(stream), mMode(mode) {}

ZtXmlWriter::~ZtXmlWriter() { flush(); }

void ZtXmlWriter::flushStream() {
    if (mpStream != nullptr) mpStream->flush();
}

u32 ZtXmlWriter::characters(const char*, u32) { return 0; }

void ZtXmlWriter::beginDocument() {
    mDepth = 0;
    mOverflow = 0;
    mFill = 0;
    put("<?xml ", false);
    put(kDeclarationAttributes, false);
    put("?>", false);
    lineEnd();
}

void ZtXmlWriter::startElement(const char* name) {
    if (mOverflow != 0 || mDepth >= STACK_SIZE) {
        ++mOverflow;
        return;
    }
    if (mDepth > 0) {
        closeOpenTag();
        Element& parent = mStack[mDepth - 1];
        if (parent.childCount != 0xFFFF) ++parent.childCount;
    }
    writeIndent(mDepth);
    put("<", false);
    put(name, true);
    mStack[mDepth++] = Element{name, 1, 0, 0};
}

void ZtXmlWriter::attribute(const char* name, const char* value) {
    if (mOverflow != 0 || mDepth == 0 || mStack[mDepth - 1].open == 0) return;
    put(" ", false);
    put(name, true);
    put("=\"", false);
    put(value, true);
    put("\"", false);
}

void ZtXmlWriter::endElement() {
    if (mOverflow != 0) {
        --mOverflow;
        return;
    }
    if (mDepth == 0) return;
    const Element& element = mStack[mDepth - 1];
    if (element.childCount != 0) {
        writeIndent(mDepth - 1);
        put("</", false);
        put(element.name, true);
        put(">", false);
    } else {
        put("/>", false);
    }
    lineEnd();
    --mDepth;
}

void ZtXmlWriter::endDocument() {
    flush();
    mDepth = 0;
    mOverflow = 0;
}

void ZtXmlWriter::writeRaw(const char* text) { put(text, false); }

void ZtXmlWriter::writeIndent(u32 count) {
    for (u32 i = 0; i < count; ++i) {
        putByte('\t');
        characterDone();
    }
}

void ZtXmlWriter::closeOpenTag() {
    Element& parent = mStack[mDepth - 1];
    if (parent.open == 0) return;
    put(">", false);
    lineEnd();
    parent.open = 0;
}

void ZtXmlWriter::lineEnd() {
    putByte('\r');
    putByte('\n');
    characterDone();
}

void ZtXmlWriter::putEscaped(u8 c) {
    const char* entity = nullptr;
    switch (c) {
    case '"': entity = "&quot;"; break;
    case '&': entity = "&amp;"; break;
    case '\'': entity = "&apos;"; break;
    case '<': entity = "&lt;"; break;
    case '>': entity = "&gt;"; break;
    default: break;
    }
    if (entity != nullptr) {
        while (*entity != 0) putByte(static_cast<u8>(*entity++));
        return;
    }
    if (c < 32) {
        static const char kHex[] = "0123456789abcdef";
        putByte('&');
        putByte('#');
        putByte('x');
        if (c >= 16) putByte(static_cast<u8>(kHex[c >> 4]));
        putByte(static_cast<u8>(kHex[c & 15]));
        putByte(';');
        return;
    }
    putByte(c);
}

void ZtXmlWriter::put(const char* text, bool escape) {
    if (text == nullptr) return;
    // With conversion on, the bytes of a multibyte character go into the
    // buffer together and are never escaped, so that a write-out never cuts
    // one (the piece could not be converted).
    const bool track = mMode != MODE_NONE;
    ZtCharCursor cursor;
    if (track) cursor.setText(text);
    bool inCharacter = false;
    for (u32 i = 0; text[i] != 0; ++i) {
        const u8 c = static_cast<u8>(text[i]);
        if (track) {
            cursor.feed(text, i);
            if (!inCharacter && !cursor.isCharacterEnd()) {
                // A multibyte character starts: it must fit below the mark whole.
                if (mFill + cursor.getCharLength() > FLUSH_MARK) flush();
                inCharacter = true;
            }
            if (inCharacter) {
                putByte(c);
                if (cursor.isCharacterEnd()) {
                    inCharacter = false;
                    characterDone();
                }
                continue;
            }
        }
        if (escape) putEscaped(c);
        else putByte(c);
        characterDone();
    }
    // A character cut short by the end of its text.
    if (inCharacter) characterDone();
}

void ZtXmlWriter::writeOut(const char* bytes, u32 size) {
    if (mpStream != nullptr && size != 0) mpStream->write(bytes, size);
}

void ZtXmlWriter::flush() {
    if (mFill == 0) return;
    const u32 size = mFill;
    mFill = 0;
    if (mMode != MODE_SHIFT_JIS_TO_UTF8 && mMode != MODE_UTF8_TO_SHIFT_JIS) {
        writeOut(mBuffer, size);
        return;
    }
    const u32 encoding = detectEncoding(mBuffer, static_cast<s32>(size));
    const bool toUtf8 = mMode == MODE_SHIFT_JIS_TO_UTF8 && encoding == ZtEncoding::SHIFT_JIS;
    const bool toShiftJis =
        mMode == MODE_UTF8_TO_SHIFT_JIS && (encoding == ZtEncoding::UTF8 || encoding == ZtEncoding::UTF8_BOM);
    if (!toUtf8 && !toShiftJis) {
        writeOut(mBuffer, size);
        return;
    }
    const u32 outSize = toUtf8 ? UTF8_BUFFER_SIZE : SHIFT_JIS_BUFFER_SIZE;
    ZtAllocator* allocator = ZtAllocator::getCategoryAllocator(ZtMemoryCategory::TEMPORARY);
    char* out = allocator != nullptr ? static_cast<char*>(allocator->alloc(outSize, 16)) : nullptr;
    if (out == nullptr) {
        writeOut(mBuffer, size);
        return;
    }
    const s32 n = toUtf8 ? shiftJisToUtf8(mBuffer, static_cast<s32>(size), out, static_cast<s32>(outSize))
                         : utf8ToShiftJis(mBuffer, static_cast<s32>(size), out, static_cast<s32>(outSize));
    if (n > 0) writeOut(out, static_cast<u32>(n - 1));
    else writeOut(mBuffer, size);
    allocator->free(out);
}
