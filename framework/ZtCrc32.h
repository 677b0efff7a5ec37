#pragma once
// CRC-32 register of the reflected IEEE polynomial 0xEDB88320.

#include "framework/ZtTypes.h"

#include <cstddef>

// Runs the CRC-32 register over the bytes of a zero-terminated text, starting
// from `initial`, with no final inversion. An empty text gives `initial`.
// Class ids and resource path keys start it at 0xFFFFFFFF.
u32 crc32Update(const char* text, u32 initial);

// The same register over `size` bytes of memory.
u32 crc32UpdateBytes(const void* data, size_t size, u32 initial);
