// The driver callback table: the 44 engine functions through which the device
// driver reads and updates engine objects by driver id. Its address travels in
// command 12; the slots are typed, in slot order, followed by a null entry.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"

// Fixes the layout through which a driver calls back into the engine. Objects are named by 32-bit
// ids, and lists are handed back as a count and a pointer through out parameters. The driver finds
// a function by its position, so member order and signatures are a binary contract that both sides
// must be built against. One constant table fills the layout; the functions for the device slots
// are declared here and the others come from their own subsystems' headers.
struct GrMatrix;
struct WinHandleTag;

// Holds nothing but pointers, so slot n lies at n * sizeof(void*). A change of order, or of a
// signature, has to be made on the driver's side too.
struct IGrCallbackTable {
  // The caller supplies two variables, not storage: ids is pointed at a list that it may read but
  // not write.
  void (*collageGetIds)(uint32_t collageId, uint32_t* count, const uint32_t** ids);  // 0
  void (*nop)();                                                                     // 1
  // count is in records of several floats each; records becomes null when there are none.
  void (*deviceGetConstants)(uint32_t deviceId, uint32_t* count, const float** records);  // 2
  // Answers for the device's current mode and is a fatal assertion before one is set; ask slot 4
  // first.
  bool (*deviceGetMetric)(uint32_t deviceId, uint32_t metric, uint32_t* value);          // 3
  // False until a mode has been set, with mode left untouched.
  bool (*deviceGetMode)(uint32_t deviceId, uint32_t* mode);                              // 4
  WinHandleTag* (*deviceGetParentWindow)(uint32_t deviceId);                             // 5
  // Never null: a device without a title answers with a fixed text.
  const char* (*deviceGetTitle)(uint32_t deviceId);                                      // 6
  // Takes the mode explicitly, so it can store for a mode other than the one slot 3 reads from.
  // The flag decides whether the change is marked as pending on the device.
  void (*deviceSetMetric)(uint32_t deviceId, uint32_t mode, uint32_t metric, uint32_t value,
                          bool markPending);                                             // 7
  // Storing the mode the device already has changes nothing, whatever the flag says.
  void (*deviceSetMode)(uint32_t deviceId, uint32_t mode, bool markPending);             // 8
  void (*deviceNotifyReset)(uint32_t deviceId);                                          // 9
  uint32_t (*dynasetGetVertexFormat)(uint32_t dynasetId);                                // 10
  uint32_t (*dynasetGetIndexCount)(uint32_t dynasetId);                                  // 11
  uint32_t (*dynasetGetVertexCount)(uint32_t dynasetId);                                 // 12
  // vertices and indices are the caller's buffers, to be filled here, so they must have room for
  // the two counts. Those counts and the format have to be the ones the geometry itself reports: a
  // cloth asserts that its format and index count match.
  void (*dynasetOutputVertices)(uint32_t vertexCount, void* vertices, uint32_t vertexFormat,
                                uint32_t indexCount, uint16_t* indices, uint32_t dynasetId,
                                uint32_t snapshotId, const GrMatrix* groupTransforms,
                                uint32_t* transformed, uint32_t renderFlags);  // 13
  void (*vertexGetPlaneDistances)(float* distances, const void* vertices, uint32_t vertexFormat,
                                  uint32_t count, const float* planes);  // 14
  // Source and destination formats are given separately, so the two buffers may have different
  // vertex sizes; count is in vertices for both.
  void (*vertexConvert)(void* dest, uint32_t destFormat, const void* source,
                        uint32_t sourceFormat, uint32_t count,
                        const GrMatrix* groupTransforms);  // 15
  void (*geosetGetIndices)(uint32_t geosetId, uint32_t* indexCount, const uint16_t** indices,
                           uint32_t* vertexCount);  // 16
  void (*geosetGetVertices)(uint32_t geosetId, uint32_t* vertexCount, const void** vertices,
                            uint32_t* vertexFormat);       // 17
  void (*idMarkUsed)(uint32_t deviceId, uint32_t type, uint32_t id);  // 18
  // Filled by IGrModelGetTag. The driver goes by position, so the difference in names has no
  // effect.
  uint32_t (*modelGetDebugTag)(uint32_t modelId);                     // 19
  // The amount is signed, so a counter can also be lowered.
  void (*perfAddCounter)(uint32_t counter, int32_t amount);           // 20
  // Everything comes back through pointers to the graph's own arrays, with seriesCount and
  // toggleCount giving their lengths.
  void (*perfGraphGetData)(uint32_t graphId, const wchar** title, uint32_t* seriesCount,
                           const wchar* const** seriesNames, const uint32_t** seriesColors,
                           const float** range, uint32_t* toggleCount,
                           const wchar* const** toggleNames, uint32_t* toggleBits,
                           const float** values);                     // 21
  void (*perfGraphSetToggles)(uint32_t graphId, uint32_t toggleBits);  // 22
  // stages is untyped here, so the compiler cannot check that the caller's array has the right
  // element type or length.
  bool (*materialGetPassStages)(uint32_t materialId, uint32_t pass, uint32_t* stageCounts,
                                void* stages, uint32_t* shaderFlags, uint32_t* lastPass);  // 23
  // Turns a name into a number; slot 25 leads back from the number to the name.
  uint32_t (*matConstRegister)(const char* name, uint32_t registerCount);                  // 24
  const char* (*matConstGetName)(uint32_t constantId);                                     // 25
  const void* (*materialGetShaderData)(uint32_t materialId, uint32_t kind,
                                       uint32_t* shaderFlags, uint32_t* transformCount,
                                       const uint32_t** transforms);  // 26
  void (*pixelProgramGetData)(uint32_t programId, const void** bytes, uint32_t* size,
                              uint32_t* constantCount, const char* const** names);  // 27
  void (*vertexProgramGetData)(uint32_t programId, const void** bytes, uint32_t* size,
                               uint32_t* constantCount, const char* const** names);  // 28
  bool (*materialIsBinary)(uint32_t materialId);                                     // 29
  void (*textureReleaseBits)(uint32_t textureId);                                    // 30
  // Handles a single level per call, whereas slot 32 covers several at once and therefore takes
  // arrays of bits and pitches.
  void (*textureBlt)(uint32_t textureId, void* destBits, uint32_t destFormat,
                     uint32_t destPitch, uint32_t level);  // 31
  // destBits and destPitches hold one entry per level (the driver locks each).
  void (*textureBltRect)(uint32_t textureId, void* const* destBits, uint32_t destFormat,
                         const uint32_t* destPoint, const uint32_t* destSize,
                         const uint32_t* destPitches, const uint32_t* sourceRect,
                         uint32_t levels);  // 32
  void (*textureCubeBlt)(uint32_t textureId, uint32_t face, void* destBits, uint32_t destFormat,
                         uint32_t destPitch, uint32_t level);  // 33
  void (*textureGetInfo)(uint32_t textureId, uint32_t* dims, uint32_t* levels,
                         uint32_t* flags);  // 34
  bool (*textureGetUploadFormat)(uint32_t textureId, uint32_t n, uint32_t* format,
                                 uint32_t* bitsPerPixel);  // 35
  uint32_t (*textureGetType)(uint32_t textureId);          // 36
  bool (*textureIsValid)(uint32_t textureId);              // 37
  void (*transformGetSnapshot)(uint32_t snapshotId, float* view, float* projection,
                               float* eye);  // 38
  void (*transformGetSubmodelView)(uint32_t snapshotId, uint32_t modelId, uint32_t submodel,
                                   const float** planes);  // 39
  void (*modelGetSubmodelTransforms)(uint32_t modelId, uint32_t submodel,
                                     const GrMatrix** transforms);  // 40
  void (*modelGetSubmodelMatrices)(uint32_t modelId, uint32_t submodel, uint32_t* count,
                                   const float** matrices);  // 41
  void (*modelGetBumpMatrices)(uint32_t modelId, uint32_t count, const uint32_t* indices,
                               const float** out);  // 42
  void (*modelGetTexCoordMatrices)(uint32_t modelId, uint32_t count, const uint32_t* indices,
                                   const uint32_t* flags3d, const float** out);  // 43
  // Lets a reader walk the table up to the null without knowing the slot count. It is a plain data
  // pointer, so it cannot be called by mistake.
  const void* end;  // always null
};

// Leaves out the null entry: the struct holds 45 pointers, or 360 bytes when a pointer has 8.
constexpr uint32_t GR_CALLBACK_SLOTS = 44;
// Fails when a member is added or removed without the count, and also if padding ever appeared
// between the members.
static_assert(sizeof(IGrCallbackTable) == (GR_CALLBACK_SLOTS + 1) * sizeof(void*),
              "44 slots and the null entry, nothing else");

// The table whose address command 12 carries.
extern const IGrCallbackTable g_grCallbackTable;

// The device slots (2 to 9) and slot 1.
void IGrNop();
void IGrDeviceGetConstants(uint32_t deviceId, uint32_t* count, const float** records);
// Writes through value and reports with its result whether the metric was available.
bool IGrDeviceGetMetric(uint32_t deviceId, uint32_t metric, uint32_t* value);
bool IGrDeviceGetMode(uint32_t deviceId, uint32_t* mode);
WinHandleTag* IGrDeviceGetParentWindow(uint32_t deviceId);
const char* IGrDeviceGetTitle(uint32_t deviceId);
// mode must be below GR_MODES, or the call is a fatal assertion; it need not be the current mode.
void IGrDeviceSetMetric(uint32_t deviceId, uint32_t mode, uint32_t metric, uint32_t value,
                        bool markPending);
void IGrDeviceSetMode(uint32_t deviceId, uint32_t mode, bool markPending);
void IGrDeviceNotifyReset(uint32_t deviceId);
