#pragma once
// Piecewise-linear response curve: maps t in [0, 1] to a gain through up to
// 32 points between a start value (t <= 0) and an end value (t >= 1). The
// sound system keeps banks of these and fills them from its curve tables,
// which it makes reachable through `setCurveLookup` when it starts.

#include "framework/ZtTypes.h"

class ResponseCurve {
public:
    static constexpr u32 MAX_POINTS = 32;

    // A curve table entry as the sound data holds it: `count` pairs of
    // (position, value), position first.
    struct TableEntry {
        u32 count;
        f32 start;
        f32 end;
        const f32* pairs;
    };
    // Finds the table entry of an id; null when there is no table or no such
    // entry.
    using Lookup = const TableEntry* (*)(u32 id);

    // Installs the table lookup (null removes it). Safe to call from any
    // thread; loads see the last installed function.
    static void setCurveLookup(Lookup lookup);
    static Lookup curveLookup();

    // A point as the curve stores it: value first.
    struct Point {
        f32 value;
        f32 position;
    };

    // Fills the curve from the table entry of `id`: count (at most 32),
    // start, end and the pairs swapped into (value, position); the points
    // past the copied ones become zero. Leaves the curve unchanged and
    // returns false when the lookup, the entry or its pairs are missing.
    bool load(u32 id);
    // 1.0 when disabled, start for t <= 0, end for t >= 1, otherwise the
    // line between the last point at or below t (or (0, start)) and the
    // first point above it (or (1, end)).
    f32 evaluate(f32 t) const;

    u32 enabled = 1;
    u32 count = 0;
    f32 start = 1.f;
    f32 end = 1.f;
    Point points[MAX_POINTS] = {
        {1.f, 0.f}, {1.f, 0.f}, {1.f, 0.f}, {1.f, 0.f}, {1.f, 0.f}, {1.f, 0.f}, {1.f, 0.f}, {1.f, 0.f},
        {1.f, 0.f}, {1.f, 0.f}, {1.f, 0.f}, {1.f, 0.f}, {1.f, 0.f}, {1.f, 0.f}, {1.f, 0.f}, {1.f, 0.f},
        {1.f, 0.f}, {1.f, 0.f}, {1.f, 0.f}, {1.f, 0.f}, {1.f, 0.f}, {1.f, 0.f}, {1.f, 0.f}, {1.f, 0.f},
        {1.f, 0.f}, {1.f, 0.f}, {1.f, 0.f}, {1.f, 0.f}, {1.f, 0.f}, {1.f, 0.f}, {1.f, 0.f}, {1.f, 0.f}};
};
