#include "render/device/cFrameMemory.h"

cFrameMemory* cFrameMemory::sInstance = nullptr;
