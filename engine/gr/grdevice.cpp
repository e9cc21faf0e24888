// The graphics device: its fields, command queues and flush, the sub-frame
// protocol, settings, fog, frames and destruction.
#include "engine/gr/grdevice.h"

#include <cstring>

#include "base/os/osstr.h"
#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "engine/gr/fnt/fntcolor.h"
#include "engine/gr/grcallback.h"
#include "engine/gr/grdebug.h"
#include "engine/gr/grdevice_internal.h"
#include "engine/gr/grdevice_test_seams.h"
#include "engine/gr/grfont.h"
#include "engine/gr/grlight.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grperf.h"
#include "engine/gr/grperfgraph_internal.h"
#include "engine/gr/grtexref.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/gr/img/imgblt.h"

namespace {

constexpr uint32_t QUEUE_GROWTH = 65536;

// Process-wide state: interactive thread only.
CGrDevice* s_current = nullptr;
// Counts device objects from constructor to destructor, which includes one whose creation fails
// until it is released. The drop to zero triggers the shared shutdown in the destructor.
uint32_t s_liveCount = 0;
uint32_t s_interface = 0;  // 0 until chosen
// The frame-time smoothing.
float s_average = 0.03f;
// The time in seconds by which the shown frame times lag behind the measured ones, negative when
// they run ahead. GrDeviceEndFrame feeds it back into later values, and all devices share it.
float s_error = 0.0f;
GrDeviceTraceProc s_trace = nullptr;
// Set by the read-back's copy routine when the driver called it.
bool s_copyRan = false;

void Trace(const char* step) {
  if (s_trace) s_trace(step);
}

// The pending-settings bits each metric marks when set on the current mode.
constexpr uint32_t METRIC_PENDING[GR_METRICS] = {
    0x1,    0x4,    0x8,    0x10,    0x20,   0x100, 0x400, 0x400, 0x800,
    0x1000, 0x2000, 0x2000, 0x4000,  0x8000, 0x20000, 0x800, 0x82400,
    0,      0,      0,      0,       0,      0,     0,     0,     0,
};

// Given to HandleCreate for device handles. It has nothing to do, since the cleanup is in the
// destructor of CGrDevice.
void ReleaseProc(HandleRec*) {}

// The device behind the handle, or the current device (null when there is none).
CGrDevice* Find(HGrDevice handle) {
  if (!handle) return s_current;
  return static_cast<CGrDevice*>(GrIdResolveHandle(handle, GR_DEVICE_TAG, DDI_ID_DEVICE));
}

// The read-back's copy routine, which the driver calls with the back buffer.
void CopyPixels(void* destBits, uint32_t destFormat, uint32_t destWidth, uint32_t destHeight,
                const void* sourceBits, uint32_t sourceFormat, uint32_t sourceWidth,
                uint32_t sourceHeight, uint32_t sourcePitch) {
  // Set before the source is looked at, so a call without a source counts as delivered too, with a
  // zeroed image as its result.
  s_copyRan = true;
  // Destination rows are packed without padding: 100 pixels of 32 bits make a pitch of 400 bytes.
  // The source brings its own pitch, which may be larger.
  size_t destPitch = size_t(destWidth) * ImgFmtGetBitCount(destFormat) / 8;
  if (!sourceBits) {
    memset(destBits, 0, destPitch * destHeight);
    return;
  }
  // Only the area common to both images is copied, without scaling: a destination of 800 x 600 and
  // a source of 640 x 480 give 640 x 480.
  ImgDims dims = {destWidth < sourceWidth ? destWidth : sourceWidth,
                  destHeight < sourceHeight ? destHeight : sourceHeight};
  if (!dims.x || !dims.y) return;
  void* dest[1] = {destBits};
  const void* source[1] = {sourceBits};
  size_t sourcePitches[1] = {sourcePitch};
  ImgBlt(dest, nullptr, destFormat, &destPitch, source, nullptr, sourceFormat, sourcePitches,
         dims, 1, 0, nullptr);
}

void PutFog(CGrDevice* device, const GrFogRecord& fog) {
  uint8_t* record = device->QueueCommand(GR_QUEUE_DRAW, DdiFog::SIZE);
  DdiPut32(record, DDI_OFS_TYPE, DDI_CMD_FOG);
  DdiPut32(record, DdiFog::COLOR, fog.color);
  DdiPutF32(record, DdiFog::START, fog.fogStart);
  DdiPutF32(record, DdiFog::END, fog.fogEnd);
  DdiPut32(record, DdiFog::IN_FRAME, device->m_inFrame);
}

void PutHaze(CGrDevice* device, const GrFogRecord& fog) {
  uint8_t* record = device->QueueCommand(GR_QUEUE_DRAW, DdiHaze::SIZE);
  DdiPut32(record, DDI_OFS_TYPE, DDI_CMD_HAZE);
  DdiPutF32(record, DdiHaze::START, fog.hazeStart);
  DdiPutF32(record, DdiHaze::END, fog.hazeEnd);
  DdiPut32(record, DdiHaze::IN_FRAME, device->m_inFrame);
}

void FogChanged(CGrDevice* device) {
  // Inside a frame the queued record is enough. Outside one, the fog is also marked pending, so
  // that the next settings command names it.
  if (!device->InFrame()) device->m_pending |= GR_PENDING_FOG;
}

}  // namespace

// ---------------------------------------------------------------------------
// The device object

CGrDevice::CGrDevice() : CGrIdObject(DDI_ID_DEVICE) {
  for (TArray<uint8_t>& queue : m_queue) queue = TArray<uint8_t>(QUEUE_GROWTH);
  *m_fog.New() = GrFogRecord{};
  // Every mode starts with one valid metric, shader level 3, the same value that
  // GrDeviceGetShaderLevelById falls back to. All the others read as 0 until they are stored.
  for (uint32_t mode = 0; mode < GR_MODES; ++mode) {
    m_metric[mode][GR_METRIC_SHADER_LEVEL] = 3;
    m_valid[mode] = 1u << GR_METRIC_SHADER_LEVEL;
  }
  // The first frame's time is measured from the creation.
  m_prevFrameTime = TimeGetFileTime();
  // The order of the series must match the values array in GrDeviceEndFrame: the measured time
  // first, the smoothed time second.
  static const wchar* const s_seriesNames[] = {u"Time", u"Smooth time"};
  static const uint32_t s_seriesColors[] = {0xFF4040FF, 0xFFFFFF00};
  static const float s_range[] = {0.0f, 100.0f};
  m_frameGraph = GrPerfGraphCreateObject(u"Frame Time (ms)", 2, s_seriesNames, s_seriesColors,
                                         s_range, 0, nullptr);
  ++s_liveCount;
}

// The order of the steps matters. Whatever may still queue commands comes before the destroy
// record, the flush sends it all, and the device's id records and texture handles go after that.
CGrDevice::~CGrDevice() {
  GrModelsReleaseRenderList(m_id);
  // The drawer's materials may send release notices: before the last flush.
  if (m_debugDrawer) m_debugDrawer->Release();
  m_debugDrawer = nullptr;
  GrFontUpdate();
  uint8_t* record = QueueCommand(GR_QUEUE_DRAW, DdiDestroy::SIZE);
  DdiPut32(record, DDI_OFS_TYPE, DDI_CMD_DESTROY);
  // The last flush of this device: it carries the destroy record along with whatever the releases
  // above have queued.
  FlushQueues();
  GrIdRecords().ReleaseDevice(m_id);
  // The render target and the cursor texture are held until the driver has run the destroy
  // command.
  if (m_renderTarget) HandleClose(m_renderTarget);
  if (m_cursor) HandleClose(m_cursor);
  for (HandleRec* retired : m_retired)
    if (retired) HandleClose(retired);
  FREE(m_title);
  m_title = nullptr;
  if (m_frameGraph) m_frameGraph->Release();
  m_frameGraph = nullptr;
  // The current device is a plain pointer without a reference, so it has to be cleared here or
  // calls with a null handle would reach a deleted object.
  if (s_current == this) s_current = nullptr;
  ASSERT(s_liveCount);
  // The transforms, font colours and retired graphs are shared between devices, so only the last
  // device to go shuts them down.
  if (!--s_liveCount) {
    GrTransformShutdown();
    FontColorPurge(1);
    GrPerfGraphFreeRetired();
  }
}

// Appends a zeroed record of the given size to a queue and fills in its size; the caller writes
// the type and the fields. The pointer holds only until the next command, which may grow and move
// the buffer.
uint8_t* CGrDevice::QueueCommand(uint32_t queue, uint32_t bytes) {
  ASSERTMSG(queue < GR_QUEUES, "type < GR_QUEUES");
  ASSERT(bytes >= DDI_HEADER_BYTES && !(bytes % 4));
  // The driver is reading the queue being flushed, so its buffer must not move. A record queued
  // during the flush of queue 0 goes to queue 1 and still leaves in the same flush; one queued
  // during the last queue wraps to queue 0 and waits for the next flush. Outside a flush
  // m_queueFlushing is GR_QUEUES and nothing is diverted.
  if (queue == m_queueFlushing) queue = (queue + 1) % GR_QUEUES;
  TArray<uint8_t>& buffer = m_queue[queue];
  unsigned used = buffer.Count();
  buffer.GrowSetCount(used + bytes, used + bytes);
  uint8_t* record = buffer.Data() + used;
  // Fields that a caller does not write reach the driver as 0.
  memset(record, 0, bytes);
  DdiPut32(record, DDI_OFS_SIZE, bytes);
  return record;
}

bool CGrDevice::FlushQueues() {
  // A flush must not start inside another one, for example from a callback of the driver.
  ASSERTMSG(m_queueFlushing == GR_QUEUES, "m_queueFlushing == GR_QUEUES");
  // These two run before m_queueFlushing is set, so a command they queue lands in the queue it
  // names and leaves with this flush.
  GrIdRecords().SendTextureUse(m_id);
  GrTextureFlushRegions();
  DdiExecuteProc execute = Execute();
  bool result = true;
  for (uint32_t q = 0; q < GR_QUEUES; ++q) {
    m_queueFlushing = q;
    TArray<uint8_t>& buffer = m_queue[q];
    if (buffer.Count()) {
      // Records appended meanwhile go to another queue, so this buffer stays put.
      uint32_t status = execute(m_id, buffer.Count(), buffer.Data());
      // The buffer is emptied only after the driver has returned, because it reads the records in
      // place.
      buffer.Clear();
      result = status == DDI_OK;
    }
  }
  m_queueFlushing = GR_QUEUES;
  GrIdRecords().ClearTextureUse(m_id);
  // The driver has run the commands that replaced these textures, so the old handles can go. Each
  // slot is emptied before its handle is closed, so that nothing the close sets off can find the
  // handle there again.
  for (HandleRec*& retired : m_retired) {
    HandleRec* handle = retired;
    retired = nullptr;
    if (handle) HandleClose(handle);
  }
  Trace("flush");
  return result;
}

// Tells the driver which settings have changed, as a set of bits without their values. When the
// flush fails, the bits stay set and the next call sends them again.
void CGrDevice::SendPending() {
  if (!m_pending) return;
  uint32_t sent = m_pending;
  uint8_t* record = QueueCommand(GR_QUEUE_DRAW, DdiSettings::SIZE);
  DdiPut32(record, DDI_OFS_TYPE, DDI_CMD_SETTINGS);
  // If 0x5 is sent and the driver marks 0x8 during the flush, the mask below leaves 0x8 for the
  // next call.
  DdiPut32(record, DdiSettings::BITS, sent);
  // Only the bits sent are done: the driver may mark new ones during the flush.
  if (FlushQueues()) m_pending &= ~sent;
}

// Opens a frame and a sub-frame if needed; further calls within the sub-frame change nothing.
// Pending settings are flushed first, so they take effect before the commands the caller queues
// next.
void CGrDevice::BeginSubFrame() {
  m_inFrame = 1;
  if (m_inSubFrame) return;
  SendPending();
  m_inSubFrame = 1;
}

// The render list and the light slots are let go only after the flush, when the driver has run the
// commands of the sub-frame. m_inFrame stays set: only GrDeviceEndFrame ends the frame.
bool CGrDevice::EndSubFrameFlush() {
  bool result = FlushQueues();
  GrModelsReleaseRenderList(m_id);
  GrLightResetSlots();
  m_inSubFrame = 0;
  return result;
}

void CGrDevice::EndSubFrame() { EndSubFrameFlush(); }

void CGrDevice::StoreMetric(uint32_t mode, uint32_t metric, uint32_t value, bool markPending) {
  ASSERTMSG(mode < GR_MODES, "mode < GR_MODES");
  ASSERTMSG(metric < GR_METRICS, "metric < GR_METRICS");
  m_metric[mode][metric] = value;
  m_valid[mode] |= 1u << metric;
  // Metrics of a mode that is not current are stored silently, since StoreMode marks everything
  // once that mode is chosen. Metric 1 marks 0x4, metric 16 marks the three bits of 0x82400, and a
  // table entry of 0 marks nothing.
  if (markPending && mode == m_mode) m_pending |= METRIC_PENDING[metric];
}

bool CGrDevice::ReadMetric(uint32_t mode, uint32_t metric, uint32_t* value) const {
  ASSERTMSG(mode < GR_MODES, "mode < GR_MODES");
  ASSERTMSG(metric < GR_METRICS, "metric < GR_METRICS");
  // One bit per metric tells a stored 0 from a metric never set: both give the value 0, but only
  // the first returns true.
  bool valid = (m_valid[mode] >> metric) & 1;
  *value = valid ? m_metric[mode][metric] : 0;
  return valid;
}

void CGrDevice::StoreMode(uint32_t mode, bool markPending) {
  ASSERTMSG(mode < GR_MODES, "mode < GR_MODES");
  // Choosing the current mode again sends nothing. A real change marks all settings, as any metric
  // may differ between two modes.
  if (mode == m_mode) return;
  m_mode = mode;
  if (markPending) m_pending |= GR_PENDING_ALL;
}

void CGrDevice::NotifyReset() {
  // The count is for callers that compare it over time; the notice is a flag that the next present
  // command carries once.
  ++m_resetCount;
  m_resetNotice = 1;
}

// Unlike Find, this insists on a device: a null handle with no current device fails the assertion.
CGrDevice* GrDeviceResolve(HGrDevice handle) {
  CGrDevice* ptr = Find(handle);
  ASSERT(ptr);
  return ptr;
}

CGrDevice* GrDeviceFromId(uint32_t deviceId) { return GrIdGet<CGrDevice>(DDI_ID_DEVICE, deviceId); }

CGrDevice* GrDeviceGetCurrentPtr() { return s_current; }

// ---------------------------------------------------------------------------
// Interfaces, creation and the device list

uint32_t GrDeviceSelectInterface() {
  // The probing happens once per process; later calls return the stored choice.
  if (s_interface) return s_interface;
  uint32_t chosen = GR_INTERFACE_DIRECT3D9;
  // The null interface is tried first. A candidate wins if its driver answers and does not set
  // flag 0x40000; if neither passes, the choice stays Direct3D 9.
  for (uint32_t candidate : {GR_INTERFACE_NULL, GR_INTERFACE_DIRECT3D9}) {
    uint32_t flags = 0;
    alignas(8) uint8_t record[DdiAdapterInfo::SIZE] = {};
    DdiPut32(record, DDI_OFS_SIZE, DdiAdapterInfo::SIZE);
    DdiPut32(record, DDI_OFS_TYPE, DDI_CMD_ADAPTER_INFO);
    DdiPutPtr(record, DdiAdapterInfo::FLAGS, &flags);
    if (DdiGetExecute(candidate)(0, DdiAdapterInfo::SIZE, record) == DDI_OK &&
        !(flags & 0x40000)) {
      chosen = candidate;
      break;
    }
  }
  s_interface = chosen;
  return chosen;
}

void GrDeviceResetInterfaceForTest() { s_interface = 0; }

HGrDevice GrDeviceCreate(uint32_t interfaceId, uint32_t adapter, HGrDevice copyFrom) {
  CGrDevice* source = copyFrom ? GrDeviceResolve(copyFrom) : nullptr;
  if (interfaceId) DdiGetExecute(interfaceId);  // an unknown interface is fatal
  auto* device = new CGrDevice;
  // This reference keeps the device during creation, so the single Release on failure destroys it.
  device->AddRef();
  device->m_interfaceId = interfaceId ? interfaceId : GrDeviceSelectInterface();
  if (source) {
    // The settings are copied straight into the fields, before the create command is sent, so this
    // step marks nothing as pending.
    memcpy(device->m_metric, source->m_metric, sizeof(device->m_metric));
    memcpy(device->m_valid, source->m_valid, sizeof(device->m_valid));
    device->m_mode = source->m_mode;
    ASSERTMSG(!device->m_title, "!m_title");
    // Each device frees its own title in its destructor, so the string must be duplicated, not
    // shared.
    if (source->m_title) device->m_title = StrDupA(source->m_title);
  }
  uint8_t* record = device->QueueCommand(GR_QUEUE_DRAW, DdiCreate::SIZE);
  DdiPut32(record, DDI_OFS_TYPE, DDI_CMD_CREATE);
  DdiPut32(record, DdiCreate::ADAPTER, adapter);
  DdiPutPtr(record, DdiCreate::TABLE, &g_grCallbackTable);
  // On failure the Release runs the whole destructor, including its destroy command. The device
  // has not become current yet, and no handle refers to it.
  if (!device->FlushQueues()) {
    device->Release();
    return nullptr;
  }
  // The first device created becomes the current one; later ones leave the choice alone.
  if (!s_current) s_current = device;
  ASSERT(PropIsInteractive());
  HGrDevice handle = HandleCreate(device, "HGrDevice", GR_DEVICE_TAG, ReleaseProc, nullptr);
  device->Release();  // the handle holds it now
  return handle;
}

void GrDeviceRelease(HGrDevice device) { HandleClose(device); }

bool GrDeviceGetAdapterInfo(uint32_t interfaceId, uint32_t adapter, uint32_t textChars,
                            wchar* text, uint32_t* flags, uint32_t* value) {
  // The outputs are cleared first, so they hold defined values if the driver fails. Each of them
  // may be null.
  if (text && textChars) text[0] = 0;
  if (flags) *flags = 0;
  if (value) *value = 0;
  alignas(8) uint8_t record[DdiAdapterInfo::SIZE] = {};
  DdiPut32(record, DDI_OFS_SIZE, DdiAdapterInfo::SIZE);
  DdiPut32(record, DDI_OFS_TYPE, DDI_CMD_ADAPTER_INFO);
  DdiPut32(record, DdiAdapterInfo::ADAPTER, adapter);
  DdiPut32(record, DdiAdapterInfo::CAPACITY, text ? textChars : 0);
  DdiPutPtr(record, DdiAdapterInfo::TEXT, text);
  DdiPutPtr(record, DdiAdapterInfo::FLAGS, flags);
  DdiPutPtr(record, DdiAdapterInfo::VALUE, value);
  return DdiGetExecute(interfaceId)(0, DdiAdapterInfo::SIZE, record) == DDI_OK;
}

bool GrDeviceEnumDisplayMode(uint32_t interfaceId, uint32_t adapter, uint32_t mode,
                             uint32_t* width, uint32_t* height, uint32_t* colorBits,
                             uint32_t* refreshRate) {
  ASSERT(width);
  ASSERT(height);
  ASSERT(refreshRate);
  ASSERT(colorBits);
  *width = *height = *colorBits = *refreshRate = 0;
  alignas(8) uint8_t record[DdiDisplayMode::SIZE] = {};
  DdiPut32(record, DDI_OFS_SIZE, DdiDisplayMode::SIZE);
  DdiPut32(record, DDI_OFS_TYPE, DDI_CMD_DISPLAY_MODE);
  DdiPut32(record, DdiDisplayMode::ADAPTER, adapter);
  DdiPut32(record, DdiDisplayMode::MODE, mode);
  DdiPutPtr(record, DdiDisplayMode::WIDTH, width);
  DdiPutPtr(record, DdiDisplayMode::HEIGHT, height);
  DdiPutPtr(record, DdiDisplayMode::COLOR_BITS, colorBits);
  DdiPutPtr(record, DdiDisplayMode::REFRESH, refreshRate);
  // The query bypasses the queues and goes straight to the driver with device id 0, so it works
  // before any device exists.
  return DdiGetExecute(interfaceId)(0, DdiDisplayMode::SIZE, record) == DDI_OK;
}

// No reference is taken; the destructor of the device clears the pointer. A null handle leaves the
// process without a current device.
void GrDeviceSetCurrent(HGrDevice device) { s_current = device ? GrDeviceResolve(device) : nullptr; }

bool GrDeviceExists() { return s_current != nullptr; }

uint32_t GrDeviceGetCurrentId() { return s_current ? s_current->m_id : DDI_INVALID_ID; }

uint32_t IGrDeviceGetCount() { return s_liveCount; }

uint32_t GrDeviceGetInterface(HGrDevice handle) {
  CGrDevice* device = Find(handle);
  // Found with Find, so a call without a device gets 3 as its answer instead of a failed
  // assertion.
  return device ? device->m_interfaceId : 3;
}

// ---------------------------------------------------------------------------
// Modes and metrics

void GrDeviceSetMode(HGrDevice handle, uint32_t mode) {
  ASSERTMSG(mode < GR_MODES, "mode < GR_MODES");
  GrDeviceResolve(handle)->StoreMode(mode, true);
}

uint32_t GrDeviceGetMode(HGrDevice handle) {
  CGrDevice* device = Find(handle);
  // GR_MODES, one past the last mode, stands for no device.
  if (!device) return GR_MODES;
  // Outside a frame, pending settings are sent first, so the mode returned is the one that stands
  // after the driver has handled them. Within a frame the stored mode is returned as it is.
  if (!device->InFrame()) device->SendPending();
  return device->m_mode;
}

void GrDeviceSetModeMetric(HGrDevice handle, uint32_t mode, uint32_t metric, uint32_t value) {
  CGrDevice* device = GrDeviceResolve(handle);
  ASSERTMSG(mode < GR_MODES, "mode < GR_MODES");
  ASSERTMSG(metric < GR_METRICS, "metric < GR_METRICS");
  // The two texture size limits cannot be set through this call, though StoreMetric itself accepts
  // them.
  ASSERTMSG(metric != GR_METRIC_TEXTURE_MAX_CX, "metric != GR_METRIC_TEXTURE_MAX_CX");
  ASSERTMSG(metric != GR_METRIC_TEXTURE_MAX_CY, "metric != GR_METRIC_TEXTURE_MAX_CY");
  device->StoreMetric(mode, metric, value, true);
}

uint32_t GrDeviceGetModeMetric(HGrDevice handle, uint32_t mode, uint32_t metric) {
  CGrDevice* device = GrDeviceResolve(handle);
  if (!device->InFrame()) device->SendPending();
  uint32_t value;
  // The validity is ignored here: a metric that was never set is returned as 0.
  device->ReadMetric(mode, metric, &value);
  return value;
}

uint32_t GrDeviceGetMetric(HGrDevice handle, uint32_t metric) {
  CGrDevice* device = GrDeviceResolve(handle);
  if (!device->InFrame()) device->SendPending();
  // Without a valid current mode there is nothing to look up, and ReadMetric would fail its range
  // assertion.
  if (device->m_mode >= GR_MODES) return 0;
  uint32_t value;
  device->ReadMetric(device->m_mode, metric, &value);
  return value;
}

uint32_t GrDeviceGetShaderLevelById(uint32_t deviceId) {
  CGrDevice* device = GrDeviceFromId(deviceId);
  uint32_t value;
  // The mode is tested first because ReadMetric asserts on one out of range. With no mode or no
  // stored level the answer is 3.
  if (device->m_mode < GR_MODES &&
      device->ReadMetric(device->m_mode, GR_METRIC_SHADER_LEVEL, &value))
    return value;
  return 3;
}

// ---------------------------------------------------------------------------
// Frames and drawing state

bool GrDeviceValidate(HGrDevice handle) {
  CGrDevice* device = GrDeviceResolve(handle);
  ASSERTMSG(!device->InSubFrame(), "!ptr->InSubFrame()");
  // With nothing pending, the device counts as valid and the driver is not called.
  if (!device->m_pending) return true;
  uint32_t sent = device->m_pending;
  uint8_t* record = device->QueueCommand(GR_QUEUE_DRAW, DdiSettings::SIZE);
  DdiPut32(record, DDI_OFS_TYPE, DDI_CMD_SETTINGS);
  DdiPut32(record, DdiSettings::BITS, sent);
  bool result = device->FlushQueues();
  // As in SendPending, only the bits sent are cleared, and only on success, but here the caller
  // learns the result.
  if (result) device->m_pending &= ~sent;
  return result;
}

bool GrDeviceValidateMaterial(HGrDevice handle, HandleRec* materialHandle) {
  CGrDevice* device = GrDeviceResolve(handle);
  ASSERTMSG(device, "devicePtr");
  CGrMaterial* material = GrMaterialFromHandle(materialHandle);
  ASSERTMSG(!device->InSubFrame(), "!devicePtr->InSubFrame()");
  // A material that is not valid is turned down before anything is queued. For the others the
  // result of the flush is the answer.
  if (!GrMaterialIsValid(material)) return false;
  GrMaterialRenderInfo info;
  GrMaterialGetRenderInfo(material, &info);
  uint8_t* record = device->QueueCommand(GR_QUEUE_DRAW, DdiValidateMaterial::SIZE);
  DdiPut32(record, DDI_OFS_TYPE, DDI_CMD_VALIDATE_MATERIAL);
  DdiPut32(record, DdiValidateMaterial::SHADER, info.shaderId);
  return device->FlushQueues();
}

void GrDeviceClear(HGrDevice handle, uint32_t flags, const uint32_t* color) {
  CGrDevice* device = GrDeviceResolve(handle);
  // Opening the sub-frame first makes the driver apply pending settings before it clears.
  device->BeginSubFrame();
  uint32_t clearColor = color ? *color : 0;
  // The debug drawer changes local copies, so the caller's colour is untouched. A null colour
  // means 0 unless the drawer replaces it.
  if (device->m_debugDrawer) device->m_debugDrawer->AdjustClear(&flags, &clearColor);
  uint8_t* record = device->QueueCommand(GR_QUEUE_DRAW, DdiClear::SIZE);
  DdiPut32(record, DDI_OFS_TYPE, DDI_CMD_CLEAR);
  DdiPut32(record, DdiClear::FLAGS, flags);
  DdiPut32(record, DdiClear::COLOR, clearColor);
}

void GrDeviceSetViewport(HGrDevice handle, const float* viewport) {
  CGrDevice* device = GrDeviceResolve(handle);
  ASSERT(viewport);
  // The corners are fractions of the target between 0 and 1, in the order x0, y0, x1, y1. Equal
  // corners are allowed; a NaN fails every one of these comparisons.
  ASSERTMSG(viewport[0] >= 0, "viewport.x0 >= 0");
  ASSERTMSG(viewport[1] >= 0, "viewport.y0 >= 0");
  ASSERTMSG(viewport[2] >= viewport[0], "viewport.x1 >= viewport.x0");
  ASSERTMSG(viewport[3] >= viewport[1], "viewport.y1 >= viewport.y0");
  ASSERTMSG(viewport[2] <= 1, "viewport.x1 <= 1");
  ASSERTMSG(viewport[3] <= 1, "viewport.y1 <= 1");
  uint8_t* record = device->QueueCommand(GR_QUEUE_DRAW, DdiViewport::SIZE);
  DdiPut32(record, DDI_OFS_TYPE, DDI_CMD_VIEWPORT);
  DdiPutF32(record, DdiViewport::X0, viewport[0]);
  DdiPutF32(record, DdiViewport::Y0, viewport[1]);
  DdiPutF32(record, DdiViewport::X1, viewport[2]);
  DdiPutF32(record, DdiViewport::Y1, viewport[3]);
  DdiPut32(record, DdiViewport::IN_FRAME, device->m_inFrame);
  if (!device->InFrame()) device->m_pending |= GR_PENDING_VIEWPORT;
}

void GrDeviceSetClipPlanes(HGrDevice handle, uint32_t count, const float* planes) {
  CGrDevice* device = GrDeviceResolve(handle);
  ASSERT(!count || planes);
  ASSERT(count <= 0xFFFF);  // keeps the record size from wrapping
  uint8_t* record = device->QueueCommand(GR_QUEUE_DRAW, DdiClipPlanes::Size(count));
  DdiPut32(record, DDI_OFS_TYPE, DDI_CMD_CLIP_PLANES);
  DdiPut32(record, DdiClipPlanes::IN_FRAME, device->m_inFrame);
  DdiPut32(record, DdiClipPlanes::COUNT, count);
  // A plane is four floats, 16 bytes, so the largest count of 65535 takes 1048560 bytes. With a
  // count of 0 the pointer may be null, and the record says that there are no planes.
  if (count) memcpy(record + DdiClipPlanes::PLANES, planes, size_t(count) * 16);
  if (!device->InFrame()) device->m_pending |= GR_PENDING_CLIP_PLANES;
}

void GrDeviceSetRenderTarget(HGrDevice handle, HGrTexture texture, bool useDepthBuffer) {
  CGrDevice* device = GrDeviceResolve(handle);
  ASSERTMSG(texture || useDepthBuffer, "texture || useDepthBuffer");
  uint32_t textureId = DDI_INVALID_ID;
  if (texture) {
    textureId = GrTextureRefGetId(GrTextureRefFromHandle(texture));
    // Drawing into a texture may only start between sub-frames. Going back to the back buffer is
    // allowed within one, since the call itself ends it below.
    ASSERTMSG(!device->InSubFrame(), "!ptr->InSubFrame()");
  }
  // Everything queued so far has to run against the old target, so it is flushed before the
  // switch. SendPending alone would do nothing when no setting is pending.
  device->SendPending();
  device->FlushQueues();
  // The old target stays referenced until the flush carrying command 18 has
  // returned: released now, its release notice would run first and free the
  // driver's current target.
  device->m_retired[0] = device->m_renderTarget;
  // The device holds its own handle, so the caller may close the texture while it is still the
  // target.
  device->m_renderTarget = texture ? HandleDuplicate(texture) : nullptr;
  uint8_t* record = device->QueueCommand(GR_QUEUE_DRAW, DdiRenderTarget::SIZE);
  DdiPut32(record, DDI_OFS_TYPE, DDI_CMD_RENDER_TARGET);
  DdiPut32(record, DdiRenderTarget::TEXTURE, textureId);
  DdiPut32(record, DdiRenderTarget::USE_DEPTH, useDepthBuffer ? 1 : 0);
  device->BeginSubFrame();
  // Back to the back buffer: what was drawn into the texture runs now.
  if (!texture) device->EndSubFrame();
}

void GrDeviceSetCursor(HGrDevice handle, HGrTexture texture, const int32_t* hotSpot) {
  CGrDevice* device = GrDeviceResolve(handle);
  uint32_t textureId = DDI_INVALID_ID;
  CGrTextureRef* ref = nullptr;
  if (texture) {
    ref = GrTextureRefFromHandle(texture);
    ASSERTMSG(!device->InSubFrame(), "!ptr->InSubFrame()");
    textureId = GrTextureRefGetId(ref);
  }
  device->SendPending();
  device->FlushQueues();
  // The texture is prepared before the record that names it is queued.
  if (ref) GrTextureRefPrepare(ref);
  // As with the render target, the old cursor is kept until the flush that carries the new one has
  // returned. Each of the two has its own slot.
  device->m_retired[1] = device->m_cursor;
  device->m_cursor = texture ? HandleDuplicate(texture) : nullptr;
  uint8_t* record = device->QueueCommand(GR_QUEUE_DRAW, DdiSetCursor::SIZE);
  DdiPut32(record, DDI_OFS_TYPE, DDI_CMD_SET_CURSOR);
  DdiPut32(record, DdiSetCursor::TEXTURE, textureId);
  // Without a hot spot it is the top left corner. Negative coordinates travel as their 32-bit
  // two's complement.
  DdiPut32(record, DdiSetCursor::HOT_X, uint32_t(hotSpot ? hotSpot[0] : 0));
  DdiPut32(record, DdiSetCursor::HOT_Y, uint32_t(hotSpot ? hotSpot[1] : 0));
}

bool GrDeviceCopyToTexture(HGrDevice handle, HGrTexture texture) {
  CGrDevice* device = GrDeviceResolve(handle);
  const uint32_t textureId = GrTextureRefGetId(GrTextureRefFromHandle(texture));
  ASSERTMSG(!device->InSubFrame(), "!ptr->InSubFrame()");
  uint8_t* record = device->QueueCommand(GR_QUEUE_DRAW, DdiCopyToTexture::SIZE);
  DdiPut32(record, DDI_OFS_TYPE, DDI_CMD_COPY_TO_TEXTURE);
  DdiPut32(record, DdiCopyToTexture::TEXTURE, textureId);
  // The copy is flushed at once, after whatever was already queued for drawing.
  return device->FlushQueues();
}

void GrDevicePreloadTextures(HGrDevice handle, uint32_t count, const HGrTexture* textures) {
  CGrDevice* device = GrDeviceResolve(handle);
  ASSERT(!count || textures);
  TArray<uint32_t> ids(64);
  for (uint32_t i = 0; i < count; ++i) {
    auto* ref = HandleGet<CGrTextureRef>(textures[i], GR_TEXTURE_TAG);
    ASSERTMSG(ref, "texturePtr");
    if (!ref) return;
    // Ids are only collected here. Nothing is marked until every handle has resolved, so a bad one
    // leaves no partial work behind.
    ids.Push(GrTextureRefGetId(ref));
  }
  if (!count) return;
  // Every id counts: the mask selects all 32 positions.
  GrIdRecords().MarkTexturesUsed(device->m_id, count, ids.Data(), 0xFFFFFFFFu, 0);
  // The flush begins by sending the texture use marked above and clears it again at its end.
  device->FlushQueues();
}

bool GrDeviceFlush(HGrDevice handle) {
  CGrDevice* device = GrDeviceResolve(handle);
  // The sub-frame is opened even if nothing was drawn, so pending settings go out as well. The
  // device remains in its frame afterwards, until GrDeviceEndFrame.
  device->BeginSubFrame();
  return device->EndSubFrameFlush();
}

void GrDeviceEndFrame(HGrDevice handle) {
  CGrDevice* device = GrDeviceResolve(handle);
  device->BeginSubFrame();
  ASSERT(device->InFrame());
  if (device->m_frameGraph) {
    uint64_t now = TimeGetFileTime();
    // File time counts units of 100 nanoseconds, 10000 to the millisecond. The division drops the
    // remainder, so 166667 units give 16 ms.
    uint64_t elapsedMs = (now - device->m_prevFrameTime) / 10000;
    float seconds = float(elapsedMs) / 1000.0f;
    float shown;
    if (seconds < 0.25f) {
      // The average moves an eighth of the way to the new time, and an eighth of the carried error
      // is added to what is shown. From the initial 0.03 and 0, a frame of 16 ms gives an average
      // and a shown time of 0.02825, and leaves an error of -0.01225 for the next frame.
      s_average += (seconds - s_average) * 0.125f;
      shown = s_average + s_error * 0.125f;
      s_error += seconds - shown;
    } else {
      // A frame of a quarter second or longer is shown unsmoothed with the whole error settled at
      // once. The average is left alone, so a single long stall does not distort the frames after
      // it.
      shown = seconds + s_error;
      s_error = 0;
    }
    device->m_prevFrameTime = now;
    const float values[2] = {float(elapsedMs), shown * 1000.0f};
    GrPerfGraphUpdateObject(device->m_frameGraph, values);
  }
  uint8_t* record = device->QueueCommand(GR_QUEUE_DRAW, DdiPresent::SIZE);
  DdiPut32(record, DDI_OFS_TYPE, DDI_CMD_PRESENT);
  DdiPut32(record, DdiPresent::RESET_NOTICE, device->m_resetNotice);
  // The notice has been copied into the record, so one reset is reported by one present command
  // only.
  device->m_resetNotice = 0;
  if (device->InSubFrame()) device->EndSubFrame();
  // Cleared after the flush: from here on, fog, viewport and clip plane changes are marked pending
  // again.
  device->m_inFrame = 0;
  // Graph values that commands 30 pointed at have been read by now.
  if (device == s_current) GrPerfGraphFreeRetired();
  // The upkeep runs once the frame's commands have been executed. Each step is named to the trace
  // before it runs, so a test can check the order.
  Trace("GrFontUpdate");
  GrFontUpdate();
  Trace("GrLightUpdateStats");
  GrLightUpdateStats();
  Trace("GrPerfFrameStep");
  GrPerfFrameStep();
  Trace("GrTextureFrameBegin");
  GrTextureFrameBegin();
  Trace("GrMaterialFilePoll");
  GrMaterialFilePoll();
  Trace("GrTextureFrameUpkeep");
  GrTextureFrameUpkeep();
  Trace("GrTextureCubeFrameUpkeep");
  GrTextureCubeFrameUpkeep();
  Trace("FontColorPurge");
  FontColorPurge(0);
}

uint32_t GrDeviceReset(HGrDevice handle) {
  CGrDevice* device = GrDeviceResolve(handle);
  device->FlushQueues();
  alignas(8) uint8_t record[DdiReset::SIZE] = {};
  DdiPut32(record, DDI_OFS_SIZE, DdiReset::SIZE);
  DdiPut32(record, DDI_OFS_TYPE, DDI_CMD_RESET);
  // The reset goes directly to the driver because the caller needs its status, which a queued
  // command could not return. The queues are emptied first so that no earlier command is left to
  // run after it.
  uint32_t result = device->Execute()(device->m_id, DdiReset::SIZE, record);
  // The count rises whatever the driver answers; unlike NotifyReset, no notice is set.
  ++device->m_resetCount;
  return result;
}

uint32_t GrDeviceGetResetCount(HGrDevice handle) { return GrDeviceResolve(handle)->m_resetCount; }

// ---------------------------------------------------------------------------
// Fog

void GrDevicePushFog(HGrDevice handle) {
  CGrDevice* device = GrDeviceResolve(handle);
  // The top is copied to a local first, because New may move the array and leave a pointer into it
  // dangling. The new top equals the old one, so nothing needs to be sent.
  GrFogRecord top = *device->m_fog.Last();
  *device->m_fog.New() = top;
}

void GrDevicePopFog(HGrDevice handle) {
  CGrDevice* device = GrDeviceResolve(handle);
  // The base record is never popped: nothing changes, nothing is sent.
  if (device->m_fog.Count() <= 1) return;
  device->m_fog.Cut(device->m_fog.Count() - 1);
  GrFogRecord top = *device->m_fog.Last();
  // One stack entry holds both fog and haze, so both go to the driver again when an older entry
  // comes back.
  PutFog(device, top);
  PutHaze(device, top);
  FogChanged(device);
}

void GrDeviceSetFog(HGrDevice handle, const uint32_t* color, float start, float end) {
  CGrDevice* device = GrDeviceResolve(handle);
  // Only the fog fields of the top entry change; its haze, and the entries below that
  // GrDevicePopFog returns to, stay as they are.
  GrFogRecord* top = device->m_fog.Last();
  top->color = color ? *color : 0;
  top->fogStart = start;
  top->fogEnd = end;
  PutFog(device, *top);
  FogChanged(device);
}

void GrDeviceSetHaze(HGrDevice handle, float start, float end) {
  CGrDevice* device = GrDeviceResolve(handle);
  GrFogRecord* top = device->m_fog.Last();
  top->hazeStart = start;
  top->hazeEnd = end;
  PutHaze(device, *top);
  FogChanged(device);
}

// ---------------------------------------------------------------------------
// Window, title, read-back and the rest

void GrDeviceSetTitle(HGrDevice handle, const wchar* title) {
  CGrDevice* device = GrDeviceResolve(handle);
  ASSERT(title);
  // The extra byte is for the terminator.
  unsigned bytes = StrWideToAnsiLen(title) + 1;
  auto* text = static_cast<char*>(ALLOC(bytes));
  StrWideToAnsi(text, title, bytes);
  FREE(device->m_title);
  device->m_title = text;
  // The title is marked whether or not a frame is open, and goes out with the next settings
  // command.
  device->m_pending |= GR_PENDING_TITLE;
}

WinHandleTag* GrDeviceGetWindow(HGrDevice handle) {
  CGrDevice* device = GrDeviceResolve(handle);
  ASSERTMSG(!device->InSubFrame(), "!ptr->InSubFrame()");
  device->SendPending();
  // The driver writes through a pointer to this local, so the flush has to finish before the
  // return. If it writes nothing, the result is null.
  WinHandleTag* window = nullptr;
  uint8_t* record = device->QueueCommand(GR_QUEUE_DRAW, DdiGetWindow::SIZE);
  DdiPut32(record, DDI_OFS_TYPE, DDI_CMD_GET_WINDOW);
  DdiPutPtr(record, DdiGetWindow::RESULT, &window);
  device->FlushQueues();
  return window;
}

bool GrDeviceImeCommand(HGrDevice handle, uint32_t command, uint32_t arg1, uint32_t arg2) {
  CGrDevice* device = GrDeviceResolve(handle);
  ASSERTMSG(!device->InSubFrame(), "!ptr->InSubFrame()");
  uint8_t* record = device->QueueCommand(GR_QUEUE_DRAW, DdiIme::SIZE);
  DdiPut32(record, DDI_OFS_TYPE, DDI_CMD_IME);
  DdiPut32(record, DdiIme::COMMAND, command);
  DdiPut32(record, DdiIme::ARG1, arg1);
  DdiPut32(record, DdiIme::ARG2, arg2);
  return device->FlushQueues();
}

bool GrDeviceReadPixels(HGrDevice handle, uint32_t format, const uint32_t* dims, void* bits) {
  CGrDevice* device = GrDeviceResolve(handle);
  ASSERT(bits);
  ASSERT(dims);
  ASSERTMSG(format < GR_FORMATS, "format < GR_FORMATS");
  // The row size is worked out from bits per pixel, which has no meaning for formats stored in
  // blocks.
  ASSERTMSG(!(ImgFmtClassify(format) & IMG_FMT_COMPRESSED), "!(flags & IMG_FMT_COMPRESSED)");
  // The drawing of an open sub-frame is run first, so that the pixels read include it.
  if (device->InSubFrame()) device->EndSubFrame();
  uint8_t* record = device->QueueCommand(GR_QUEUE_DRAW, DdiReadPixels::SIZE);
  DdiPut32(record, DDI_OFS_TYPE, DDI_CMD_READ_PIXELS);
  DdiPutPtr(record, DdiReadPixels::ROUTINE, reinterpret_cast<const void*>(&CopyPixels));
  DdiPut32(record, DdiReadPixels::FORMAT, format);
  DdiPut32(record, DdiReadPixels::WIDTH, dims[0]);
  DdiPut32(record, DdiReadPixels::HEIGHT, dims[1]);
  DdiPutPtr(record, DdiReadPixels::BITS, bits);
  // A successful flush does not prove that the driver called the routine, so the flag is cleared
  // before and tested after.
  s_copyRan = false;
  bool flushed = device->FlushQueues();
  bool delivered = flushed && s_copyRan;
  s_copyRan = false;
  if (!delivered) {
    // Never leave stale memory behind a failed read-back: the "no source" image.
    memset(bits, 0, size_t(dims[0]) * ImgFmtGetBitCount(format) / 8 * dims[1]);
  }
  return delivered;
}

void GrDeviceSetDebugMode(HGrDevice handle, uint32_t mode) {
  CGrDevice* device = GrDeviceResolve(handle);
  ASSERTMSG(mode < GR_DEBUGS, "debugMode < GR_DEBUGS");
  // The old drawer gives up its materials before the new one makes its own, so the two sets never
  // exist together.
  if (device->m_debugDrawer) device->m_debugDrawer->Release();
  device->m_debugDrawer = CGrDebugDrawer::Create(mode);
  device->m_debugMode = mode;
  CGrDevice* current = GrDeviceGetCurrentPtr();
  if (!current) return;
  uint8_t* record = current->QueueCommand(GR_QUEUE_UPLOAD, DdiPerfDisplay::SIZE);
  DdiPut32(record, DDI_OFS_TYPE, DDI_CMD_PERF_DISPLAY);
  // Every mode other than 1 sends 0, so leaving mode 1 switches the display off.
  DdiPut32(record, DdiPerfDisplay::SHOW, mode == 1 ? 1 : 0);
}

uint32_t GrDeviceGetDebugMode(HGrDevice handle) { return GrDeviceResolve(handle)->m_debugMode; }

void GrDeviceDisableCaps(HGrDevice handle, uint32_t mask) {
  CGrDevice* device = GrDeviceResolve(handle);
  uint8_t* record = device->QueueCommand(GR_QUEUE_DRAW, DdiDisableCaps::SIZE);
  DdiPut32(record, DDI_OFS_TYPE, DDI_CMD_DISABLE_CAPS);
  DdiPut32(record, DdiDisableCaps::MASK, mask);
  device->FlushQueues();
}

void GrDeviceSetConstant(HGrDevice handle, uint32_t constantId, const float* values) {
  CGrDevice* device = GrDeviceResolve(handle);
  ASSERT(values);
  TArray<GrConstant>& table = device->m_constants;
  if (constantId >= table.Count()) {
    unsigned old = table.Count();
    table.SetCount(constantId + 1);
    // The gap up to the new constant is zeroed: with 2 entries and id 5, the table grows to 6 and
    // entries 2 to 5 are cleared before the last is filled.
    memset(table.Data() + old, 0, (constantId + 1 - old) * sizeof(GrConstant));
  }
  // The constant is kept in the device's table and no command is queued. The caller must supply a
  // whole GrConstant of floats.
  memcpy(table[constantId].value, values, sizeof(GrConstant));
}

void* GrDeviceQueueCommandById(uint32_t deviceId, uint32_t queue, uint32_t bytes) {
  ASSERTMSG(queue < GR_QUEUES, "type < GR_QUEUES");
  // The rules of QueueCommand hold here too: the caller fills in the type, and a record asked for
  // during a flush may land in another queue.
  return GrDeviceFromId(deviceId)->QueueCommand(queue, bytes);
}

void GrDeviceSetTraceForTest(GrDeviceTraceProc trace) { s_trace = trace; }

void GrDeviceGetFrameSmoothingForTest(float* average, float* error) {
  *average = s_average;
  *error = s_error;
}

void GrDeviceSetFrameSmoothingForTest(float average, float error) {
  // The smoothing state belongs to the process and survives every device, so a test that needs
  // known values has to set them.
  s_average = average;
  s_error = error;
}
