#include "runtime/sPatch.h"

#include <cstring>

ZT_DEFINE_CLASS(sPatch, cSystem, 0, 0);

sPatch* sPatch::sInstance = nullptr;

sPatch::sPatch() {
    std::memset(mHeader, 0, sizeof(mHeader));
    std::memset(mData, 0, sizeof(mData));
    mCount = 0;
    sInstance = this;
}

sPatch::~sPatch() {
    if (sInstance == this) sInstance = nullptr;
}
