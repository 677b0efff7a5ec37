#pragma once
// Hash of zero-terminated strings.
//
// The class registry, resource keys, shader object ids, node-graph names,
// navigation data and enemy part names all key on this value. It is the
// CRC-32 register of framework/ZtCrc32.h run over the text, without a final
// inversion: class ids are crc32(name, 0xFFFFFFFF) & 0x7FFFFFFF.

#include "framework/ZtTypes.h"

// CRC-32 (reflected polynomial 0xEDB88320) of the bytes of `text` up to its
// terminating zero, started from `seed`. An empty or null text gives `seed`.
u32 crc32(const char* text, u32 seed);
