// The materials' side of the driver's callback table and of the device's end of
// frame. Until the materials land, the slots fail with "Not implemented" and the
// polling does nothing (grmaterial.cpp).
#pragma once

#include <cstdint>

// Once per frame: polls the pending material files without blocking.
void GrMaterialFilePoll();

// Callback slots 0 and 23 to 29.
void IGrCollageGetIds(uint32_t collageId, uint32_t* count, const uint32_t** ids);
bool IGrMaterialGetPassStages(uint32_t materialId, uint32_t pass, uint32_t* stageCounts,
                              void* stages, uint32_t* shaderFlags, uint32_t* lastPass);
uint32_t GrMatConstRegister(const char* name, uint32_t registerCount);
const char* IGrMatConstGetName(uint32_t constantId);
const void* IGrMaterialGetShaderData(uint32_t materialId, uint32_t kind, uint32_t* shaderFlags,
                                     uint32_t* transformCount, const uint32_t** transforms);
void IGrPixelProgramGetData(uint32_t programId, const void** bytes, uint32_t* size,
                            uint32_t* constantCount, const char* const** constantNames);
void IGrVertexProgramGetData(uint32_t programId, const void** bytes, uint32_t* size,
                             uint32_t* constantCount, const char* const** constantNames);
bool IGrMaterialIsBinary(uint32_t materialId);
