#include "SerializerTestKit.h"

ZT_DEFINE_CLASS(TrackingHeap, ZtAllocator, 0, 0);
