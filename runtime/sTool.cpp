#include "runtime/sTool.h"

ZT_DEFINE_CLASS(sToolBase, cSystem, 0, 0);
ZT_DEFINE_CLASS(sTool, sToolBase, 0, 0);

sToolBase* sToolBase::sInstance = nullptr;

sToolBase::sToolBase(u32) { sInstance = this; }

sToolBase::~sToolBase() {
    if (sInstance == this) sInstance = nullptr;
}

void sToolBase::attach() {}

void sToolBase::detach(u32) {}

sTool::sTool() : sToolBase(0x10000) {}

sTool::~sTool() = default;

void sTool::notify(u32, u32, u32) {}

void sTool::select(ZtObject*) {}

const char* sTool::getObjectText(ZtObject*) { return ""; }

const char* sTool::getClassText(ZtObject*) { return ""; }
