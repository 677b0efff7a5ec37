#include "collision/util/ResponseCurve.h"

#include <atomic>

namespace {

std::atomic<ResponseCurve::Lookup> gLookup{nullptr};

} // namespace

void ResponseCurve::setCurveLookup(Lookup lookup) { gLookup.store(lookup, std::memory_order_release); }

ResponseCurve::Lookup ResponseCurve::curveLookup() { return gLookup.load(std::memory_order_acquire); }

bool ResponseCurve::load(u32 id) {
    const Lookup lookup = curveLookup();
    if (lookup == nullptr) return false;
    const TableEntry* entry = lookup(id);
    if (entry == nullptr || entry->pairs == nullptr) return false;
    // The count is kept at what was copied: evaluation never reads past the
    // 32 points.
    const u32 n = entry->count < MAX_POINTS ? entry->count : MAX_POINTS;
    count = n;
    start = entry->start;
    end = entry->end;
    for (Point& p : points) p = {0.f, 0.f};
    for (u32 i = 0; i < n; ++i) points[i] = {entry->pairs[2 * i + 1], entry->pairs[2 * i]};
    return true;
}

f32 ResponseCurve::evaluate(f32 t) const {
    if (enabled == 0) return 1.f;
    if (t <= 0.f) return start;
    if (t >= 1.f) return end;
    Point prev{start, 0.f};
    Point next{end, 1.f};
    const u32 n = count < MAX_POINTS ? count : MAX_POINTS;
    for (u32 i = 0; i < n; ++i) {
        if (points[i].position > t) {
            next = points[i];
            break;
        }
        prev = points[i];
    }
    const f64 span = static_cast<f64>(next.position) - prev.position;
    // prev.position <= t < next.position: the span is positive.
    const f64 r = static_cast<f64>(prev.value) +
                  (static_cast<f64>(next.value) - prev.value) * (static_cast<f64>(t) - prev.position) / span;
    return static_cast<f32>(r);
}
