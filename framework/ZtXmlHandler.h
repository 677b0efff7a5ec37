#pragma once
// Receiver of the XML reader's events.
//
// ZtXmlReader turns a document into calls on a handler: start and end of
// each element, character data, processing instructions, the XML declaration,
// the end of the document and errors. Every operation of this base does
// nothing except `error`, which raises the abort flag. A handler stops a
// parse by calling `error` (or setting the flag itself): the reader then
// fails before the next byte.
//
// Texts handed to a handler point into the reader's buffers and are valid
// only during the call.

#include "framework/ZtTypes.h"

class ZtXmlHandler {
public:
    ZtXmlHandler() = default;
    virtual ~ZtXmlHandler() = default;

    // The input ended (also inside an unfinished element or comment).
    virtual void endDocument() {}
    virtual void endElement(const char* name) { (void)name; }
    // Element text. A final piece counts its terminating zero in `length`;
    // a piece cut from a long text does not (see ZtXmlReader).
    virtual void characters(const char* text, u32 length) {
        (void)text;
        (void)length;
    }
    // Kept for handlers that want to tell layout white space apart; the
    // reader never calls it.
    virtual void ignorableWhitespace(const char* text, u32 length) {
        (void)text;
        (void)length;
    }
    virtual void processingInstruction(const char* target, const char* data) {
        (void)target;
        (void)data;
    }
    // "<?x..." was met (the declaration's values are not passed on).
    virtual void xmlDeclaration() {}
    // `pairs` holds `count` pairs {attribute name, attribute value}.
    virtual void startElement(const char* name, const char* const* pairs, u32 count) {
        (void)name;
        (void)pairs;
        (void)count;
    }
    // Reports a failure; raises the abort flag.
    virtual void error(const char* message) {
        (void)message;
        mAbort = true;
    }

    bool isAborted() const { return mAbort != 0; }
    void setAborted(bool abort) { mAbort = abort ? 1 : 0; }

protected:
    u8 mAbort = 0;
};
