#pragma once
// The screen size that screen-relative texture targets are measured against.
//
// By default it is the render system's screen size (1280 x 720 while there
// is no render system); tests and tools may install their own source.

#include "framework/ZtTypes.h"

namespace nTargetScreen {

using Source = void (*)(u32 out[2]);

// Writes {width, height} of the current screen.
void getSize(u32 out[2]);
// Installs a source; null goes back to the render system's size.
void setSource(Source source);

} // namespace nTargetScreen
