#include "framework/ZtRandom.h"

// Constant-initialised, so it is seeded before any static constructor that
// might draw from it.
constinit ZtRandom gZtRandom;
