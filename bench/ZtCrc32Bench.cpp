// CRC-32 register over 64 KiB: crc32Update (a zero-terminated text) and
// crc32UpdateBytes against zlib's crc32 over the same bytes, with a plain
// one-table-look-up-per-byte loop alongside for scale.

#include "framework/ZtCrc32.h"

#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <zlib.h>

namespace {

constexpr size_t kSize = 64 * 1024;

// 64 KiB of non-zero bytes (so the text runs the whole buffer).
const std::string& text() {
    static const std::string s = [] {
        std::string t(kSize, '\0');
        u32 x = 0x2545F491u;
        for (char& c : t) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = static_cast<char>(1 + x % 255);
        }
        return t;
    }();
    return s;
}

void finish(benchmark::State& state) { state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize)); }

void BM_Crc32_Text(benchmark::State& state) {
    const char* t = text().c_str();
    for (auto _ : state) benchmark::DoNotOptimize(crc32Update(t, 0xFFFFFFFFu));
    finish(state);
}

void BM_Crc32_Bytes(benchmark::State& state) {
    const char* t = text().data();
    for (auto _ : state) benchmark::DoNotOptimize(crc32UpdateBytes(t, kSize, 0xFFFFFFFFu));
    finish(state);
}

void BM_Crc32_Zlib(benchmark::State& state) {
    const Bytef* t = reinterpret_cast<const Bytef*>(text().data());
    for (auto _ : state) benchmark::DoNotOptimize(crc32(0, t, kSize));
    finish(state);
}

void BM_Crc32_BytePerLookUp(benchmark::State& state) {
    static const std::array<u32, 256> table = [] {
        std::array<u32, 256> tab{};
        for (u32 i = 0; i < 256; ++i) {
            u32 c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
            tab[i] = c;
        }
        return tab;
    }();
    const unsigned char* t = reinterpret_cast<const unsigned char*>(text().c_str());
    for (auto _ : state) {
        u32 v = 0xFFFFFFFFu;
        for (const unsigned char* p = t; *p; ++p) v = table[(v ^ *p) & 0xFF] ^ (v >> 8);
        benchmark::DoNotOptimize(v);
    }
    finish(state);
}

} // namespace

BENCHMARK(BM_Crc32_Text);
BENCHMARK(BM_Crc32_Bytes);
BENCHMARK(BM_Crc32_Zlib);
BENCHMARK(BM_Crc32_BytePerLookUp);
