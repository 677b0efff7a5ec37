#include "render/draw/cDrawCommand.h"

namespace nDraw {

namespace {
// Offset of a field of a draw command (the record derives from the header,
// so it is measured on an object).
template <class T>
u32 fieldOffset(const DrawCommand& d, const T& field) {
    return u32(reinterpret_cast<const u8*>(&field) - reinterpret_cast<const u8*>(&d));
}
} // namespace

u32 drawCommandSize(u32 kind) {
    static const DrawCommand d{};
    switch (kind) {
    case CMD_DRAW: return fieldOffset(d, d.mWord7);
    case CMD_INDEXED_DRAW: return fieldOffset(d, d.mWord8);
    case CMD_INSTANCED_DRAW: return fieldOffset(d, d.mWord9);
    case CMD_INSTANCED_INDEXED_DRAW: return fieldOffset(d, d.mWord9) + 4;
    default: return 0;
    }
}

} // namespace nDraw
