#pragma once
// The system through which a development tool attaches. The engine carries
// the system and its operations; none of them does anything here.

#include "runtime/cSystem.h"

class sToolBase : public cSystem {
    ZT_OBJECT(sToolBase)

public:
    // `flags` is accepted for the derived tool systems and ignored.
    explicit sToolBase(u32 flags = 0);
    ~sToolBase() override;

    // Attach and detach notifications of a tool (empty).
    virtual void attach();
    virtual void detach(u32 reason);

    static sToolBase* get() { return sInstance; }

private:
    static sToolBase* sInstance;
};

class sTool : public sToolBase {
    ZT_OBJECT(sTool)

public:
    sTool();
    ~sTool() override;

    // Tool notifications and queries (empty; texts are empty).
    virtual void notify(u32 kind, u32 first, u32 second);
    virtual void select(ZtObject* object);
    virtual const char* getObjectText(ZtObject* object);
    virtual const char* getClassText(ZtObject* object);
};
