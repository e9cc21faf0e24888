// The driver callback table and its device slots.
#include "engine/gr/grcallback.h"

#include <cstddef>

#include "base/rtl/assert.h"
#include "engine/gr/grdevice_internal.h"
#include "engine/gr/grdyn.h"
#include "engine/gr/grid.h"
#include "engine/gr/grmatconst.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grperf.h"
#include "engine/gr/grperfgraph.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/grtransform.h"

// The slot numbers stay where the driver expects them.
static_assert(offsetof(IGrCallbackTable, nop) == 1 * sizeof(void*));
// A pinned offset is the slot number times the pointer size, such as byte 72 for slot 9 with
// 8-byte pointers. The pins are spread over the table, so a member added or dropped before one of
// them moves it and stops the build.
static_assert(offsetof(IGrCallbackTable, deviceNotifyReset) == 9 * sizeof(void*));
static_assert(offsetof(IGrCallbackTable, idMarkUsed) == 18 * sizeof(void*));
static_assert(offsetof(IGrCallbackTable, perfAddCounter) == 20 * sizeof(void*));
static_assert(offsetof(IGrCallbackTable, materialGetPassStages) == 23 * sizeof(void*));
static_assert(offsetof(IGrCallbackTable, textureReleaseBits) == 30 * sizeof(void*));
static_assert(offsetof(IGrCallbackTable, transformGetSnapshot) == 38 * sizeof(void*));
static_assert(offsetof(IGrCallbackTable, modelGetTexCoordMatrices) == 43 * sizeof(void*));

// The entries are matched to members by position alone. The compiler catches a swap only where the
// signatures differ: slots 10, 11 and 12 share one and could trade places unnoticed here.
// constinit has the table filled before any dynamic initialiser runs.
constinit const IGrCallbackTable g_grCallbackTable = {
    IGrCollageGetIds,               // 0
    IGrNop,                         // 1
    IGrDeviceGetConstants,          // 2
    IGrDeviceGetMetric,             // 3
    IGrDeviceGetMode,               // 4
    IGrDeviceGetParentWindow,       // 5
    IGrDeviceGetTitle,              // 6
    IGrDeviceSetMetric,             // 7
    IGrDeviceSetMode,               // 8
    IGrDeviceNotifyReset,           // 9
    IGrDynasetGetVertexFormat,      // 10
    IGrDynasetGetIndexCount,        // 11
    IGrDynasetGetVertexCount,       // 12
    IGrDynasetOutputVertices,          // 13
    IGrVertexGetPlaneDistances,     // 14
    IGrVertexConvert,               // 15
    IGrGeosetGetIndices,            // 16
    IGrGeosetGetVertices,           // 17
    IGrIdMarkUsed,                  // 18
    IGrModelGetTag,            // 19
    IGrPerfAddCounter,              // 20
    IGrPerfGraphGetData,            // 21
    IGrPerfGraphSetToggles,         // 22
    IGrMaterialGetPassStages,       // 23
    GrMatConstRegister,             // 24
    IGrMatConstGetName,             // 25
    IGrMaterialGetShaderData,       // 26
    IGrPixelProgramGetData,         // 27
    IGrVertexProgramGetData,        // 28
    IGrMaterialIsBinary,            // 29
    IGrTextureReleaseBits,          // 30
    DdiTextureBlt,                  // 31
    DdiTextureBltRect,              // 32
    DdiTextureCubeBlt,              // 33
    IGrTextureGetInfo,              // 34
    IGrTextureGetUploadFormat,      // 35
    IGrTextureGetType,              // 36
    IGrTextureIsValid,              // 37
    IGrTransformGetSnapshot,        // 38
    IGrTransformGetSubmodelView,    // 39
    IGrModelGetSubmodelTransforms,  // 40
    IGrModelGetSubmodelMatrices,    // 41
    IGrModelGetBumpMatrices,        // 42
    IGrModelGetTexCoordMatrices,    // 43
    nullptr,
};

// Keeps slot 1 callable, so the driver needs no null test there.
void IGrNop() {}

// Hands out the device's own storage rather than a copy, so the pointer lasts only until
// m_constants changes. count is in records, not floats, and an empty list gives null.
void IGrDeviceGetConstants(uint32_t deviceId, uint32_t* count, const float** records) {
  CGrDevice* device = GrDeviceFromId(deviceId);
  *count = device->m_constants.Count();
  *records = device->m_constants.Count() ? device->m_constants.Data()->value : nullptr;
}

bool IGrDeviceGetMetric(uint32_t deviceId, uint32_t metric, uint32_t* value) {
  CGrDevice* device = GrDeviceFromId(deviceId);
  // Metrics are read for the device's current mode, and before the first mode is set there is
  // none; slot 4 answers that question without a fatal assertion.
  ASSERTMSG(device->m_mode < GR_MODES, "mode < GR_MODES");
  return device->ReadMetric(device->m_mode, metric, value);
}

bool IGrDeviceGetMode(uint32_t deviceId, uint32_t* mode) {
  CGrDevice* device = GrDeviceFromId(deviceId);
  // A value outside the range means that no mode has been set. The caller's variable is then left
  // as it was.
  if (device->m_mode >= GR_MODES) return false;
  *mode = device->m_mode;
  return true;
}

WinHandleTag* IGrDeviceGetParentWindow(uint32_t deviceId) {
  return GrDeviceFromId(deviceId)->m_parentWindow;
}

const char* IGrDeviceGetTitle(uint32_t deviceId) {
  CGrDevice* device = GrDeviceFromId(deviceId);
  // Only a null title is replaced; an empty string is passed on as it is.
  return device->m_title ? device->m_title : "Untitled";
}

void IGrDeviceSetMetric(uint32_t deviceId, uint32_t mode, uint32_t metric, uint32_t value,
                        bool markPending) {
  CGrDevice* device = GrDeviceFromId(deviceId);
  ASSERTMSG(mode < GR_MODES, "mode < GR_MODES");
  // The mode comes from the caller, unlike in IGrDeviceGetMetric, so a metric can be stored for a
  // mode the device is not in.
  device->StoreMetric(mode, metric, value, markPending);
}

void IGrDeviceSetMode(uint32_t deviceId, uint32_t mode, bool markPending) {
  // Checked before the lookup, so this slot cannot put a device back to having no mode.
  ASSERTMSG(mode < GR_MODES, "mode < GR_MODES");
  GrDeviceFromId(deviceId)->StoreMode(mode, markPending);
}

// As in the other device slots, an id that names no device ends the program in the lookup, so no
// null test follows it.
void IGrDeviceNotifyReset(uint32_t deviceId) { GrDeviceFromId(deviceId)->NotifyReset(); }
