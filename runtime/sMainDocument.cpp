// The main system's document operations (configuration and scene documents).
//
// The XML property reader and writer these go through are not part of the
// code base yet; until they are, every document operation reports failure
// and reads or writes nothing.

#include "runtime/sMain.h"

bool sMain::saveScene(ZtStream*) { return false; }

bool sMain::loadScene(ZtStream*) { return false; }

bool sMain::saveConfig(ZtStream*) { return false; }

bool sMain::loadConfig(ZtStream*) { return false; }
