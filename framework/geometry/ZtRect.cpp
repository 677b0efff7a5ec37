#include "framework/geometry/ZtRect.h"

u32 ZtRect::subtract(const ZtRect* bp, ZtRect* out) const {
    const ZtRect& a = *this;
    const ZtRect& b = *bp;
    if (b.right <= a.left || b.bottom <= a.top || b.left >= a.right || b.top >= a.bottom) {
        out[0] = a;
        return 1;
    }
    if (a.left < b.left && a.top < b.top && b.right < a.right && b.bottom < a.bottom) {
        out[0] = {a.left, a.top, b.left, a.bottom};
        out[1] = {b.right, a.top, a.right, a.bottom};
        out[2] = {b.left, a.top, b.right, b.top};
        out[3] = {b.left, b.bottom, b.right, a.bottom};
        return 4;
    }
    if (b.left <= a.left && b.top <= a.top && b.right >= a.right && b.bottom >= a.bottom) return 0;

    u32 n = 0;
    if (b.top <= a.top && b.bottom <= a.bottom) {
        // b reaches over a's top.
        out[n++] = {a.left, b.bottom, a.right, a.bottom};
        if (b.left > a.left) out[n++] = {a.left, a.top, b.left, b.bottom};
        if (b.right < a.right) out[n++] = {b.right, a.top, a.right, b.bottom};
        return n;
    }
    if (b.top >= a.top && b.bottom >= a.bottom) {
        // b reaches over a's bottom.
        out[n++] = {a.left, a.top, a.right, b.top};
        if (b.left > a.left) out[n++] = {a.left, b.top, b.left, a.bottom};
        if (b.right < a.right) out[n++] = {b.right, b.top, a.right, a.bottom};
        return n;
    }
    // b spans a from top to bottom, or lies between a's top and bottom.
    const bool spansVertically = b.top <= a.top && b.bottom >= a.bottom;
    if (b.left <= a.left && b.right >= a.right) {
        out[n++] = {a.left, b.bottom, a.right, a.bottom};
        out[n++] = {a.left, a.top, a.right, b.top};
    } else if (b.left > a.left && b.right < a.right) {
        out[n++] = {a.left, a.top, b.left, a.bottom};
        out[n++] = {b.right, a.top, a.right, a.bottom};
    } else if (b.left > a.left) {
        out[n++] = {a.left, a.top, b.left, a.bottom};
        if (!spansVertically) {
            out[n++] = {b.left, a.top, a.right, b.top};
            out[n++] = {b.left, b.bottom, a.right, a.bottom};
        }
    } else {
        out[n++] = {b.right, a.top, a.right, a.bottom};
        if (!spansVertically) {
            out[n++] = {a.left, a.top, b.right, b.top};
            out[n++] = {a.left, b.bottom, b.right, a.bottom};
        }
    }
    return n;
}

u32 subtractRect(const ZtRect& a, const ZtRect& b, ZtRect out[4]) {
    if (a.isEmpty() || b.isEmpty()) {
        out[0] = a;
        return 1;
    }
    ZtRect pieces[4];
    const u32 count = a.subtract(&b, pieces);
    if (count == 1 && pieces[0] == a) {
        out[0] = a;
        return 1;
    }
    u32 n = 0;
    for (u32 i = 0; i < count; ++i) {
        if (!pieces[i].isEmpty()) out[n++] = pieces[i];
    }
    return n;
}
