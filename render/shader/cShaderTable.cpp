#include "render/shader/cShaderTable.h"

cShaderTable* cShaderTable::sInstance = nullptr;
std::atomic<u32> cShaderTable::sGeneration{0};
