#include "render/shader/cShaderTable.h"

cShaderTable* cShaderTable::sInstance = nullptr;
