#include "framework/geometry/ZtStringHash.h"

#include "framework/ZtCrc32.h"

// One register for every string key of the engine: the class ids use the
// same routine, so a name hashed here always matches its class id.
u32 crc32(const char* text, u32 seed) { return crc32Update(text, seed); }
