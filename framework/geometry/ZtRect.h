#pragma once
// Integer screen rectangles.
//
// A rectangle is four s32 edges, left, top, right, bottom, in that order (the
// layout of the `rect` property type). It covers the pixels x in [left,
// right) and y in [top, bottom); a rectangle whose right edge is not greater
// than its left edge, or whose bottom is not greater than its top, covers
// nothing.

#include "framework/ZtTypes.h"

struct ZtRect {
    s32 left = 0;
    s32 top = 0;
    s32 right = 0;
    s32 bottom = 0;

    constexpr ZtRect() = default;
    constexpr ZtRect(s32 l, s32 t, s32 r, s32 b) : left(l), top(t), right(r), bottom(b) {}

    // Extents as 64-bit values, so that no pair of edges overflows.
    constexpr s64 getWidth() const { return s64(right) - s64(left); }
    constexpr s64 getHeight() const { return s64(bottom) - s64(top); }
    constexpr bool isEmpty() const { return right <= left || bottom <= top; }

    constexpr bool operator==(const ZtRect&) const = default;

    // The parts of this rectangle a that b does not cover, written to out
    // (room for four) in a fixed order; returns their count 0-4. No overlap
    // gives a itself; b inside a gives the left column, the right column,
    // then the middle parts above and below b. Where b reaches over a's top
    // (or bottom) the band below (above) b comes first and is written even
    // when it is empty. The pieces never overlap and together cover a - b.
    u32 subtract(const ZtRect* b, ZtRect* out) const;
};

static_assert(sizeof(ZtRect) == 16, "a rect value is four s32");

// The integer rectangle under its other name.
using ZtRectI = ZtRect;

// The pieces of `a` that `b` does not cover, written to `out` (room for four)
// as disjoint rectangles: the pieces of ZtRect::subtract in its order, each
// only when it is not empty. Returns their count 0-4: 0 when `b` covers `a`,
// 1 with `a` itself when the two do not overlap (an empty `a` or `b`
// overlaps nothing).
u32 subtractRect(const ZtRect& a, const ZtRect& b, ZtRect out[4]);
