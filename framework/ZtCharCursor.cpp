#include "framework/ZtCharCursor.h"

#include "framework/ZtText.h"

void ZtCharCursor::setText(const char* text) {
    mEncoding = detectEncoding(text, -1);
    // A character left open by the previous text does not run into this one.
    mLeadByte = 0;
    mCurrentByte = 0;
    mCharLength = 0;
    mRemaining = 0;
}

void ZtCharCursor::feed(const char* text, u32 index) {
    const u8 c = static_cast<u8>(text[index]);
    if (mRemaining == 0) {
        u32 length = 0;
        if (mEncoding == ZtEncoding::SHIFT_JIS) {
            if ((c >= 0x80 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) length = 2;
        } else if (mEncoding == ZtEncoding::UTF8_BOM || mEncoding == ZtEncoding::UTF8) {
            const u32 n = utf8SequenceLength(c);
            if (n >= 2) length = n;
        }
        if (length != 0) {
            mLeadByte = c;
            mCharLength = length;
            mRemaining = length;
        }
    }
    mCurrentByte = c;
    if (mRemaining != 0 && --mRemaining == 0) {
        mLeadByte = 0;
        mCharLength = 0;
    }
}
