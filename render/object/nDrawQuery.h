#pragma once
// Device query object that query commands begin and end. Creation and
// results come with the device object; the draw-command list only records
// and stamps it.

#include "render/object/nDrawResource.h"

namespace nDraw {

class Query : public Resource {};

} // namespace nDraw
