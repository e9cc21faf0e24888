// The graphics device: the engine's one handle through which everything is drawn.
// No call draws: every operation writes command records into the device's queues
// (grddi.h), and a flush hands them to the driver's execute entry. A null device
// handle in any operation means the current device.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"

struct HandleRec;
using HGrDevice = HandleRec*;
using HGrTexture = HandleRec*;
using HGrModel = HandleRec*;
struct WinHandleTag;

constexpr uint32_t GR_DEVICE_TAG = MakeTag("grdv");

// Modes.
enum : uint32_t {
  GR_MODE_FULLSCREEN = 0,
  GR_MODE_HIDDEN = 1,
  GR_MODE_WINDOWED = 2,
  GR_MODES = 3,  // also "no mode chosen yet"
};

// Metrics, one set per mode.
enum : uint32_t {
  GR_METRIC_COLOR_BITS = 0,
  GR_METRIC_DIALOG_MODE = 2,
  GR_METRIC_FRAME_RATE = 3,
  GR_METRIC_GAMMA = 4,
  GR_METRIC_MULTISAMPLE = 5,
  GR_METRIC_WINDOW_X = 6,
  GR_METRIC_WINDOW_Y = 7,
  GR_METRIC_REFRESH_RATE = 8,
  GR_METRIC_SHADER_LEVEL = 9,
  GR_METRIC_BACKBUFFER_CX = 10,
  GR_METRIC_BACKBUFFER_CY = 11,
  GR_METRIC_ANISOTROPY = 12,
  GR_METRIC_TEXTURE_REDUCE = 13,
  GR_METRIC_VSYNC = 15,
  GR_METRIC_BORDERLESS = 16,
  GR_METRIC_PCI_DEVICE = 17,
  GR_METRIC_PCI_VENDOR = 18,
  GR_METRIC_CAPS = 19,
  GR_METRIC_FAMILY_A = 20,
  GR_METRIC_FAMILY_B = 21,
  GR_METRIC_DISPLAY_REFRESH = 22,
  GR_METRIC_TEXTURE_MAX_CX = 23,
  GR_METRIC_TEXTURE_MAX_CY = 24,
  GR_METRIC_VIDEO_MEMORY = 25,
  GR_METRICS = 26,
};

// Pending-settings bits besides the metrics' own.
enum : uint32_t {
  GR_PENDING_CLIP_PLANES = 0x2,
  GR_PENDING_FOG = 0x40,
  GR_PENDING_TITLE = 0x10000,
  GR_PENDING_VIEWPORT = 0x40000,
  GR_PENDING_ALL = 0xFFF7FFFF,  // a mode switch: every bit but 0x80000
};

constexpr uint32_t GR_DEBUGS = 6;

// Clear flags.
enum : uint32_t {
  GR_CLEAR_COLOR = 1,
  GR_CLEAR_DEPTH = 2,
  GR_CLEAR_STENCIL = 4,
};

// The interface chosen once per process (1 Direct3D 9, 2 null).
uint32_t GrDeviceSelectInterface();
// Interface 0 chooses through GrDeviceSelectInterface. Null when the driver
// refuses to create the device.
HGrDevice GrDeviceCreate(uint32_t interfaceId, uint32_t adapter, HGrDevice copyFrom);
// Drops the handle; the device is destroyed with its last handle.
void GrDeviceRelease(HGrDevice device);

bool GrDeviceGetAdapterInfo(uint32_t interfaceId, uint32_t adapter, uint32_t textChars,
                            wchar* text, uint32_t* flags, uint32_t* value);
bool GrDeviceEnumDisplayMode(uint32_t interfaceId, uint32_t adapter, uint32_t mode,
                             uint32_t* width, uint32_t* height, uint32_t* colorBits,
                             uint32_t* refreshRate);

void GrDeviceSetCurrent(HGrDevice device);
// Whether a current device exists.
bool GrDeviceExists();
// The current device's id, or DDI_INVALID_ID.
uint32_t GrDeviceGetCurrentId();
// The number of live devices.
uint32_t IGrDeviceGetCount();

uint32_t GrDeviceGetInterface(HGrDevice device);
void GrDeviceSetMode(HGrDevice device, uint32_t mode);
uint32_t GrDeviceGetMode(HGrDevice device);
void GrDeviceSetModeMetric(HGrDevice device, uint32_t mode, uint32_t metric, uint32_t value);
uint32_t GrDeviceGetModeMetric(HGrDevice device, uint32_t mode, uint32_t metric);
uint32_t GrDeviceGetMetric(HGrDevice device, uint32_t metric);

bool GrDeviceValidate(HGrDevice device);
// Lets the driver build the material's state now: command 32 with its shader
// id, flushed. False for a material that does not resolve for drawing.
bool GrDeviceValidateMaterial(HGrDevice device, HandleRec* material);
void GrDeviceClear(HGrDevice device, uint32_t flags, const uint32_t* color);
// Four floats x0, y0, x1, y1 as fractions of the target.
void GrDeviceSetViewport(HGrDevice device, const float* viewport);
// count x four floats (a, b, c, d).
void GrDeviceSetClipPlanes(HGrDevice device, uint32_t count, const float* planes);
void GrDeviceSetRenderTarget(HGrDevice device, HGrTexture texture, bool useDepthBuffer);
// The hardware cursor (a 32 x 32 cursor texture, or null) and its hot spot
// (x, y; null: 0, 0); goes out with the next flush.
void GrDeviceSetCursor(HGrDevice device, HGrTexture texture, const int32_t* hotSpot);
// Copies the back buffer into the texture; the flush's result.
bool GrDeviceCopyToTexture(HGrDevice device, HGrTexture texture);
// Has the driver upload the textures now.
void GrDevicePreloadTextures(HGrDevice device, uint32_t count, const HGrTexture* textures);

bool GrDeviceFlush(HGrDevice device);
void GrDeviceEndFrame(HGrDevice device);
uint32_t GrDeviceReset(HGrDevice device);
uint32_t GrDeviceGetResetCount(HGrDevice device);

void GrDevicePushFog(HGrDevice device);
void GrDevicePopFog(HGrDevice device);
void GrDeviceSetFog(HGrDevice device, const uint32_t* color, float start, float end);
void GrDeviceSetHaze(HGrDevice device, float start, float end);

void GrDeviceSetTitle(HGrDevice device, const wchar* title);
// The device window (a platform window handle), null while the driver has none.
WinHandleTag* GrDeviceGetWindow(HGrDevice device);
bool GrDeviceImeCommand(HGrDevice device, uint32_t command, uint32_t arg1, uint32_t arg2);

// Reads the back buffer into width x height pixels of the format. True only when
// the flush succeeded and the driver delivered the pixels; otherwise the buffer
// is zero-filled and the result is false.
bool GrDeviceReadPixels(HGrDevice device, uint32_t format, const uint32_t* dims, void* bits);

void GrDeviceSetDebugMode(HGrDevice device, uint32_t mode);
uint32_t GrDeviceGetDebugMode(HGrDevice device);
void GrDeviceDisableCaps(HGrDevice device, uint32_t mask);
void GrDeviceSetConstant(HGrDevice device, uint32_t constantId, const float* values);

// The one drawing call: gathers the models' render items into the sort groups,
// sorts each group by its rule and writes the result into the draw queue as draw
// batches, run at the next flush. Flags: GR_RENDER_KEEP_DEPTHS (bit 0) keeps the
// nearest depths of the previous call; GR_RENDER_LAST_ORDER (bit 1) draws only
// sort order 16, which a call without it leaves out (grrender.h).
void GrDeviceRenderModels(HGrDevice device, uint32_t count, const HGrModel* models,
                          uint32_t flags);

// For modules that hold only a device id: room for a record of `bytes` bytes on
// the queue, size word written (redirected while that queue executes).
void* GrDeviceQueueCommandById(uint32_t deviceId, uint32_t queue, uint32_t bytes);
// Metric 9 of the current mode when valid, else 3.
uint32_t GrDeviceGetShaderLevelById(uint32_t deviceId);

// Tests only: forget the cached interface choice.
void GrDeviceResetInterfaceForTest();
