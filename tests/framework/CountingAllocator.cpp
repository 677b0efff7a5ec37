#include "CountingAllocator.h"

ZT_DEFINE_CLASS(CountingAllocator, ZtAllocator, 0, 0);
