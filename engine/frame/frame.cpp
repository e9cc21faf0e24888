// The frame record and its lifecycle: creation under a parent, the close
// request, destruction of a frame and its subtree, and the state word.
#include <algorithm>
#include <cstring>
#include <new>

#include "base/os/ospath.h"
#include "base/rtl/log.h"
#include "base/rtl/path.h"
#include "base/rtl/str.h"
#include "engine/event/event.h"
#include "engine/event/eventinput.h"
#include "engine/event/evtgr.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frcursor.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frmodel.h"
#include "engine/frame/frscale.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grimage.h"

namespace {

// Creation; returns the new frame's id (no longer valid when a handler
// destroyed the frame before creation finished).
FrameId Create(IFrame* parent, uint32_t styles, int32_t childCode, FrameProc proc,
               uintptr_t createParam, const wchar* name) {
  // The record and its parts, in the record's order.
  IFrame* frame = new (MemAlloc(sizeof(IFrame), 0, __FILE__, __LINE__)) IFrame;
  FrCacheCreate(frame);
  FrContentCreate(frame);
  FrCursorCreate(frame);
  FrKeyCreate(frame);
  FrLayoutCreate(frame);
  FrMouseCreate(frame);
  frame->msg.Init(frame, childCode);
  FrRectCreate(frame, parent);
  FrRelationEnter(frame, parent, childCode, name);
  frame->state = FRAME_STATE_INITIAL;
  frame->styles = styles;
  frame->textStyle = parent ? parent->textStyle : 0;
  frame->timers.m_frame = frame;
  FrameId id = frame->msg.m_id;

  // The class chain, then the parts' creation hooks, then message 9 base first.
  TArray<uintptr_t> createParams(FRAME_CLASS_GROWTH);
  frame->msg.BuildChain(parent ? parent->msg.m_id : 0, proc, createParam, &createParams);
  if (!CMsg::Validate(id)) return id;
  FrContentOnCreate(frame);
  FrKeyOnCreate(frame);
  FrMouseOnCreate(frame);
  FrRectOnCreate(frame);
  FrRelationRegisterPopup(frame);
  if (!CMsg::Validate(id)) return id;
  uint32_t initial = 0;
  if (frame->styles & FRAME_STYLE_HIDDEN) initial |= FRAME_STATE_HIDDEN;
  if (frame->styles & FRAME_STYLE_DISABLED) initial |= FRAME_STATE_DISABLED;
  if (initial) FrameStateChange(frame, initial, 0, 0);
  if (!frame->msg.CreateClasses(createParams)) return id;

  FrameStateChange(frame, FRAME_STATE_CREATED, 0, 0);
  frame->msg.Notify(FRAME_NOTIFY_CREATED, 0, 0);
  if (!CMsg::Validate(id)) return id;
  frame->msg.Send(FRAME_MSG_CREATED, nullptr, nullptr);
  return id;
}

// Destruction step 4: the current last child, each completely, until none is
// left or this frame is gone. False when the frame is gone.
bool DestroyChildren(IFrame* frame) {
  FrameId id = frame->msg.m_id;
  while (IFrame* child = FrRelationGetRelative(frame, FRAME_REL_LAST_CHILD, nullptr)) {
    FrameDestroyInternal(child);
    if (!CMsg::Validate(id)) return false;
  }
  return true;
}

}  // namespace

IFrame* FrameLookupChecked(FrameId frameId) {
  ASSERTMSG(frameId, "frameId");
  return CMsg::Lookup(frameId);
}

void FrameStateChange(IFrame* frame, uint32_t set, uint32_t clear, uint32_t toggle) {
  uint32_t old = frame->state;
  uint32_t now = (set | (old & ~clear)) ^ toggle;
  frame->state = now;
  uint32_t changed = old ^ now;
  // The key and mouse hooks send messages (focus, key and button releases)
  // whose handlers may destroy the frame: the hooks after them are skipped.
  FrameId id = frame->msg.m_id;
  FrCacheOnState(frame, now, changed);
  FrContentOnState(frame, now, changed);
  if (!CMsg::Validate(id)) return;
  FrKeyOnState(frame, now, changed);
  if (!CMsg::Validate(id)) return;
  FrMouseOnState(frame, now, changed);
}

IFrame* FrameCreateInternal(IFrame* parent, uint32_t styles, int32_t childCode, FrameProc proc,
                            uintptr_t createParam, const wchar* name) {
  return IdMgrFind(Create(parent, styles, childCode, proc, createParam, name));
}

FrameId FrameCreate(FrameId parent, uint32_t styles, int32_t childCode, FrameProc proc,
                    uintptr_t createParam, const wchar* name) {
  IFrame* parentFrame = parent ? CMsg::Lookup(parent) : FrRelationGetRoot();
  ASSERTMSG(parentFrame, "root");
  return Create(parentFrame, styles, childCode, proc, createParam, name);
}

bool FrameCloseInternal(IFrame* frame) {
  FrameId id = frame->msg.m_id;
  uintptr_t reply = 0;
  frame->msg.Send(FRAME_MSG_QUERY_CLOSE, nullptr, &reply);
  if (!CMsg::Validate(id)) return true;
  if (reply) return false;
  frame->msg.Notify(FRAME_NOTIFY_CLOSE, 0, reinterpret_cast<uintptr_t>(&reply));
  if (!CMsg::Validate(id)) return true;
  if (reply) return false;
  FrameDestroyInternal(frame);
  return true;
}

void FrameClose(FrameId frameId) { FrameCloseInternal(FrameLookup(frameId)); }

void FrameDestroyInternal(IFrame* frame) {
  ASSERTMSG(frame->state & FRAME_STATE_CREATED, "frame->state.Test(FRAME_STATE_CREATED)");
  FrameId id = frame->msg.m_id;
  // A handler may destroy the frame again while it is destroying: the inner
  // call finishes the destruction and this one stops at its next check. Each
  // step below is safe to reach twice.
  if (!(frame->state & FRAME_STATE_DESTROYING)) {
    FrameStateChange(frame, FRAME_STATE_DESTROYING, 0, 0);
    frame->msg.Notify(FRAME_NOTIFY_DESTROYING, 0, 0);
  }
  if (!CMsg::Validate(id)) return;
  if (!DestroyChildren(frame)) return;
  if (!FrRelationRemovePopup(frame)) return;
  if (!frame->msg.DestroyClasses()) return;
  // Children that handlers made meanwhile go too, before the lists are let go:
  // a child left behind would point at a freed parent.
  if (!DestroyChildren(frame)) return;
  // No message reaches the frame's classes from here on.
  // Their focus and mouse-over messages go to other frames, whose handlers
  // may destroy this one.
  if (!FrKeyFreeRegistrations(frame)) return;
  if (!FrMouseFreeState(frame)) return;
  FrDecodeCancel(frame);
  FrTipDestroy(frame);
  FrTimerDestroy(frame);
  FrRelationLeave(frame);
  FrRectDestroy(frame);
  FrNonClientDestroy(frame);
  frame->msg.Destroy();
  FrMouseDestroy(frame);
  FrLayoutDestroy(frame);
  FrKeyDestroy(frame);
  FrCursorDestroy(frame);
  FrContentDestroy(frame);
  FrCacheDestroy(frame);
  frame->~IFrame();
  MemFree(frame);
}

void FrameDestroy(FrameId frameId) {
  if (IFrame* frame = IdMgrFind(frameId)) FrameDestroyInternal(frame);
}

void FrameDestroyChildren(FrameId frameId) {
  if (IFrame* frame = IdMgrFind(frameId)) DestroyChildren(frame);
}

bool FrameIsValid(FrameId frameId) { return CMsg::Validate(frameId); }

void FrameValidate(FrameId frameId) { ASSERTMSG(CMsg::Validate(frameId), "Validate(id)"); }

bool FrameIsDestroying(FrameId frameId) {
  return (FrameLookup(frameId)->state & FRAME_STATE_DESTROYING) != 0;
}

bool FrIsVisible(const IFrame* frame) {
  for (; frame; frame = frame->relation.GetParent())
    if (frame->state & FRAME_STATE_INVISIBLE) return false;
  return true;
}

bool FrIsEnabledInTree(const IFrame* frame) {
  for (; frame; frame = frame->relation.GetParent()) {
    if (frame->state & FRAME_STATE_DISABLED) return false;
    if (frame->styles & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY)) break;
  }
  return true;
}

bool FrIsDescendantOrSelf(const IFrame* ancestor, const IFrame* frame) {
  for (; frame; frame = frame->relation.GetParent())
    if (frame == ancestor) return true;
  return false;
}

bool FrameIsVisible(FrameId frameId) { return FrIsVisible(FrameLookup(frameId)); }

bool FrameIsEnabledInTree(FrameId frameId) { return FrIsEnabledInTree(FrameLookup(frameId)); }

// ---------------------------------------------------------------------------
// Start-up, shutdown and the tick and render events

namespace {

bool s_initialized = false;
float s_raw = 0;            // seconds of the last tick
float s_smoothed = 0;       // the same, smoothed
float s_average = 0.03f;    // moving average of short frame times
float s_carry = 0;          // smoothing error not yet passed on
bool s_sizeKnown = false;   // nothing is drawn until a usable screen size arrives
float s_accumulated = 0;    // smoothed time of ticks that were not drawn
bool s_clearPending = false;
void** s_captureBits = nullptr;  // capturing: the back buffer as ARGB 8888
void** s_bufferBits = nullptr;   // and as RGB 888 for the bitmap file
uint32_t s_captureCount = 0;

constexpr ImgDims kCaptureDims{640, 480};

// The tick smoothing and render accumulation as at start.
void ResetTiming() {
  s_raw = s_smoothed = s_carry = s_accumulated = 0;
  s_average = 0.03f;
  s_clearPending = false;
}
constexpr float kShortFrame = 0.25f;
constexpr float kSmoothing = 0.125f;

}  // namespace

void FrOnCursorShowEvent(const EventInfo* info, const void* data) {
  ASSERTMSG(info->bytes >= sizeof(uint32_t), "hdr.bytes >= sizeof(*data)");
  uint32_t show;
  std::memcpy(&show, data, sizeof(show));
  FrameShowCursor(show != 0);
}

void FrOnImeModeEvent(const EventInfo* info, const void* data) {
  ASSERTMSG(info->bytes >= 3 * sizeof(uint32_t), "hdr.bytes >= sizeof(*data)");
  uint32_t words[3];
  std::memcpy(words, data, sizeof(words));
  if (words[2] == 3 && words[0] == 0 &&
      GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_DIALOG_MODE) == 0) {
    GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_DIALOG_MODE, 1);
    GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_MULTISAMPLE, 0);
  }
  const uint32_t previous = FrKeyGetImeKind();
  FrKeyImeModeStep(data);
  if (words[2] != previous) {
    FrameMsgImeKind msg{int32_t(previous), int32_t(words[2])};
    CMsg::Broadcast(FRAME_MSG_IME_KIND, &msg, nullptr);
  }
}

void FrOnPostedEvent(const EventInfo* info, const void* data) {
  // Posted events can come from a recorded file: one too short to hold its
  // header is dropped.
  if (info->bytes < sizeof(PostedEvent)) {
    LogMsgA(2, "Frame: Posted data event of %u bytes ignored", info->bytes);
    return;
  }
  FrameMsgPostedData msg{};
  std::memcpy(msg.words, data, sizeof(msg.words));
  // Readers trust words[2] as the payload's size: one that claims more than
  // the event carries (a damaged or hostile record) is cut to what is there.
  const uint32_t carried = info->bytes - uint32_t(sizeof(PostedEvent));
  if (msg.words[2] > carried) {
    static bool s_logged = false;
    if (!s_logged)
      LogMsgA(2, "Frame: Posted data event %u claims %u bytes, carries %u", msg.words[0],
              msg.words[2], carried);
    s_logged = true;
    msg.words[2] = carried;
  }
  msg.data = static_cast<const uint8_t*>(data) + sizeof(PostedEvent);
  CMsg::Broadcast(FRAME_MSG_POSTED_DATA, &msg, nullptr);
}

namespace {

bool CaptureFolderExists() {
  TArray<PathFindRecord> found;
  PathFindFiles(&found, u"Capture", PATH_FIND_DIRS);
  for (const PathFindRecord& record : found)
    if (record.flags & PATH_FIND_DIRS) return true;
  return false;
}

// Writes the frame just drawn to the next numbered bitmap of "Capture". A
// frame that cannot be read or written leaves no file (logged once each), and
// its number is not reused: file n is always rendered frame n.
void CaptureFrame() {
  static bool s_readFailureLogged = false;
  static bool s_saveFailureLogged = false;
  wchar name[MAX_PATH];
  wchar path[MAX_PATH];
  const uint32_t number = s_captureCount++;
  StrPrintf(name, MAX_PATH, u"%08u.bmp", number);
  PathCombine(path, u"Capture", name, MAX_PATH);
  const uint32_t dims[2] = {kCaptureDims.x, kCaptureDims.y};
  if (!GrDeviceReadPixels(nullptr, GR_FORMAT_ARGB8888, dims, s_captureBits[0])) {
    if (!s_readFailureLogged) LogMsgA(2, "Frame: Capture %u read no pixels; not written", number);
    s_readFailureLogged = true;
    return;
  }
  ASSERTMSG(s_bufferBits, "s_bufferBits");
  GrImageBlt(s_bufferBits, nullptr, GR_FORMAT_RGB888, s_captureBits, nullptr, GR_FORMAT_ARGB8888,
             kCaptureDims, 1, 0);
  if (!GrImageSaveFile(path, s_bufferBits, nullptr, GR_FORMAT_RGB888, kCaptureDims, 1)) {
    if (!s_saveFailureLogged) LogMsgA(2, "Frame: Capture %u could not be written", number);
    s_saveFailureLogged = true;
  }
}

// The frame system's handlers, in the order FrameInitialize registers them.
struct Registration {
  uint32_t id;
  EventHandler handler;
};
constexpr Registration kHandlers[] = {
    {EVENT_TICK, FrameOnTick},
    {EVENT_RENDER, FrameOnRender},
    {EVENT_CHAR, FrKeyOnCharEvent},
    {EVENT_CURSOR_LOCK, FrOnCursorShowEvent},
    {EVENT_IME_CLOSED, FrKeyOnImeClosedEvent},
    {EVENT_IME_CANDIDATES, FrKeyOnImeCandidatesEvent},
    {EVENT_IME_CANDIDATES_UPDATE, FrKeyOnImeCandidatesUpdateEvent},
    {EVENT_CHAR_REPOSTED, FrKeyOnImeCharEvent},
    {EVENT_IME_MODE, FrOnImeModeEvent},
    {EVENT_IME_READING, FrKeyOnImeReadingEvent},
    {EVENT_IME_READING_CLOSED, FrKeyOnImeReadingClosedEvent},
    {EVENT_IME_LANGUAGE, FrKeyOnImeNoticeEvent},
    {EVENT_IME_COMPOSITION, FrKeyOnImeCompositionEvent},
    {EVENT_KEY_DOWN, FrKeyOnKeyDownEvent},
    {EVENT_KEY_UP, FrKeyOnKeyUpEvent},
    {EVENT_BUTTON_DOWN, FrMouseOnButtonDownEvent},
    {EVENT_MOUSE_LEAVE, FrMouseOnLeaveEvent},
    {EVENT_MOUSE_MOVE, FrMouseOnMoveEvent},
    {EVENT_MOUSE_DELTA, FrMouseOnDeltaEvent},
    {EVENT_BUTTON_UP, FrMouseOnButtonUpEvent},
    {EVENT_WHEEL, FrMouseOnWheelEvent},
    {EVENT_POSTED, FrOnPostedEvent},
    {EVENT_RESIZED, FrameOnScreenSize},
};

}  // namespace

void FrameInitialize(HGrDevice device) {
  ASSERTMSG(!s_initialized, "!s_initialized");
  ASSERTMSG(device, "device");
  if (EventContextIsPlayback()) {
    FrameShowCursor(false);
    if (CaptureFolderExists()) {
      GrDeviceSetModeMetric(device, GR_MODE_HIDDEN, GR_METRIC_BACKBUFFER_CX, kCaptureDims.x);
      GrDeviceSetModeMetric(device, GR_MODE_HIDDEN, GR_METRIC_BACKBUFFER_CY, kCaptureDims.y);
      GrDeviceSetMode(device, GR_MODE_HIDDEN);
      ASSERTMSG(!s_captureBits, "!s_captureBits");
      ASSERTMSG(!s_bufferBits, "!s_bufferBits");
      s_captureBits = GrImageAlloc(GR_FORMAT_ARGB8888, kCaptureDims, 1, nullptr);
      s_bufferBits = GrImageAlloc(GR_FORMAT_RGB888, kCaptureDims, 1, nullptr);
    }
  }
  EvtGrBindDevice(device);
  for (const Registration& r : kHandlers) EventHandlerRegister(r.id, r.handler, 0);
  const EventScreenSize size = EventGetScreenSize();
  s_sizeKnown = size.width && size.height;
  if (s_sizeKnown)
    FrameSetScreenSize(size.width, size.height);
  else
    FrameSetScreenSize(1024, 768);
  FrameCreateInternal(nullptr, 0, 0, nullptr, 0, nullptr);
  s_initialized = true;
}

void FrameShutdown() {
  if (!s_initialized) return;
  if (IFrame* root = FrRelationGetRoot()) FrameDestroyInternal(root);
  if (s_captureBits) {
    GrImageFree(s_captureBits);
    ASSERTMSG(s_bufferBits, "s_bufferBits");
    GrImageFree(s_bufferBits);
    s_captureBits = s_bufferBits = nullptr;
  }
  FrameReleaseArt();
  FrameFontFlush();
  // A later start begins as the first did.
  ResetTiming();
  s_sizeKnown = false;
  s_captureCount = 0;
  s_initialized = false;
}

bool FrameIsInitialized() { return s_initialized; }

void FrStartupTestReset() {
  ResetTiming();
  s_sizeKnown = true;
}

void FrTimingTestReset() { ResetTiming(); }

EventHandler FrameGetEventHandler(uint32_t id) {
  for (const Registration& r : kHandlers)
    if (r.id == id) return r.handler;
  return nullptr;
}

void FrameOnTick(const EventInfo* info, const void* data) {
  uint32_t ms;
  ASSERTMSG(info->bytes == sizeof(ms), "hdr.bytes == sizeof(*data)");
  std::memcpy(&ms, data, sizeof(ms));
  const float raw = float(ms) / 1000.0f;
  float smoothed;
  if (raw < kShortFrame) {
    s_average += (raw - s_average) * kSmoothing;
    smoothed = s_average + s_carry * kSmoothing;
    s_carry += raw - smoothed;
  } else {
    smoothed = raw + s_carry;
    s_carry = 0;
  }
  s_raw = raw;
  s_smoothed = smoothed;
  if (smoothed <= 0) return;
  FrameReleaseIds();
  FrameMsgTick msg{smoothed, raw};
  CMsg::Broadcast(FRAME_MSG_TICK, &msg, nullptr);
}

void FrameOnRender(const EventInfo* info, const void* /*data*/) {
  if (s_smoothed <= 0) return;
  ASSERTMSG(info->out, "param");
  FrameMsgRender render{s_smoothed, s_raw, static_cast<EventRenderOut*>(info->out)};
  CMsg::Broadcast(FRAME_MSG_RENDER, &render, nullptr);
  FrTimerAdvance(s_raw);
  if (!s_sizeKnown) {
    s_accumulated += s_smoothed;
    return;
  }
  float elapsed = s_smoothed;
  if (s_accumulated != 0) {
    elapsed = s_accumulated;
    s_accumulated = 0;
  }
  ASSERTMSG(elapsed >= 0, "renderElapsed >= 0");
  elapsed = std::min(elapsed, 1.0f);
  FrRectLayoutPass();
  FrMouseUpdateDeferred();
  GrDeviceValidate(nullptr);
  FrameMsgLayoutDone done{elapsed};
  CMsg::Broadcast(FRAME_MSG_LAYOUT_DONE, &done, nullptr);
  FrContentUpdate(elapsed);
  FrCursorUpdate();
  if (s_clearPending) {
    const uint32_t black = 0;
    GrDeviceClear(nullptr, GR_CLEAR_DEPTH, &black);
    s_clearPending = false;
  }
  FrCacheDraw(elapsed);
  FrCursorDraw(elapsed);
  if (s_captureBits) CaptureFrame();
  CMsg::Broadcast(FRAME_MSG_DRAWN, nullptr, nullptr);
  GrDeviceEndFrame(nullptr);
}

void FrameOnScreenSize(const EventInfo* info, const void* data) {
  uint32_t size[2];
  ASSERTMSG(info->bytes == sizeof(size), "hdr.bytes == sizeof(*data)");
  std::memcpy(size, data, sizeof(size));
  // Replayed records are outside data: a side beyond any display is not usable.
  bool usable = size[0] && size[1] && float(size[0]) / float(size[1]) > 0;
  if (usable && (size[0] > FRAME_SCREEN_SIDE_MAX || size[1] > FRAME_SCREEN_SIDE_MAX)) {
    LogMsgA(2, "Frame: Screen size %ux%u is out of range", size[0], size[1]);
    usable = false;
  }
  if (s_sizeKnown && !usable) s_accumulated = 0;
  s_sizeKnown = usable;
  if (!usable) return;
  FrameSetScreenSize(size[0], size[1]);
  FrRectRelayoutAll();
  FrCursorOnScreenSize();
  s_clearPending = true;
}
