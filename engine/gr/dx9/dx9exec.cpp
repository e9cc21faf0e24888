// The execute entry of the Direct3D 9 back end: the context table, the thread
// binding and the switch over command types.
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "base/os/ime.h"
#include "base/os/osinput.h"
#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/gr/dx9/dx9.h"
#include "engine/gr/grcallback.h"
#include "engine/gr/grid.h"
#include "platform/d3d9/d3d9.h"

namespace {

// Runs buffers of graphics commands against the context of one device. DdiExecute binds the
// calling thread, grows the table to hold the device id and walks the records; DdiExecuteCommand
// reads the type and size of a record and either handles it here or passes it to an optional hook
// in s_hooks. Commands that need a context depend on an earlier create command, which fills the
// table slot but leaves the Direct3D device to a later command. Destroying a context trims the
// table, and an empty table gives up the thread binding. s_updating is raised while a context is
// torn down or its device reset.
std::vector<IDx9::DxContext*> s_contexts;
// Zero means that no thread is bound; the next DdiExecute then binds its caller.
uint32_t s_threadId = 0;
// Shared by reference through IDxUpdating, so code outside this table can see that a teardown or
// reset is under way.
bool s_updating = false;
int32_t s_shown = 0;
// The overlay writes its entries here during static initialisation, and the order of that between
// source files is not fixed. The members must therefore be constant-initialised: a constructor run
// at startup could wipe hooks that are already installed.
IDxHooks s_hooks;

// Drops trailing empty entries; an empty table unbinds the thread.
void TrimContexts() {
  while (!s_contexts.empty() && !s_contexts.back()) s_contexts.pop_back();
  if (s_contexts.empty()) {
    s_contexts.shrink_to_fit();
    s_threadId = 0;
  }
}

// Opens the scene if none is open, then clears. The inScene flag keeps a second clear in the same
// frame from calling BeginScene again, which Direct3D refuses inside a scene. A lost device
// returns DDI_DEVICE_LOST, which DdiExecute turns into success.
uint32_t CmdClear(IDx9::DxContext* c, const void* record) {
  // A context whose device could not be created yet is lost: the restore
  // below creates it.
  ASSERTMSG(c && (c->device || c->devLost), "context->device");
  if (!c) return DDI_ERR_NO_DEVICE;
  if (!c->inScene) {
    if (c->devLost) {
      // Restoring goes through the settings update (bits 0x80).
      if (!IDxSettingsUpdate(c, 0x80)) return DDI_DEVICE_LOST;
    }
    if (c->device->BeginScene() != D3D_OK) return DDI_DEVICE_LOST;
    c->inScene = true;
  }
  uint32_t bits = DdiGet32(record, DdiClear::FLAGS);
  uint32_t flags = 0;
  // An invalid render target id stands for the back buffer. With compatibility flag 0x80000 a back
  // buffer clear includes colour even when the command did not ask for it.
  bool backBuffer = c->devRenderTarget == DDI_INVALID_ID;
  if ((bits & 0x1) || (backBuffer && (c->adapter.compatFlags & 0x80000))) flags |= D3DCLEAR_TARGET;
  if (bits & 0x2) {
    ASSERTMSG(!c->depthDisabled, "!context->depthDisabled");
    flags |= D3DCLEAR_ZBUFFER;
  }
  // Direct3D 9 fails the whole Clear when stencil is requested without a stencil buffer, so the
  // bit is dropped here. Command bits 0x7 without stencil give TARGET and ZBUFFER.
  if ((bits & 0x4) && c->hasStencil) {
    ASSERTMSG(!c->depthDisabled, "!context->depthDisabled");
    flags |= D3DCLEAR_STENCIL;
  }
  // No rectangles are passed, so the clear covers the current viewport, with depth set to 1.0 (the
  // far end) and stencil to 0.
  c->device->Clear(0, nullptr, flags, DdiGet32(record, DdiClear::COLOR), 1.0f, 0);
  return DDI_OK;
}

uint32_t CmdClipPlanes(IDx9::DxContext* c, const void* record) {
  ASSERTMSG(c && c->device, "context->device");
  uint32_t count = DdiGet32(record, DdiClipPlanes::COUNT);
  // Four floats for each plane, so 2 planes make 8. The new set replaces the old one, and a count
  // of 0 empties it.
  c->clipPlaneArray.resize(size_t(count) * 4);
  for (uint32_t i = 0; i < count * 4; ++i)
    c->clipPlaneArray[i] = DdiGetF32(record, DdiClipPlanes::PLANES + i * 4);
  // A plane the device refuses is reported (7) rather than dropped silently.
  if (DdiGet32(record, DdiClipPlanes::IN_FRAME) && !c->devLost && s_hooks.applyClipPlanes)
    return s_hooks.applyClipPlanes(c);
  // Outside a frame, on a lost device or without the hook, the planes are just stored in the
  // context and the command still succeeds.
  return DDI_OK;
}

// Takes a context down from the inside out: first what the hooks made on the device, then the
// device, the window and the Direct3D reference, and last the context that all these steps read. A
// null context is allowed; then the slot is cleared and the table trimmed.
uint32_t CmdDestroy(uint32_t deviceId, IDx9::DxContext* c) {
  ASSERTMSG(!s_updating, "!s_updating");
  s_updating = true;
  if (c) {
    // The hooks run while c->device is still held, because they release objects that belong to it.
    // An unset hook is skipped.
    if (s_hooks.drawDestroy) s_hooks.drawDestroy(c);
    if (s_hooks.overlayDestroy) s_hooks.overlayDestroy(c);
    if (s_hooks.shaderFreeAll) s_hooks.shaderFreeAll(c);
    if (s_hooks.bufferDestroyAll) s_hooks.bufferDestroyAll(c);
    if (s_hooks.textureReleaseAll) s_hooks.textureReleaseAll(c);
    IDxCursorRelease(c);
    if (s_hooks.declarationsFree) s_hooks.declarationsFree(c);
    if (c->device) c->device->Release();
    c->device = nullptr;
    if (c->window) {
      IDxWindowDestroy(c);
    } else {
      // A context without a window is expected to be in mode 1, the mode CmdCreate sets before it
      // makes the window.
      ASSERTMSG(c->devMode == 1, "context->devMode == GR_MODE_HIDDEN");
    }
    if (c->acquired) IDxD3DRelease();
    delete c;
  }
  // The slot is emptied before the trim, which removes null entries from the end. With slots {A,
  // null, B}, destroying B leaves just A; destroying A first leaves all three slots, so that B
  // keeps its index.
  if (deviceId < s_contexts.size()) s_contexts[deviceId] = nullptr;
  TrimContexts();
  s_updating = false;
  return DDI_OK;
}

// Takes capability bits away from the context and tells the engine the new set. Nothing here gives
// a bit back.
uint32_t CmdDisableCaps(IDx9::DxContext* c, const void* record) {
  constexpr uint32_t allowDisable = 0xC08000;
  uint32_t disabled = DdiGet32(record, DdiDisableCaps::MASK);
  ASSERTMSG(disabled & allowDisable, "cmd.disabledDevCaps & allowDisable");
  if (!c) return DDI_ERR_NO_DEVICE;
  // Bit 0x800000 takes 0x400000 with it: a mask of 0x800000 becomes 0xC00000.
  if (disabled & 0x800000) disabled |= 0x400000;
  c->adapter.caps &= ~disabled;
  if (c->callbacks) {
    uint32_t mode = 0;
    c->callbacks->deviceGetMode(c->deviceId, &mode);
    // The reported value is the reduced set plus 0x200000 when the context has stencil. That bit
    // is added for the report and not written to adapter.caps.
    c->callbacks->deviceSetMetric(c->deviceId, mode, 19,
                                  c->adapter.caps | (c->hasStencil ? 0x200000 : 0), true);
  }
  return DDI_OK;
}

// Both outputs are optional: a null result or buffer pointer in the record skips that part. The
// result is 0 with compatibility flag 0x400000 and 1 otherwise.
uint32_t CmdAdapterVendor(IDx9::DxContext* c, const void* record) {
  if (!c) return DDI_ERR_NO_DEVICE;
  if (auto* result = DdiGetPtr<uint32_t>(record, DdiAdapterVendor::RESULT))
    *result = (c->adapter.compatFlags & 0x400000) ? 0 : 1;
  if (auto* buffer = DdiGetPtr<wchar>(record, DdiAdapterVendor::BUFFER))
    StrCopy(buffer, c->adapter.vendorName, DdiGet32(record, DdiAdapterVendor::CAPACITY));
  return DDI_OK;
}

uint32_t CmdFog(IDx9::DxContext* c, const void* record) {
  if (!c) return DDI_ERR_NO_DEVICE;
  uint32_t color = DdiGet32(record, DdiFog::COLOR);
  float start = DdiGetF32(record, DdiFog::START), end = DdiGetF32(record, DdiFog::END);
  // Fog that starts where it ends has no distance to thicken over (its factor
  // would divide by zero): it is off, as haze of that kind is.
  c->fogOn = end != 0 && end > start;
  if (end != 0 && end == start) LOG_MSG_ONCE_A(1, "%s", DX_FOG_EMPTY_RANGE);
  // The parameters let fog be computed as [3] - distance * [2], which is 1 at the start and 0 at
  // the end. Start 100 and end 300 give [2] = 0.005 and [3] = 1.5, so distance 200 gives 0.5. When
  // fog is off the old values stay, so readers must test fogOn first.
  if (c->fogOn) {
    c->fogParams[0] = start;
    c->fogParams[1] = end;
    c->fogParams[2] = 1.0f / (end - start);
    c->fogParams[3] = end / (end - start);
    constexpr float kByte = 0.003921569f;  // 1/255
    // The colour word holds red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7. Its top
    // byte is not used for the floats; alpha is fixed at 1.
    c->fogColor[0] = float((color >> 16) & 0xFF) * kByte;
    c->fogColor[1] = float((color >> 8) & 0xFF) * kByte;
    c->fogColor[2] = float(color & 0xFF) * kByte;
    c->fogColor[3] = 1.0f;
    c->fogColorWord = color;
  }
  return DDI_OK;
}

uint32_t CmdHaze(IDx9::DxContext* c, const void* record) {
  if (!c) return DDI_ERR_NO_DEVICE;
  // Compatibility flag 0x8 makes the command succeed without touching the haze state.
  if (c->adapter.compatFlags & 0x8) return DDI_OK;
  float start = DdiGetF32(record, DdiHaze::START), end = DdiGetF32(record, DdiHaze::END);
  // A range that is empty or reversed turns haze off, which also keeps the divisions below away
  // from zero. Start 100 and end 300 give 0.0025, 0.005 and 1.5 for [1] to [3].
  c->hazeOn = end > start;
  if (c->hazeOn) {
    c->hazeParams[0] = start;
    c->hazeParams[1] = 1.0f / (2.0f * (end - start));
    c->hazeParams[2] = 1.0f / (end - start);
    c->hazeParams[3] = end / (end - start);
  }
  return DDI_OK;
}

uint32_t CmdIme(IDx9::DxContext* c, const void* record) {
  // Without a window there is no input to direct, so the command counts as done.
  if (!c || !c->window) return DDI_OK;
  uint32_t command = DdiGet32(record, DdiIme::COMMAND);
  uint32_t arg1 = DdiGet32(record, DdiIme::ARG1), arg2 = DdiGet32(record, DdiIme::ARG2);
  HWindow window = c->window;
  switch (command) {
    case 0: ImeDisable(window); break;
    case 1: ImeEnable(window); break;
    case 2: ImeCandidateClose(); break;  // the list (word 3) has one candidate window here
    case 3: ImeCandidateSelect(arg1, arg2); break;
    case 4: ImeCandidateSelectAndPage(arg1, arg2); break;
    case 5: ImeCompositionCancel(); break;
    case 6: ImeCompositionComplete(); break;
    default: ErrAssert("No valid case for switch variable 'command'", __FILE__, __LINE__);
  }
  return DDI_OK;
}

// Builds the context in steps that can each fail. DdiExecute has already grown the table, so
// deviceId is a valid index.
uint32_t CmdCreate(uint32_t deviceId, const void* record) {
  auto* c = new IDx9::DxContext();
  c->callbacks = DdiGetPtr<const IGrCallbackTable>(record, DdiCreate::TABLE);
  if (s_contexts[deviceId]) delete s_contexts[deviceId];
  // The context enters the table before the steps that can fail. After an error it is still there,
  // and a destroy command can find it.
  s_contexts[deviceId] = c;
  c->deviceId = deviceId;
  // Mode 1 holds until the window exists and becomes 2 at the end; CmdDestroy checks for mode 1
  // when it finds no window.
  c->devMode = 1;
  c->acquired = true;
  if (!IDxD3DAcquire()) return DDI_ERR_NO_DIRECT3D;
  if (!IDxAdapterGet(DdiGet32(record, DdiCreate::ADAPTER), &c->adapter)) return DDI_ERR_NO_DEVICE;
  c->hasAdapter = true;
  if (!IDxWindowCreate(c)) return DDI_ERR_NO_DEVICE;
  ++s_shown;
  c->viewport[0] = c->viewport[1] = 0;
  c->viewport[2] = c->viewport[3] = 1;
  c->frameCounter = 1;
  c->frustumId = c->cursorTextureId = c->devRenderTarget = DDI_INVALID_ID;
  c->devMode = 2;
  // 53 of the vertex shader constants are set aside and the rest is divided by three, dropping the
  // remainder: 256 constants give 203 / 3 = 67 matrices.
  if (c->adapter.caps & 0x800000) c->boneMatrixCount = (c->adapter.vsConstants - 53) / 3;
  // The Direct3D device itself comes with the first settings update (command
  // 17) or command 13.
  return DDI_OK;
}

// The last argument is the result for a hook that is not installed, so each command decides
// whether a missing feature is an error or simply nothing to do.
uint32_t Hooked(uint32_t (*hook)(IDx9::DxContext*, const void*), IDx9::DxContext* c,
                const void* record, uint32_t nothing) {
  return hook ? hook(c, record) : nothing;
}

}  // namespace

IDxHooks& IDxGetHooks() { return s_hooks; }
bool& IDxUpdating() { return s_updating; }
int32_t& IDxShownCount() { return s_shown; }
uint32_t IDxContextTableSize() { return uint32_t(s_contexts.size()); }
uint32_t IDxBoundThread() { return s_threadId; }
// An id past the end of the table gives null, the same as an empty slot.
IDx9::DxContext* IDxContextForTest(uint32_t deviceId) {
  return deviceId < s_contexts.size() ? s_contexts[deviceId] : nullptr;
}

// Runs one record and sets *consumed to the bytes the caller must advance. The size is read before
// the switch, so it is set on failures and unknown types too.
uint32_t DdiExecuteCommand(uint32_t deviceId, IDx9::DxContext* c, const void* record,
                           uint32_t* consumed) {
  *consumed = DdiGet32(record, DDI_OFS_SIZE);
  uint32_t type = DdiGet32(record, DDI_OFS_TYPE);
  switch (type) {
    case DDI_CMD_CLEAR:
      return CmdClear(c, record);
    case DDI_CMD_CLIP_PLANES:
      return CmdClipPlanes(c, record);
    case DDI_CMD_DESTROY_WINDOW:
      // Just the window goes; the context stays in the table until a destroy command.
      if (c && c->window) IDxWindowDestroy(c);
      return DDI_OK;
    case DDI_CMD_COPY_TO_TEXTURE:
      if (c && c->devLost) return DDI_DEVICE_LOST;
      return Hooked(s_hooks.copyToTexture, c, record, DDI_ERR_NOT_POSSIBLE);
    case DDI_CMD_SET_CURSOR:
      if (!c || !(c->adapter.caps & 0x40)) return DDI_ERR_NOT_POSSIBLE;
      // The new cursor is stored first because IDxCursorRebuild is given nothing but the context.
      c->cursorHotX = DdiGet32(record, DdiSetCursor::HOT_X);
      c->cursorHotY = DdiGet32(record, DdiSetCursor::HOT_Y);
      c->cursorTextureId = DdiGet32(record, DdiSetCursor::TEXTURE);
      IDxCursorRebuild(c);
      return DDI_OK;
    case DDI_CMD_DESTROY:
      return CmdDestroy(deviceId, c);
    case DDI_CMD_DISABLE_CAPS:
      return CmdDisableCaps(c, record);
    case DDI_CMD_ADAPTER_VENDOR:
      return CmdAdapterVendor(c, record);
    case DDI_CMD_GET_WINDOW:
      if (!IDxD3DGet()) return DDI_ERR_NO_DIRECT3D;
      if (auto* out = DdiGetPtr<void*>(record, DdiGetWindow::RESULT))
        *out = c ? c->window : nullptr;
      return DDI_OK;
    case DDI_CMD_FOG:
      return CmdFog(c, record);
    case DDI_CMD_HAZE:
      return CmdHaze(c, record);
    case DDI_CMD_IME:
      return CmdIme(c, record);
    case DDI_CMD_CREATE:
      return CmdCreate(deviceId, record);
    case DDI_CMD_RESET:
      if (!c || !c->device) return DDI_ERR_NO_DEVICE;
      // An open scene is closed before the reset and the flag cleared with it, so the next clear
      // begins a new one.
      if (c->inScene) {
        c->device->EndScene();
        c->inScene = false;
      }
      if (!c->devLost && !(c->adapter.compatFlags & 0x2000)) {
        // Remembers whether an update was already running. A nested reset then leaves s_updating
        // raised for the outer one to lower.
        bool outer = !s_updating;
        s_updating = true;
        IDxCreateOrReset(c);
        if (outer) s_updating = false;
      }
      return DDI_OK;
    case DDI_CMD_PERF_DISPLAY:
      if (!c || !c->device) return DDI_ERR_NO_DEVICE;
      if (c->devLost) return DDI_DEVICE_LOST;
      return Hooked(s_hooks.perfDisplay, c, record, DDI_OK);
    case DDI_CMD_PRESENT:
      return IDxPresent(c, record);
    case DDI_CMD_READ_PIXELS:
      return Hooked(s_hooks.readPixels, c, record, DDI_ERR_BAD_COMMAND);
    case DDI_CMD_SETTINGS:
      if (!IDxD3DGet()) {
        ErrAssert("d3d", __FILE__, __LINE__);
      }
      // A context without a window has nothing to apply settings to, and this counts as success.
      if (!c || !c->window) return DDI_OK;
      return IDxSettingsUpdate(c, DdiGet32(record, DdiSettings::BITS)) ? DDI_OK
                                                                        : DDI_ERR_SETTINGS;
    case DDI_CMD_RENDER_TARGET:
      return Hooked(s_hooks.renderTarget, c, record, DDI_ERR_NOT_POSSIBLE);
    case DDI_CMD_VIEWPORT:
      return Hooked(s_hooks.viewport, c, record, DDI_ERR_NOT_POSSIBLE);
    case DDI_CMD_BATCH:
      // A batch spans at least its header, so a size word of 0 cannot stall the loop.
      *consumed = std::max(DdiGet32(record, DdiBatch::BYTES), uint32_t(DdiBatch::SIZE));
      if (c && (c->devLost || c->devResetRequested) && c->inScene) return DDI_OK;
      return Hooked(s_hooks.batch, c, record, DDI_OK);
    case DDI_CMD_BATCH_COLLAGE:
    case DDI_CMD_DRAW_DYNASET:
    case DDI_CMD_DRAW_GEOSET:
      ErrAssert("Encountered draw command outside of draw batch", __FILE__, __LINE__);
    case DDI_CMD_ADAPTER_INFO: {
      // Needs no context, but DdiExecute has grown the table for this id. The trim removes that
      // empty slot again: a query on an empty table leaves it empty and the thread unbound, so
      // another thread may create the device later.
      uint32_t result = IDxCmdAdapterInfo(record);
      TrimContexts();
      return result;
    }
    case DDI_CMD_DISPLAY_MODE:
      return IDxCmdDisplayMode(record);
    case DDI_CMD_RELEASE_ID:
      // Type 7 ids go to the shader hook first and then, like other types, to the general release
      // hook, whose result is returned.
      if (c && s_hooks.shaderRelease && DdiGet32(record, DdiReleaseId::TYPE) == 7)
        s_hooks.shaderRelease(c, DdiGet32(record, DdiReleaseId::ID));
      if (s_hooks.releaseId)
        return s_hooks.releaseId(c, DdiGet32(record, DdiReleaseId::TYPE),
                                 DdiGet32(record, DdiReleaseId::ID));
      return DDI_OK;
    case DDI_CMD_LIGHT: {
      if (!c) return DDI_ERR_NO_DEVICE;
      IDxLightStore(c, record);
      return DDI_OK;
    }
    case DDI_CMD_PERF_GRAPH:
      return Hooked(s_hooks.perfGraph, c, record, DDI_OK);
    case DDI_CMD_VALIDATE_MATERIAL:
      if (!c || !c->device) return DDI_ERR_NO_DEVICE;
      if (c->devLost) return DDI_DEVICE_LOST;
      return Hooked(s_hooks.validateMaterial, c, record, DDI_ERR_NOT_POSSIBLE);
    case DDI_CMD_TEXTURE_USE:
      if (!c || !c->device || c->devLost) return DDI_OK;
      return Hooked(s_hooks.textureUse, c, record, DDI_OK);
    case DDI_CMD_TEXTURE_REGION:
      return Hooked(s_hooks.textureRegion, c, record, DDI_OK);
    default:  // 19, 25, 31 and above 34
      return DDI_ERR_BAD_COMMAND;
  }
}

// Runs the records in a buffer of the given byte length in order. The result is that of the last
// record, since each one overwrites the result before it.
uint32_t DdiExecute(uint32_t deviceId, uint32_t bytes, const void* buffer) {
  uint32_t threadId = uint32_t(gettid());
  if (s_threadId == 0) s_threadId = threadId;
  ASSERTMSG(s_threadId == threadId, "s_threadId == threadId");
  if (s_contexts.size() < size_t(deviceId) + 1) s_contexts.resize(size_t(deviceId) + 1, nullptr);
  IDx9::DxContext* context = s_contexts[deviceId];
  // The previous precision is put back after the loop, so code between here and there must not
  // return early.
  uint32_t saved = OsFpuSetPrecision(0);  // single precision
  uint32_t result = DDI_OK;
  const auto* record = static_cast<const uint8_t*>(buffer);
  while (bytes) {
    uint32_t consumed = 0;
    result = DdiExecuteCommand(deviceId, context, record, &consumed);
    // A lost device or pending reset is not an error for the caller; the rest of the buffer still
    // runs.
    if (result == DDI_DEVICE_LOST || result == DDI_RESET_PENDING) result = DDI_OK;
    record += consumed;
    // bytes is unsigned, so a record size larger than what is left is cut to the remainder.
    // Without this the count would wrap and the loop would run on past the buffer.
    bytes -= consumed < bytes ? consumed : bytes;
  }
  OsFpuSetPrecision(saved);
  return result;
}

// Has the signature of DdiExecute but refuses every buffer without reading it.
uint32_t DdiNullExecute(uint32_t, uint32_t, const void*) { return DDI_ERR_NOT_POSSIBLE; }
