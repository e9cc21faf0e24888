// The driver command stream: the one description of the records that the graphics
// device writes into its three queues and that the device driver (the back end)
// reads in its execute entry. Both sides include this header and read and write
// every field through the offsets below, so a layout lives in one place.
//
// A record is a run of little-endian 32-bit words: the size of the whole record in
// bytes (a multiple of 4), the command type, then the payload. Records are only
// 4-byte aligned, so pointer fields (8 bytes here: the stream never leaves the
// process) are written and read with DdiPutPtr / DdiGetPtr, never through a struct.
#pragma once

#include <cstdint>
#include <cstring>

constexpr uint32_t GR_QUEUES = 3;

// Queues: 0 frees of driver resources, 1 uploads and upload control, 2 device
// state, frames and drawing.
enum : uint32_t {
  GR_QUEUE_RELEASE = 0,
  GR_QUEUE_UPLOAD = 1,
  GR_QUEUE_DRAW = 2,
};

// Command types.
enum : uint32_t {
  DDI_CMD_CLEAR = 0,
  DDI_CMD_CLIP_PLANES = 1,
  DDI_CMD_DESTROY_WINDOW = 2,
  DDI_CMD_COPY_TO_TEXTURE = 3,
  DDI_CMD_SET_CURSOR = 4,
  DDI_CMD_DESTROY = 5,
  DDI_CMD_DISABLE_CAPS = 6,
  DDI_CMD_ADAPTER_VENDOR = 7,
  DDI_CMD_GET_WINDOW = 8,
  DDI_CMD_FOG = 9,
  DDI_CMD_HAZE = 10,
  DDI_CMD_IME = 11,
  DDI_CMD_CREATE = 12,
  DDI_CMD_RESET = 13,
  DDI_CMD_PERF_DISPLAY = 14,
  DDI_CMD_PRESENT = 15,
  DDI_CMD_READ_PIXELS = 16,
  DDI_CMD_SETTINGS = 17,
  DDI_CMD_RENDER_TARGET = 18,
  DDI_CMD_VIEWPORT = 20,
  DDI_CMD_BATCH = 21,
  DDI_CMD_BATCH_COLLAGE = 22,
  DDI_CMD_DRAW_DYNASET = 23,
  DDI_CMD_DRAW_GEOSET = 24,
  DDI_CMD_BATCH_SHADER = 25,
  DDI_CMD_ADAPTER_INFO = 26,
  DDI_CMD_DISPLAY_MODE = 27,
  DDI_CMD_RELEASE_ID = 28,
  DDI_CMD_LIGHT = 29,
  DDI_CMD_PERF_GRAPH = 30,
  DDI_CMD_VALIDATE_MATERIAL = 32,
  DDI_CMD_TEXTURE_USE = 33,
  DDI_CMD_TEXTURE_REGION = 34,
  DDI_CMD_TYPES = 35,
};

// Driver results of the execute entry.
enum : uint32_t {
  DDI_OK = 0,
  DDI_ERR_SETTINGS = 1,       // settings not applied
  DDI_DEVICE_LOST = 2,
  DDI_RESET_PENDING = 3,
  DDI_ERR_NO_DEVICE = 4,      // adapter or window failed
  DDI_ERR_NO_DIRECT3D = 5,
  DDI_ERR_NO_MODE = 6,        // past the last display mode
  DDI_ERR_NOT_POSSIBLE = 7,   // also every answer of the null interface
  DDI_ERR_OUT_OF_VIDMEM = 8,
  DDI_ERR_BAD_COMMAND = 9,    // not a command type, or a failed read-back
};

// Interfaces: one execute entry each.
enum : uint32_t {
  GR_INTERFACE_DIRECT3D9 = 1,
  GR_INTERFACE_NULL = 2,
};

// execute(device id, byte count, records) -> result. Direct commands (13, 26,
// 27) come as a one-record buffer; 26 and 27 with device id 0.
using DdiExecuteProc = uint32_t (*)(uint32_t deviceId, uint32_t bytes, const void* buffer);

// The copy routine of command 16, which the driver calls back with the back
// buffer (source null when it has none to read): (destination bits, destination
// format, destination width, height, source bits or null, source format, source
// width, height, source pitch in bytes).
using GrCopyPixelsProc = void (*)(void* destBits, uint32_t destFormat, uint32_t destWidth,
                                  uint32_t destHeight, const void* sourceBits,
                                  uint32_t sourceFormat, uint32_t sourceWidth,
                                  uint32_t sourceHeight, uint32_t sourcePitch);

// The execute entry of an interface (1 or 2; another id is fatal). Until a back
// end registers one, interface 1 answers DDI_ERR_NO_DIRECT3D and interface 2
// DDI_ERR_NOT_POSSIBLE to every buffer.
DdiExecuteProc DdiGetExecute(uint32_t interfaceId);
// Installs an execute entry (null: back to the default answer); returns the one
// it replaces. Called by the back end's registration at start-up, and by tests.
DdiExecuteProc DdiSetExecute(uint32_t interfaceId, DdiExecuteProc proc);

// Field access. Offsets are from the start of the record.
constexpr uint32_t DDI_OFS_SIZE = 0;
constexpr uint32_t DDI_OFS_TYPE = 4;
constexpr uint32_t DDI_HEADER_BYTES = 8;

inline void DdiPut32(void* record, uint32_t offset, uint32_t value) {
  memcpy(static_cast<uint8_t*>(record) + offset, &value, 4);
}
inline void DdiPutF32(void* record, uint32_t offset, float value) {
  memcpy(static_cast<uint8_t*>(record) + offset, &value, 4);
}
inline void DdiPutPtr(void* record, uint32_t offset, const void* value) {
  memcpy(static_cast<uint8_t*>(record) + offset, &value, sizeof(value));
}
inline uint32_t DdiGet32(const void* record, uint32_t offset) {
  uint32_t value;
  memcpy(&value, static_cast<const uint8_t*>(record) + offset, 4);
  return value;
}
inline float DdiGetF32(const void* record, uint32_t offset) {
  float value;
  memcpy(&value, static_cast<const uint8_t*>(record) + offset, 4);
  return value;
}
template <typename T = void>
inline T* DdiGetPtr(const void* record, uint32_t offset) {
  void* value;
  memcpy(&value, static_cast<const uint8_t*>(record) + offset, sizeof(value));
  return static_cast<T*>(value);
}

constexpr uint32_t DDI_PTR_BYTES = sizeof(void*);
static_assert(DDI_PTR_BYTES == 8, "the record layouts below are those of a 64-bit process");

// Record layouts: the payload offsets and the total size of each command.
namespace DdiClear {  // 0
constexpr uint32_t FLAGS = 8, COLOR = 12, SIZE = 16;
}
namespace DdiClipPlanes {  // 1: followed by count x four floats
constexpr uint32_t IN_FRAME = 8, COUNT = 12, PLANES = 16;
constexpr uint32_t Size(uint32_t count) { return PLANES + count * 16; }
}  // namespace DdiClipPlanes
namespace DdiDestroyWindow {  // 2
constexpr uint32_t SIZE = 8;
}
namespace DdiCopyToTexture {  // 3
constexpr uint32_t TEXTURE = 8, SIZE = 12;
}
namespace DdiSetCursor {  // 4
constexpr uint32_t TEXTURE = 8, HOT_X = 12, HOT_Y = 16, SIZE = 20;
}
namespace DdiDestroy {  // 5
constexpr uint32_t SIZE = 8;
}
namespace DdiDisableCaps {  // 6
constexpr uint32_t MASK = 8, SIZE = 12;
}
namespace DdiAdapterVendor {  // 7
constexpr uint32_t RESULT = 8, CAPACITY = 16, BUFFER = 20, SIZE = 28;
}
namespace DdiGetWindow {  // 8: the window handle (HWindow) is written through RESULT
constexpr uint32_t RESULT = 8, SIZE = 16;
}
namespace DdiFog {  // 9
constexpr uint32_t COLOR = 8, START = 12, END = 16, IN_FRAME = 20, SIZE = 24;
}
namespace DdiHaze {  // 10
constexpr uint32_t START = 8, END = 12, IN_FRAME = 16, SIZE = 20;
}
namespace DdiIme {  // 11
constexpr uint32_t COMMAND = 8, ARG1 = 12, ARG2 = 16, SIZE = 20;
}
namespace DdiCreate {  // 12: TABLE points at the IGrCallbackTable
constexpr uint32_t ADAPTER = 8, TABLE = 12, SIZE = 20;
}
namespace DdiReset {  // 13
constexpr uint32_t SIZE = 8;
}
namespace DdiPerfDisplay {  // 14
constexpr uint32_t SHOW = 8, SIZE = 12;
}
namespace DdiPresent {  // 15
constexpr uint32_t RESET_NOTICE = 8, SIZE = 12;
}
namespace DdiReadPixels {  // 16: ROUTINE is a GrCopyPixelsProc
constexpr uint32_t ROUTINE = 8, FORMAT = 16, WIDTH = 20, HEIGHT = 24, BITS = 28, SIZE = 36;
}
namespace DdiSettings {  // 17
constexpr uint32_t BITS = 8, SIZE = 12;
}
namespace DdiRenderTarget {  // 18
constexpr uint32_t TEXTURE = 8, USE_DEPTH = 12, SIZE = 16;
}
namespace DdiViewport {  // 20
constexpr uint32_t X0 = 8, Y0 = 12, X1 = 16, Y1 = 20, IN_FRAME = 24, SIZE = 28;
}
namespace DdiBatch {  // 21: BYTES is the size of the whole batch with its sub-records
constexpr uint32_t AMBIENT = 8, BYTES = 12, SIZE = 16;
}
namespace DdiBatchCollage {  // 22
constexpr uint32_t COLLAGE = 8, NEAREST = 12, SIZE = 16;
}
namespace DdiDraw {  // 23 and 24
constexpr uint32_t MODEL = 8, SUBMODEL = 12, GEOMETRY = 16, SNAPSHOT = 20, DRAW_FLAGS = 24,
                   COLOR = 28, DRAW_GROUP = 32, LIGHT_MASK = 36, CONSTANTS = 40,
                   CONSTANT_COUNT = 48, SIZE = 52;
}
namespace DdiBatchShader {  // 25
constexpr uint32_t SHADER = 8, SHADER_FLAGS = 12, SIZE = 16;
}
namespace DdiAdapterInfo {  // 26: TEXT, FLAGS and VALUE are pointers, each may be null
constexpr uint32_t ADAPTER = 8, CAPACITY = 12, TEXT = 16, FLAGS = 24, VALUE = 32, SIZE = 40;
}
namespace DdiDisplayMode {  // 27: four u32 pointers
constexpr uint32_t ADAPTER = 8, MODE = 12, WIDTH = 16, HEIGHT = 24, COLOR_BITS = 32,
                   REFRESH = 40, SIZE = 48;
}
namespace DdiReleaseId {  // 28
constexpr uint32_t TYPE = 8, ID = 12, SIZE = 16;
}
namespace DdiLight {  // 29
constexpr uint32_t SLOT = 8, LIGHT_TYPE = 12, COLOR = 16, COLOR2 = 28, VECTOR = 40, NEAR = 52,
                   FAR = 56, SIZE = 60;
}
namespace DdiPerfGraph {  // 30: VALUES points at the graph's series-count floats
constexpr uint32_t GRAPH = 8, VALUES = 12, SIZE = 20;
}
namespace DdiValidateMaterial {  // 32
constexpr uint32_t SHADER = 8, SIZE = 12;
}
namespace DdiTextureUse {  // 33: followed by COUNT words
constexpr uint32_t COUNT = 8, WORDS = 12;
constexpr uint32_t Size(uint32_t words) { return WORDS + words * 4; }
}  // namespace DdiTextureUse
namespace DdiTextureRegion {  // 34
constexpr uint32_t TEXTURE = 8, RECT = 12, SIZE = 28;
}
