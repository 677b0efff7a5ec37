#include "collision/physics/KeySort.h"

#include <emmintrin.h>

namespace nPhysics {

// ---------------------------------------------------------------------------
// Island labels
// ---------------------------------------------------------------------------

void IslandLabeller::init(u32* table, u32 bodyCount, u32 staticCount) {
    mpTable = table;
    mBodyCount = bodyCount;
    mStaticCount = staticCount;
    mSetCount = 0;
    mNextLabel = 0;
    mOverflow = false;
    for (u32 i = 0; i < bodyCount + staticCount; ++i) table[i] = 0xFFFFFFFFu;
}

void IslandLabeller::join(u32 a, u32 b) {
    if (b >= mBodyCount) return;
    const u32 la = mpTable[a], lb = mpTable[b];
    const bool hasA = la != 0xFFFFFFFFu, hasB = lb != 0xFFFFFFFFu;
    if (hasA && hasB) {
        const u32 ra = mRepresentative[la], rb = mRepresentative[lb];
        if (ra != rb) {
            --mSetCount;
            const u32 lo = ra < rb ? ra : rb;
            const u32 hi = ra < rb ? rb : ra;
            // Relabel hi's chain, then hang it behind lo's last label.
            for (u32 l = hi;; l = mLink[l]) {
                mRepresentative[l] = lo;
                if (mLink[l] == l) break;
            }
            u32 last = lo;
            while (mLink[last] != last) last = mLink[last];
            mLink[last] = hi;
        }
    } else if (hasA) {
        mpTable[b] = la;
    } else if (hasB) {
        mpTable[a] = lb;
    } else {
        const u32 l = mNextLabel;
        mpTable[a] = mpTable[b] = l;
        if (l < MAX_LABEL) {
            mRepresentative[l] = l;
            mLink[l] = l;
            ++mSetCount;
            ++mNextLabel;
        } else if (!mOverflow) {
            // The first set to reach the shared label 255 starts its chain;
            // later ones join whatever set label 255 belongs to by then, so
            // labels stay consistent (sets merge, never split).
            mOverflow = true;
            mRepresentative[l] = l;
            mLink[l] = l;
        }
    }
    // Static world bodies never keep a label.
    for (u32 i = mBodyCount; i < mBodyCount + mStaticCount; ++i) mpTable[i] = 0xFFFFFFFFu;
}

u32 IslandLabeller::labelOf(u32 entry) const {
    const u32 l = mpTable[entry];
    return l == 0xFFFFFFFFu ? l : mRepresentative[l];
}

// ---------------------------------------------------------------------------
// Key sort
// ---------------------------------------------------------------------------

namespace {

const __m128i kSign = _mm_set1_epi32(s32(0x80000000u));

// Lane-wise unsigned compare-exchange: a gets the smaller keys, b the larger,
// the values follow their keys. Returns whether any lane exchanged.
inline bool cmpSwap(__m128i& ka, __m128i& va, __m128i& kb, __m128i& vb) {
    const __m128i gt = _mm_cmpgt_epi32(_mm_xor_si128(ka, kSign), _mm_xor_si128(kb, kSign));
    const __m128i nk1 = _mm_or_si128(_mm_and_si128(gt, kb), _mm_andnot_si128(gt, ka));
    const __m128i nk2 = _mm_or_si128(_mm_and_si128(gt, ka), _mm_andnot_si128(gt, kb));
    const __m128i nv1 = _mm_or_si128(_mm_and_si128(gt, vb), _mm_andnot_si128(gt, va));
    const __m128i nv2 = _mm_or_si128(_mm_and_si128(gt, va), _mm_andnot_si128(gt, vb));
    ka = nk1;
    kb = nk2;
    va = nv1;
    vb = nv2;
    return _mm_movemask_epi8(gt) != 0;
}

inline void transpose(__m128i& a, __m128i& b, __m128i& c, __m128i& d) {
    const __m128i t0 = _mm_unpacklo_epi32(a, b), t1 = _mm_unpacklo_epi32(c, d);
    const __m128i t2 = _mm_unpackhi_epi32(a, b), t3 = _mm_unpackhi_epi32(c, d);
    a = _mm_unpacklo_epi64(t0, t1);
    b = _mm_unpackhi_epi64(t0, t1);
    c = _mm_unpacklo_epi64(t2, t3);
    d = _mm_unpackhi_epi64(t2, t3);
}

inline __m128i load(const u32* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store(u32* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

} // namespace

void sortKeyBlock(u32* keys, u32* values, u32* out, u32 count) {
    // 1. Tile pre-sort: every lane sorted across the tile's four vectors by a
    // five-comparator network, then the tile transposed.
    for (u32 t = 0; t + 16 <= count; t += 16) {
        __m128i k[4], v[4];
        for (u32 i = 0; i < 4; ++i) {
            k[i] = load(keys + t + 4 * i);
            v[i] = load(values + t + 4 * i);
        }
        cmpSwap(k[0], v[0], k[1], v[1]);
        cmpSwap(k[2], v[2], k[3], v[3]);
        cmpSwap(k[0], v[0], k[2], v[2]);
        cmpSwap(k[1], v[1], k[3], v[3]);
        cmpSwap(k[1], v[1], k[2], v[2]);
        transpose(k[0], k[1], k[2], k[3]);
        transpose(v[0], v[1], v[2], v[3]);
        for (u32 i = 0; i < 4; ++i) {
            store(keys + t + 4 * i, k[i]);
            store(values + t + 4 * i, v[i]);
        }
    }
    // 2. Column comb sort over count / 4 vectors.
    const u32 vectors = count / 4;
    u32 gap = u32(f32(vectors) * 0.7692308f);
    auto pass = [&](u32 g) {
        bool swapped = false;
        for (u32 i = 0; i + g < vectors; ++i) {
            __m128i ka = load(keys + 4 * i), va = load(values + 4 * i);
            __m128i kb = load(keys + 4 * (i + g)), vb = load(values + 4 * (i + g));
            if (cmpSwap(ka, va, kb, vb)) {
                swapped = true;
                store(keys + 4 * i, ka);
                store(values + 4 * i, va);
                store(keys + 4 * (i + g), kb);
                store(values + 4 * (i + g), vb);
            }
        }
        return swapped;
    };
    while (gap > 1) {
        pass(gap);
        gap = u32(f32(gap) * 0.7692308f);
    }
    while (pass(1)) {
    }
    // 3. Columns out as four runs: keys to `out`, values over `keys`.
    for (u32 c = 0; c < 4; ++c) {
        for (u32 i = 0; i < vectors; ++i) out[c * vectors + i] = keys[4 * i + c];
    }
    for (u32 c = 0; c < 4; ++c) {
        for (u32 i = 0; i < vectors; ++i) keys[c * vectors + i] = values[4 * i + c];
    }
}

void mergeRunsFront(const u32* keys1, const u32* values1, u32 n1, const u32* keys2, const u32* values2, u32 n2,
                    u32* outKeys, u32* outValues, u32 count) {
    u32 i = 0, j = 0;
    for (u32 o = 0; o < count; ++o) {
        const bool takeFirst = j >= n2 || (i < n1 && keys1[i] <= keys2[j]);
        if (takeFirst) {
            if (i >= n1) return;
            outKeys[o] = keys1[i];
            outValues[o] = values1[i++];
        } else {
            outKeys[o] = keys2[j];
            outValues[o] = values2[j++];
        }
    }
}

void mergeRunsBack(const u32* keys1, const u32* values1, u32 n1, const u32* keys2, const u32* values2, u32 n2,
                   u32* outKeys, u32* outValues, u32 count) {
    s64 i = s64(n1) - 1, j = s64(n2) - 1;
    const s64 total = s64(n1) + s64(n2);
    for (u32 o = 0; o < count; ++o) {
        const s64 at = total - 1 - o;
        if (at < 0) return;
        const bool takeSecond = i < 0 || (j >= 0 && keys2[j] >= keys1[i]);
        if (takeSecond) {
            if (j < 0) return;
            outKeys[at] = keys2[j];
            outValues[at] = values2[j--];
        } else {
            outKeys[at] = keys1[i];
            outValues[at] = values1[i--];
        }
    }
}

} // namespace nPhysics
