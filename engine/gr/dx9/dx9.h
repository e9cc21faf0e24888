// The Direct3D 9 back end: the device contexts, the adapter list and the
// services the command handlers share. Private to engine/gr/dx9.
#pragma once

#include <cstdint>
#include <vector>

#include "base/rtl/types.h"
#include "engine/gr/grddi.h"

struct IGrCallbackTable;
class IDirect3D9;
class IDirect3DDevice9;

namespace IDx9 {

// The condensed hardware device of one adapter (33 words).
struct DxAdapterDevice {
  uint32_t ordinal, compatFlags, deviceType, caps, pciDeviceId, vendorId, clipPlanes;
  uint32_t vsConstants, vsConstantsMax128, nonMaskable;
  uint32_t msQuality[5];  // word 10: the quality table by multisampling level 0..4
  uint32_t family1, family2, psVersion, stages;
  wchar vendorName[32];  // words 15..30: at most 32 characters of text
  uint32_t vsVersion, videoMemory;
};

// One device context per engine graphics device.
struct DxContext {
  uint32_t deviceId = 0;
  const IGrCallbackTable* callbacks = nullptr;
  DxAdapterDevice adapter{};
  bool hasAdapter = false;
  IDirect3DDevice9* device = nullptr;
  bool devLost = false, devResetRequested = false, inScene = false, hasStencil = false;
  bool depthDisabled = false;
  uint32_t frameCounter = 0;
  uint32_t devMode = 1;  // 0 full screen, 1 hidden, 2 windowed
  bool hasWindow = false;
  float fogColor[4] = {}, fogParams[4] = {}, hazeParams[4] = {};
  uint32_t fogColorWord = 0;
  bool fogOn = false, hazeOn = false;
  std::vector<float> clipPlaneArray;
  float viewport[4] = {0, 0, 1, 1};
  uint32_t frustumId = 0xFFFFFFFFu, cursorTextureId = 0xFFFFFFFFu, devRenderTarget = 0xFFFFFFFFu;
  uint32_t lights[32][13] = {};
  uint32_t cursorHotX = 0, cursorHotY = 0;
  void* window = nullptr;  // the device window (the window layer's HWindow)
  bool acquired = false;   // holds a use of the Direct3D binding
};

}  // namespace IDx9

// --- execution (dx9exec.cpp)
uint32_t DdiExecute(uint32_t deviceId, uint32_t bytes, const void* buffer);
uint32_t DdiExecuteCommand(uint32_t deviceId, IDx9::DxContext* context, const void* record,
                           uint32_t* consumed);
// The null interface: every command answers DDI_ERR_NOT_POSSIBLE.
uint32_t DdiNullExecute(uint32_t deviceId, uint32_t bytes, const void* buffer);
// Entries of the context table (empty ones included) and the bound thread.
uint32_t IDxContextTableSize();
uint32_t IDxBoundThread();

// --- binding (dx9bind.cpp)
// 1 when Direct3D 9 is available; raises the users count either way.
uint32_t IDxD3DAcquire();
// Lowers the users count; at 0 frees the adapter list and the Direct3D object.
void IDxD3DRelease();
// The bound object, loading it on demand (commands 8, 17, 26 and 27 use it
// without holding a use); null when unavailable.
IDirect3D9* IDxD3DGet();
// Unbinds when no device context holds a use (process exit, tests).
void IDxD3DFreeIfUnused();
uint32_t IDxD3DUsers();
[[noreturn]] void IDxReportFailureAt(int32_t result, const char* file, int line);
#define IDxReportFailure(result) IDxReportFailureAt((result), __FILE__, __LINE__)
// Tests: binds this Direct3D object instead of creating one (null: back to normal).
void IDxD3DSetForTest(IDirect3D9* d3d);

// --- adapters (dx9adapter.cpp)
void IDxAdapterEnumerate(IDirect3D9* d3d);
bool IDxAdapterGet(uint32_t index, IDx9::DxAdapterDevice* out);
uint32_t IDxAdapterCount();
void IDxAdapterFree();
uint32_t IDxCmdAdapterInfo(const void* record);  // 26
uint32_t IDxCmdDisplayMode(const void* record);  // 27

// --- compatibility (dx9compat.cpp)
struct DxVendorClassRow {
  uint32_t vendorId, deviceLow, deviceHigh, vendorClass, family;
};
struct DxCompatRule {
  uint32_t vendorClass, family, systemClass;
  uint64_t lowestVersion, versionBound;
  uint32_t flags;
};
struct DxFamilyRow {
  uint32_t family, value1, value2;
};
struct DxCompatTables {
  std::vector<DxVendorClassRow> vendorClasses;
  std::vector<DxCompatRule> rules;
  std::vector<DxFamilyRow> families;
};
// Fills compatFlags, the family values and the vendor name of a record whose
// ordinal and device type are set.
void IDxCompatCompute(IDirect3D9* d3d, IDx9::DxAdapterDevice* adapter);
// Tests: synthetic tables (null: the built-in ones).
void IDxCompatSetTablesForTest(const DxCompatTables* tables);

// --- vertex formats (dx9fvf.cpp)
uint32_t IDxFvfFromGrFvf(uint32_t grFvf);
struct DxVertexElement {
  uint16_t stream, offset;
  uint8_t type, method, usage, usageIndex;
};
// The declaration of an FVF code with the engine's extension bits.
std::vector<DxVertexElement> IDxFvfBuildDeclaration(uint32_t fvf, uint32_t caps);

// --- hooks that later parts of the back end fill (each does nothing until then)
struct IDxHooks {
  // The device window and device (create), the settings update with pending bits
  // (restore after loss and command 17), present, cursor and window teardown.
  uint32_t (*createDevice)(IDx9::DxContext*) = nullptr;
  bool (*restore)(IDx9::DxContext*, uint32_t bits) = nullptr;
  uint32_t (*settings)(IDx9::DxContext*, uint32_t bits) = nullptr;
  uint32_t (*present)(IDx9::DxContext*, const void*) = nullptr;
  void (*rebuildCursor)(IDx9::DxContext*) = nullptr;
  void (*destroyWindow)(IDx9::DxContext*) = nullptr;
  void (*applyClipPlanes)(IDx9::DxContext*) = nullptr;
  void (*shaderFreeAll)(IDx9::DxContext*) = nullptr;
  void (*shaderResetStates)(IDx9::DxContext*) = nullptr;
  void (*textureReleaseAll)(IDx9::DxContext*) = nullptr;
  void (*bufferDestroyAll)(IDx9::DxContext*) = nullptr;
  // Command handlers of later parts: (context, record) -> result.
  uint32_t (*copyToTexture)(IDx9::DxContext*, const void*) = nullptr;       // 3
  uint32_t (*readPixels)(IDx9::DxContext*, const void*) = nullptr;          // 16
  uint32_t (*renderTarget)(IDx9::DxContext*, const void*) = nullptr;        // 18
  uint32_t (*viewport)(IDx9::DxContext*, const void*) = nullptr;            // 20
  uint32_t (*textureUse)(IDx9::DxContext*, const void*) = nullptr;          // 33
  uint32_t (*textureRegion)(IDx9::DxContext*, const void*) = nullptr;       // 34
  uint32_t (*validateMaterial)(IDx9::DxContext*, const void*) = nullptr;    // 32
  uint32_t (*batch)(IDx9::DxContext*, const void*) = nullptr;               // 21
  uint32_t (*perfDisplay)(IDx9::DxContext*, const void*) = nullptr;         // 14
  uint32_t (*perfGraph)(IDx9::DxContext*, const void*) = nullptr;           // 30
  // 28: kinds 4 and 10 (textures), 6 (batches), 7 (shaders).
  uint32_t (*releaseId)(IDx9::DxContext*, uint32_t type, uint32_t id) = nullptr;
};
IDxHooks& IDxGetHooks();
// Tests: the context of a device id (null when none).
IDx9::DxContext* IDxContextForTest(uint32_t deviceId);
bool IDxRegistered();
