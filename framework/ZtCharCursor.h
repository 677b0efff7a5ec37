#pragma once
// Multibyte character tracker.
//
// Follows a text byte by byte and tells where its multibyte characters start
// and end, so that a writer that cuts its output into pieces never splits a
// character. The encoding is the one detectEncoding finds for the text:
// Shift-JIS (bytes 0x80-0x9F and 0xE0-0xFC start a 2-byte character) or UTF-8
// (a lead byte starts a character of its sequence length); with any other
// encoding every byte stands alone.

#include "framework/ZtTypes.h"

class ZtCharCursor {
public:
    ZtCharCursor() = default;
    virtual ~ZtCharCursor() = default;

    // Takes the encoding of `text` (detectEncoding up to its terminating
    // zero) and starts outside any character.
    void setText(const char* text);
    // Advances over text[index].
    void feed(const char* text, u32 index);
    // True when the byte just fed is the lead byte of a multibyte character
    // that it started. With an encoding without multibyte characters (ASCII,
    // none) this is true only for a 0 byte, the kept lead byte being 0.
    bool isLeadByte() const { return mCurrentByte == mLeadByte; }
    // True when no byte of a multibyte character is still to come.
    bool isCharacterEnd() const { return mRemaining == 0; }

    u32 getEncoding() const { return mEncoding; }
    u8 getLeadByte() const { return mLeadByte; }
    u8 getCurrentByte() const { return mCurrentByte; }
    // Byte length of the multibyte character being read, 0 outside one.
    u32 getCharLength() const { return mCharLength; }
    // Bytes of that character still to come.
    u32 getRemaining() const { return mRemaining; }

private:
    u32 mEncoding = 0;
    u8 mLeadByte = 0;
    u8 mCurrentByte = 0;
    u32 mCharLength = 0;
    u32 mRemaining = 0;
};
