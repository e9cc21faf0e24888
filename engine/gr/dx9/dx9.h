// The Direct3D 9 back end: the device contexts, the adapter list and the
// services the command handlers share. Private to engine/gr/dx9.
#pragma once

#include <cstdint>
#include <vector>

#include "base/rtl/types.h"
#include "engine/gr/dx9/dx9draw.h"
#include "engine/gr/grddi.h"
#include "platform/d3d9/d3d9.h"
#include "platform/window/window.h"

struct IGrCallbackTable;
class IDirect3D9;
class IDirect3DDevice9;

class IDirect3DVertexShader9;
class IDirect3DPixelShader9;
class IDirect3DVertexDeclaration9;

namespace IDx9 {
class CShader;
class CShaderCache;
struct DxFvfCache;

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
// The mirror of the device's tracked states (dx9state.cpp): render states
// 0..63, and texture stage and sampler states 0..31 of stages and samplers
// 0..6. A set mask bit means the device holds the stored value, a clear one
// that it holds the state's default. With the constant registers the device
// was last sent.
struct DxStateMirror {
  uint32_t rsMask[2] = {};
  uint32_t rs[64] = {};
  uint32_t tssMask[7] = {};
  uint32_t tss[7][32] = {};
  uint32_t sampMask[7] = {};
  uint32_t samp[7][32] = {};
  float vsConstants[53][4] = {};
  float psConstants[9][4] = {};
};

// A light slot of command 29: colours as floats {r, g, b, 0}, the direction
// or position as raw bits, the range capped at 1e19.
struct DxLightSlot {
  uint32_t type = 0;  // 0 directional, 1 omni
  uint32_t vector[3] = {};
  float diffuse[4] = {}, ambient[4] = {};
  float inverseRange = 0, range = 0;
};

struct DxContext {
  uint32_t deviceId = 0;
  const IGrCallbackTable* callbacks = nullptr;
  DxAdapterDevice adapter{};
  bool hasAdapter = false;
  IDirect3DDevice9* device = nullptr;
  bool devLost = false, devResetRequested = false, inScene = false, hasStencil = false;
  bool depthDisabled = false;
  bool drawInBatch = false;  // a draw batch runs (its buffers must stay)
  uint32_t frameCounter = 0;
  uint32_t devMode = 1;  // 0 full screen, 1 hidden, 2 windowed
  float fogColor[4] = {}, fogParams[4] = {}, hazeParams[4] = {};
  uint32_t fogColorWord = 0;
  bool fogOn = false, hazeOn = false;
  // The per-draw named constants of the item being drawn (dx9draw.h).
  float drawConstants[DX_DRAW_CONSTANTS][4] = {};
  std::vector<float> clipPlaneArray;
  float viewport[4] = {0, 0, 1, 1};
  uint32_t frustumId = 0xFFFFFFFFu, cursorTextureId = 0xFFFFFFFFu, devRenderTarget = 0xFFFFFFFFu;
  DxLightSlot lights[32];
  uint32_t clipPlanes = 0;     // planes last applied
  uint32_t ambientColor = 0;   // the ambient colour last set (D3DRS_AMBIENT)
  uint32_t cursorHotX = 0, cursorHotY = 0;
  HWindow window = nullptr;  // the device window (devWindow)
  bool acquired = false;     // holds a use of the Direct3D binding

  // The device window (dx9window.cpp).
  uint32_t devMonitor = 0;  // the display index + 1, 0 for none
  WinRect windowRect{};     // the client rectangle of the current mode
  WinRect windowBorders{};  // frame widths {left, top, right, bottom}
  uint32_t deferredSettings = 0;
  bool hwCursor = false;
  bool bordersMeasuredShown = false;  // measured again after the first show

  // The device life cycle (dx9device.cpp).
  D3DDISPLAYMODE desktopMode{}, displayMode{};
  WinRect workArea{};
  D3DSURFACE_DESC backBufferDesc{};
  uint32_t depthFormat = 0;
  bool softwareVertexProcessing = false;
  uint32_t multiSampleType = 0, multiSampleQuality = 0;
  uint32_t frameTimeMs = 0;
  uint64_t nextPresentNs = 0;  // the frame limiter's deadline (monotonic), 0: none yet
  uint32_t resourceBytes = 0;
  uint32_t videoMemoryAtReset = 0;
  uint32_t shaderLevel = 3;
  bool shaderFeatureSwitch = false;
  uint32_t boneMatrixCount = 0;

  // The state mirror (dx9state.cpp) and the shaders by material id (dx9shader.cpp).
  DxStateMirror mirror;
  std::vector<CShader*> shaderArray;
  bool pixelShaderSet = false;  // a pixel program is set on the device
  IDirect3DPixelShader9* psCurrent = nullptr;  // the binary shaders' pixel shader set last
  // The vertex shader cache (dx9shadercache.cpp), the vertex shader and
  // format last set by a draw pass (cleared by the state reset), and the
  // vertex declarations by FVF code (dx9fvf.cpp).
  CShaderCache* shaderCache = nullptr;
  IDirect3DVertexShader9* vsCurrent = nullptr;
  uint32_t vsFvf = 0;  // 0: none set
  uint32_t vsCacheDestroyed = 0;  // the cache's destroyed count when vsCurrent was set
  DxFvfCache* fvfCache = nullptr;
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
// Sets the device's vertex format: SetFVF for plain codes, else the cached
// declaration of the code (built on first use). False, with nothing set, when
// the device refuses the declaration.
bool IDxFvfSet(IDx9::DxContext* c, uint32_t fvf);
// Releases every cached declaration (device reset and destruction).
void IDxFvfReleaseAll(IDx9::DxContext* c);

// --- hooks that later parts of the back end fill (each does nothing until then)
struct IDxHooks {
  // Draw batches: the clip planes (untransformed) and the draw state template.
  // The clip planes answer 0, or 7 when the device refused one.
  uint32_t (*applyClipPlanes)(IDx9::DxContext*) = nullptr;
  void (*drawStateReset)(IDx9::DxContext*) = nullptr;
  // Draw state and performance overlay freed with the context (before the
  // textures and the device go).
  void (*drawDestroy)(IDx9::DxContext*) = nullptr;
  void (*overlayDestroy)(IDx9::DxContext*) = nullptr;
  // Render targets: the viewport re-applied after a create, reset or mode switch;
  // the held back buffer, depth and read-back surfaces released before a reset.
  void (*reapplyViewport)(IDx9::DxContext*) = nullptr;
  void (*releaseHeldSurfaces)(IDx9::DxContext*) = nullptr;
  // Render targets at present: the bytes of the render-target depth surface
  // for the estimate; the held back buffer and depth surface are let go.
  uint64_t (*targetEndFrame)(IDx9::DxContext*) = nullptr;
  // Shaders: all freed; all states reset.
  void (*shaderFreeAll)(IDx9::DxContext*) = nullptr;
  void (*shaderResetStates)(IDx9::DxContext*) = nullptr;
  // Textures: all released (destroy); default-pool objects released before a
  // create or reset (with the render-target depth surface) and made again
  // after it; the mip levels left out of uploads (metric 13); the frame's
  // housekeeping with the video memory estimate.
  void (*textureReleaseAll)(IDx9::DxContext*) = nullptr;
  void (*textureReleaseDefault)(IDx9::DxContext*) = nullptr;
  void (*textureRecreateDefault)(IDx9::DxContext*) = nullptr;
  void (*textureSetReduce)(IDx9::DxContext*, uint32_t levels) = nullptr;
  void (*textureEndFrame)(IDx9::DxContext*, uint32_t estimate) = nullptr;
  // Buffers and the vertex declaration cache: all destroyed; the frame's housekeeping.
  void (*bufferDestroyAll)(IDx9::DxContext*) = nullptr;
  void (*bufferEndFrame)(IDx9::DxContext*) = nullptr;
  void (*declarationsFree)(IDx9::DxContext*) = nullptr;
  // The performance overlay: drawn at present; Tab and Alt characters.
  void (*overlayPresent)(IDx9::DxContext*) = nullptr;
  void (*overlayChar)(IDx9::DxContext*, uint32_t message, uint32_t character) = nullptr;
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
  // 28 kind 7: the shader of a material id freed (before releaseId is asked).
  void (*shaderRelease)(IDx9::DxContext*, uint32_t id) = nullptr;
};
IDxHooks& IDxGetHooks();

// Logged once when command 9 turns fog off because its start equals its end.
constexpr const char* DX_FOG_EMPTY_RANGE = "Dx9: fog whose start equals its end is off";

// --- the state mirror (dx9state.cpp)
constexpr uint32_t kDxNoDefault = 0xFFFFFFFFu;  // NODEF
constexpr uint32_t kDxRenderStates = 64, kDxStageStates = 32, kDxSamplerStates = 32,
                   kDxMirrorStages = 7;
// Defaults of the tracked states (kDxNoDefault for none); the stage look-up
// answers the stage number for TEXCOORDINDEX on stages other than 0.
uint32_t IDxRenderStateDefault(uint32_t state);
uint32_t IDxSamplerStateDefault(uint32_t state);
uint32_t IDxStageStateDefault(uint32_t stage, uint32_t state);
// State blocks: masks then one value per set bit, lowest bit first.
void IDxShaderApplyRenderStates(IDx9::DxContext* c, uint32_t words, const uint32_t* block);
void IDxShaderApplySamplerStates(IDx9::DxContext* c, uint32_t sampler, uint32_t words,
                                 const uint32_t* block);
void IDxShaderApplyStageStates(IDx9::DxContext* c, uint32_t stage, uint32_t words,
                               const uint32_t* block);
// One render state through the mirror.
void IDxShaderSetRenderState(IDx9::DxContext* c, uint32_t state, uint32_t value);
// After the device is created or reset: every default written, the mirror
// cleared, the constant registers sent again.
void IDxShaderResetStates(IDx9::DxContext* c);
// The fixed states of the performance overlay.
void IDxShaderSetOverlayStates(IDx9::DxContext* c);
// The built-in constant id of a name (0..53), 54 for any other name.
uint32_t IDxShaderGetConstantId(const char* name);
// Fills the shader hooks of IDxGetHooks.
void IDxShaderInstallHooks(IDxHooks& hooks);

// --- light slots (dx9draw.cpp): command 29
void IDxLightStore(IDx9::DxContext* c, const void* record);

// --- shared module state (dx9exec.cpp)
// Set while a context is updated, reset, re-created or destroyed.
bool& IDxUpdating();
// Contexts whose mode is not hidden.
int32_t& IDxShownCount();

// --- the device window (dx9window.cpp)
// Creates the hidden device window at the work area (command 12).
bool IDxWindowCreate(IDx9::DxContext* c);
// Destroys it (commands 2 and 5); its WM_DESTROY clears context->window.
void IDxWindowDestroy(IDx9::DxContext* c);
intptr_t IDxWindowProc(HWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam);
void IDxWindowComputeRect(IDx9::DxContext* c, uint32_t bits);
void IDxWindowMove(IDx9::DxContext* c);
void IDxWindowMeasureBorders(IDx9::DxContext* c);
// The hardware cursor from cursorTextureId (command 4 and the settings update).
void IDxCursorRebuild(IDx9::DxContext* c);
void IDxCursorRelease(IDx9::DxContext* c);

// --- the device life cycle (dx9device.cpp)
// Applies pending settings bits; false when creating or resetting failed.
bool IDxSettingsUpdate(IDx9::DxContext* c, uint32_t bits);
bool IDxCreateOrReset(IDx9::DxContext* c);
void IDxDesktopRefresh(IDx9::DxContext* c);
void IDxGammaRebuild(IDx9::DxContext* c);
uint32_t IDxPresent(IDx9::DxContext* c, const void* record);  // 15
// Engine metrics of the context's current mode and of a mode.
bool IDxGetMetric(IDx9::DxContext* c, uint32_t metric, uint32_t* value);
void IDxSetMetric(IDx9::DxContext* c, uint32_t mode, uint32_t metric, uint32_t value, bool pending);
// Tests: the frame limiter's clock (monotonic nanoseconds) and sleep (until a
// time of that clock); null: the real ones. The crash-report section writer.
void IDxSetFrameClockForTest(uint64_t (*now)(), void (*sleepUntil)(uint64_t));
void IDxSetSectionWriterForTest(void (*write)(const char* title, const char* text));
// Tests: whether "DirectX Device Info" was written in this process.
void IDxResetDeviceInfoForTest();
// Tests: the context of a device id (null when none).
IDx9::DxContext* IDxContextForTest(uint32_t deviceId);
bool IDxRegistered();
