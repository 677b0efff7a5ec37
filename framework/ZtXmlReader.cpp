#include "framework/ZtXmlReader.h"

#include "framework/ZtAllocator.h"
#include "framework/ZtMemory.h"
#include "framework/ZtStream.h"
#include "framework/ZtText.h"
#include "framework/ZtXmlHandler.h"

#include <cstring>

namespace {

enum class State : u8 {
    Start,
    SkipOneByte,
    Utf8Mark,
    Outside,
    Tag,
    ElementName,
    BetweenAttributes,
    AttributeName,
    BeforeValue,
    ValueStart,
    Value,
    AfterValue,
    EmptyElement,
    EndTag,
    EndTagName,
    ElementText,
    Declaration,
    SkipToClose,
    CommentStart,
    Comment,
    CommentDash,
    CommentEnd,
    Instruction,
    InstructionTarget,
    InstructionData,
    XmlDeclaration,
    BeforeDeclarationValue,
    DeclarationValue,
    // References inside attribute values.
    Entity,          // after "&"
    EntityA,         // after "&a"
    EntitySkip,      // letters up to ";"
    CharReference,   // after "&#"
    CharReferenceZero, // after "&#0": "x" follows for hexadecimal, else decimal
    HexDigits,
    DecimalDigits,
};

inline bool isWhite(u8 c) { return c <= 0x20; }

s32 hexValue(u8 c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One parse: its working memory, its position in the input and the state
// machine. Every write into a buffer is checked against the buffer's size; a
// text that does not fit fails the parse.
class XmlParse {
public:
    XmlParse(ZtStream& stream, u32 mode, ZtXmlHandler& handler)
        : mStream(stream), mMode(mode), mHandler(handler),
          mpAllocator(ZtAllocator::getCategoryAllocator(ZtMemoryCategory::TEMPORARY)) {}

    ~XmlParse() {
        release(mpPrimary);
        release(mpToken);
        release(mpScratch);
        release(mpConverted);
        release(mpAlternate);
    }

    XmlParse(const XmlParse&) = delete;
    XmlParse& operator=(const XmlParse&) = delete;

    bool allocate() {
        mpPrimary = grab(ZtXmlReader::READ_BUFFER_SIZE);
        mpToken = grab(ZtXmlReader::TOKEN_BUFFER_SIZE);
        mpScratch = grab(ZtXmlReader::CONVERSION_BUFFER_SIZE);
        mpConverted = grab(ZtXmlReader::CONVERSION_BUFFER_SIZE);
        mpAlternate = grab(ZtXmlReader::CONVERSION_BUFFER_SIZE);
        return mpPrimary && mpToken && mpScratch && mpConverted && mpAlternate;
    }

    bool run() {
        mpRead = mpPrimary;
        for (;;) {
            // A handler that asked to stop fails the parse before the next
            // byte, and also when the input ends right after its request.
            if (mHandler.isAborted()) return false;
            if (mPosition == mFill) {
                mFill = clampRead(mStream.read(mpPrimary, ZtXmlReader::READ_BUFFER_SIZE), ZtXmlReader::READ_BUFFER_SIZE);
                mpRead = mpPrimary;
                mPosition = 0;
                if (mFill == 0) {
                    mHandler.endDocument();
                    return true;
                }
            }
            if (mState == State::ValueStart) lookAhead();
            const u8 c = mpRead[mPosition++];
            if (!step(c)) return false;
        }
    }

private:
    char* grab(u32 size) {
        if (mpAllocator == nullptr) return nullptr;
        return static_cast<char*>(mpAllocator->alloc(size, 16));
    }
    void release(char* p) {
        if (p != nullptr) mpAllocator->free(p);
    }

    // A stream never hands out more than it was asked for; a faulty one is
    // not trusted with the buffer's end.
    static u32 clampRead(u32 got, u32 asked) { return got > asked ? asked : got; }

    // Keeps at least LOOK_AHEAD bytes of an attribute value in reach: the
    // rest of the buffer moves to the front of the other read buffer and the
    // stream fills in behind it. Without more input the old buffer stays.
    void lookAhead() {
        const u32 remaining = mFill - mPosition;
        if (remaining >= ZtXmlReader::LOOK_AHEAD) return;
        char* other = (mpRead == mpPrimary) ? mpAlternate : mpPrimary;
        std::memcpy(other, mpRead + mPosition, remaining);
        const u32 room = ZtXmlReader::READ_BUFFER_SIZE - remaining;
        const u32 got = clampRead(mStream.read(other + remaining, room), room);
        if (got == 0) return;
        mpRead = other;
        mFill = remaining + got;
        mPosition = 0;
    }

    bool store(u8 c) {
        if (mTokenFill >= ZtXmlReader::TOKEN_BUFFER_SIZE) return false;
        mpToken[mTokenFill++] = static_cast<char>(c);
        return true;
    }
    bool terminate() { return store(0); }
    char* tokenHere() { return mpToken + mTokenFill; }

    // The start of a new attribute name; false past the table's end.
    bool beginAttribute() {
        if (mAttributeCount >= ZtXmlReader::MAX_ATTRIBUTES) return false;
        mPairs[mAttributeCount * 2] = tokenHere();
        return true;
    }
    void beginValue() { mPairs[mAttributeCount * 2 + 1] = tokenHere(); }

    // Converts the attribute names and values of the element about to be
    // reported. A text that cannot be converted stays as it is.
    bool convertAttributes() {
        u32 convertedFill = 0;
        for (u32 i = 0; i < mAttributeCount * 2; ++i) {
            char* text = mPairs[i];
            if (isAscii(text, -1)) continue;
            const u32 encoding = detectEncoding(text, -1);
            if (mMode == ZtXmlReader::MODE_SHIFT_JIS_TO_UTF8 && encoding == ZtEncoding::SHIFT_JIS) {
                const s32 n = shiftJisToUtf8(text, -1, mpScratch, ZtXmlReader::CONVERSION_BUFFER_SIZE);
                if (n <= 0) continue;
                if (static_cast<u32>(n) > ZtXmlReader::CONVERSION_BUFFER_SIZE - convertedFill) return false;
                std::memcpy(mpConverted + convertedFill, mpScratch, static_cast<u32>(n));
                mPairs[i] = mpConverted + convertedFill;
                convertedFill += static_cast<u32>(n);
            } else if (mMode == ZtXmlReader::MODE_UTF8_TO_SHIFT_JIS &&
                       (encoding == ZtEncoding::UTF8 || encoding == ZtEncoding::UTF8_BOM)) {
                // The byte-order mark has no Shift-JIS form: it is dropped.
                const char* from = (encoding == ZtEncoding::UTF8_BOM) ? text + 3 : text;
                const s32 n = utf8ToShiftJis(from, -1, mpScratch, ZtXmlReader::CONVERSION_BUFFER_SIZE);
                // The Shift-JIS form is never longer; it replaces the text in place.
                if (n <= 0 || static_cast<size_t>(n) > std::strlen(text) + 1) continue;
                std::memcpy(text, mpScratch, static_cast<u32>(n));
            }
        }
        return true;
    }

    bool reportStart() {
        if (!terminate()) return false;
        if (!convertAttributes()) return false;
        mHandler.startElement(mpElementName, mPairs, mAttributeCount);
        mTokenFill = 0;
        mWhiteRun = false;
        return true;
    }

    // Text at the next "<": reported when it holds more than a lone space.
    void reportText() {
        if (mTokenFill > 1 || (mTokenFill == 1 && mpToken[0] != ' ')) {
            // The text is kept below TEXT_CHUNK bytes, so its zero fits.
            mpToken[mTokenFill] = 0;
            mHandler.characters(mpToken, mTokenFill + 1);
        }
        mTokenFill = 0;
    }

    // Element text that filled the token buffer goes out in a piece: up to
    // its last space (which is dropped), or whole when it holds no space.
    void reportTextChunk() {
        u32 space = mTokenFill;
        while (space > 0 && mpToken[space - 1] != ' ') --space;
        if (space == 0) {
            mpToken[mTokenFill] = 0;
            mHandler.characters(mpToken, mTokenFill);
            mTokenFill = 0;
            return;
        }
        const u32 cut = space - 1;
        mpToken[cut] = 0;
        mHandler.characters(mpToken, cut);
        const u32 rest = mTokenFill - space;
        std::memmove(mpToken, mpToken + space, rest);
        mTokenFill = rest;
    }

    bool storeText(u8 c) {
        if (!store(c)) return false;
        if (mTokenFill >= ZtXmlReader::TEXT_CHUNK) reportTextChunk();
        return true;
    }

    bool storeReference(u8 c) {
        mState = State::Value;
        return store(c);
    }

    bool step(u8 c) {
        switch (mState) {
        case State::Start:
            if (c == 0xFF || c == 0xFE) mState = State::SkipOneByte;
            else if (c == 0xEF) mState = State::Utf8Mark;
            else if (c == '<') mState = State::Tag;
            else return false;
            return true;
        case State::SkipOneByte:
            mState = State::Outside;
            return true;
        case State::Utf8Mark:
            if (c != 0xBB) mState = State::Outside;
            return true;
        case State::Outside:
            if (c == '<') mState = State::Tag;
            return true;

        case State::Tag:
            if (c == '?') mState = State::Instruction;
            else if (c == '!') mState = State::Declaration;
            else if (c == '/') mState = State::EndTag;
            else if (!isWhite(c)) {
                mpElementName = tokenHere();
                mAttributeCount = 0;
                mState = State::ElementName;
                return store(c);
            }
            return true;
        case State::ElementName:
            if (c == '/') {
                mState = State::EmptyElement;
                return terminate();
            }
            if (c == '>') {
                mState = State::ElementText;
                return terminate() && reportStart();
            }
            if (isWhite(c)) {
                mState = State::BetweenAttributes;
                return terminate();
            }
            return store(c);
        case State::BetweenAttributes:
            if (c == '/') mState = State::EmptyElement;
            else if (c == '>') {
                mState = State::ElementText;
                return reportStart();
            } else if (!isWhite(c)) {
                if (!beginAttribute()) return false;
                mState = State::AttributeName;
                return store(c);
            }
            return true;
        case State::AttributeName:
            if (c == '=' || isWhite(c)) {
                mState = State::BeforeValue;
                return terminate();
            }
            return store(c);
        case State::BeforeValue:
            if (c == '"') mState = State::ValueStart;
            return true;
        case State::ValueStart:
            beginValue();
            if (c == '"') {
                ++mAttributeCount;
                mState = State::AfterValue;
                return terminate();
            }
            if (c == '&') {
                mState = State::Entity;
                return true;
            }
            mState = State::Value;
            return store(c);
        case State::Value:
            if (c == '"') {
                ++mAttributeCount;
                mState = State::AfterValue;
                return terminate();
            }
            if (c == '&') mState = State::Entity;
            else return store(c);
            return true;
        case State::AfterValue:
            if (c == '/') mState = State::EmptyElement;
            else if (c == '>') {
                mState = State::ElementText;
                return reportStart();
            } else if (isWhite(c)) mState = State::BetweenAttributes;
            else return store(c); // bytes that belong to no attribute
            return true;
        case State::EmptyElement:
            if (c != '>') return false;
            if (!reportStart()) return false;
            mHandler.endElement(mpElementName);
            mTokenFill = 0;
            mState = State::Outside;
            return true;

        case State::EndTag:
            if (!isWhite(c)) {
                mpElementName = tokenHere();
                mState = State::EndTagName;
                return store(c);
            }
            return true;
        case State::EndTagName:
            if (c == '>') {
                if (!terminate()) return false;
                mHandler.endElement(mpElementName);
                mTokenFill = 0;
                mState = State::Outside;
                return true;
            }
            if (isWhite(c)) return true;
            return store(c);

        case State::ElementText:
            if (c == '<') {
                reportText();
                mState = State::Tag;
                return true;
            }
            if (isWhite(c)) {
                if (mWhiteRun) return true;
                mWhiteRun = true;
                return storeText(' ');
            }
            mWhiteRun = false;
            return storeText(c);

        case State::Declaration:
            mState = (c == '-') ? State::CommentStart : State::SkipToClose;
            return true;
        case State::SkipToClose:
            if (c == '>') mState = State::Outside;
            return true;
        case State::CommentStart:
            if (c == '-') mState = State::Comment;
            return true;
        case State::Comment:
            if (c == '-') mState = State::CommentDash;
            return true;
        case State::CommentDash:
            mState = (c == '-') ? State::CommentEnd : State::Comment;
            return true;
        case State::CommentEnd:
            if (c == '>') mState = State::Outside;
            return true;

        case State::Instruction:
            if (c == 'x') {
                mHandler.xmlDeclaration();
                mState = State::XmlDeclaration;
                return true;
            }
            mpTarget = tokenHere();
            mState = State::InstructionTarget;
            return store(c);
        case State::InstructionTarget:
            if (isWhite(c)) {
                if (!terminate()) return false;
                mpData = tokenHere();
                mState = State::InstructionData;
                return true;
            }
            return store(c);
        case State::InstructionData:
            if (c == '?') {
                if (!terminate()) return false;
                mHandler.processingInstruction(mpTarget, mpData);
                mState = State::SkipToClose;
                return true;
            }
            return store(c);
        case State::XmlDeclaration:
            if (c == '>') mState = State::Outside;
            else if (c == 'v' || c == 'e') mState = State::BeforeDeclarationValue;
            return true;
        case State::BeforeDeclarationValue:
            if (c == '"') mState = State::DeclarationValue;
            return true;
        case State::DeclarationValue:
            if (c == '"') {
                mState = State::XmlDeclaration;
                return terminate();
            }
            return store(c);

        case State::Entity:
            switch (c) {
            case 'l':
                mState = State::EntitySkip;
                return store('<');
            case 'g':
                mState = State::EntitySkip;
                return store('>');
            case 'q':
                mState = State::EntitySkip;
                return store('"');
            case 'a':
                mState = State::EntityA;
                return true;
            case '#':
                mState = State::CharReference;
                return true;
            default:
                return false;
            }
        case State::EntityA:
            if (c == 'm' || c == 'p') {
                mState = State::EntitySkip;
                return store(c == 'm' ? '&' : '\'');
            }
            return false;
        case State::EntitySkip:
            if (c == ';') mState = State::Value;
            return true;
        case State::CharReference:
            mDigits = 0;
            mNumber = 0;
            if (c == 'x' || c == 'X') mState = State::HexDigits;
            else if (c == '0') mState = State::CharReferenceZero;
            else if (c >= '1' && c <= '9') {
                mDigits = 1;
                mNumber = c - '0';
                mState = State::DecimalDigits;
            } else return false;
            return true;
        case State::CharReferenceZero:
            if (c == 'x' || c == 'X') {
                mState = State::HexDigits;
                return true;
            }
            // "&#0" followed by more: a decimal number whose first digit was 0.
            mDigits = 1;
            mState = State::DecimalDigits;
            return step(c);
        case State::HexDigits: {
            if (c == ';') {
                if (mDigits == 0) return false;
                return storeReference(static_cast<u8>(mNumber));
            }
            const s32 digit = hexValue(c);
            if (digit < 0 || mDigits == 2) return false;
            mNumber = mNumber * 16 + static_cast<u32>(digit);
            ++mDigits;
            return true;
        }
        case State::DecimalDigits:
            if (c == ';') return storeReference(static_cast<u8>(mNumber % 256));
            if (c < '0' || c > '9' || mDigits == 3) return false;
            mNumber = mNumber * 10 + (c - '0');
            ++mDigits;
            return true;
        }
        return false;
    }

    ZtStream& mStream;
    const u32 mMode;
    ZtXmlHandler& mHandler;
    ZtAllocator* mpAllocator;

    char* mpPrimary = nullptr;
    char* mpToken = nullptr;
    char* mpScratch = nullptr;
    char* mpConverted = nullptr;
    char* mpAlternate = nullptr;

    // The read buffer in use (primary or alternate), its fill and position.
    char* mpRead = nullptr;
    u32 mFill = 0;
    u32 mPosition = 0;

    State mState = State::Start;
    u32 mTokenFill = 0;
    bool mWhiteRun = false;
    char* mpElementName = nullptr;
    char* mpTarget = nullptr;
    char* mpData = nullptr;
    u32 mDigits = 0;
    u32 mNumber = 0;

    char* mPairs[ZtXmlReader::MAX_ATTRIBUTES * 2] = {};
    u32 mAttributeCount = 0;
};

} // namespace

bool ZtXmlReader::parse(ZtXmlHandler& handler) {
    if (mpStream == nullptr) {
        handler.error(ERROR_MESSAGE);
        return false;
    }
    XmlParse parse(*mpStream, mMode, handler);
    if (parse.allocate() && parse.run()) return true;
    handler.error(ERROR_MESSAGE);
    return false;
}
