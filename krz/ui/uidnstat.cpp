// The network and download indicator and the clock.
#include "krz/ui/uidnstat.h"

#include <cstring>
#include <limits>

#include "base/os/addr.h"
#include "base/os/ostime.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlimage.h"
#include "engine/controls/ctlinstance.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frmargins.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtip.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grperf.h"
#include "engine/gr/grtex2d.h"
#include "engine/text/text.h"
#include "krz/const/constfmt.h"
#include "krz/mission/missioncli.h"
#include "krz/pref/prapi.h"
#include "krz/ui/uitip.h"

namespace {

// The process-wide background-download flag and the indicator's tracking mark.
uint32_t s_backgroundFlag = 1;
// True between downloadTrackBegin and downloadTrackEnd. It is shared by all indicators, not kept
// per instance.
bool s_tracking = false;

// Callers check s_tracking first, which keeps each end paired with a begin.
void StopTracking() {
  s_tracking = false;
  UiIndicatorGetCalls().downloadTrackEnd();
}

constexpr float TIMER_PERIOD = 1.0f;
// Compared with the tick time summed in m_idle since the last progress.
constexpr float DOWNLOAD_LINGER = 3.0f;
// One past the three latency icons 0 to 2, so a test for less than ICON_NONE also bounds the image
// index.
constexpr uint32_t ICON_NONE = 3;
constexpr float ICON_SIZE = 16.0f;

// The latency icons of every indicator, made when the class registers.
HFrameImageList s_latencyIcons = nullptr;

// The indicator runs on two clocks. Each tick polls the download and shows or hides its icon, a
// child frame. The timer fetches the ping and rebuilds the tip, which also picks the latency icon
// that the paint message draws on the frame itself.
class UiDnStat : public CtlInstance {
 public:
  void OnCreate(const FrameMsgHeader* hdr, uintptr_t createParam);
  bool OnMessage(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result);
  void OnDestroy(const FrameMsgHeader* hdr) {
    (void)hdr;
    HandleCloseSafe(m_iconTexture);
    m_iconTexture = nullptr;
  }

 private:
  void Tick(float dt);
  void UpdateTip();

  uint32_t m_average = 0;
  // The last polled amount; a poll that differs from it counts as progress.
  uint64_t m_amount = 0;
  uint32_t m_latency = 0;
  bool m_iconShown = false;
  uint32_t m_latencyIcon = ICON_NONE;
  // Infinity plus any tick time stays infinite, so the linger test fails until a download starts
  // and sets this to 0.
  float m_idle = std::numeric_limits<float>::infinity();
  // The download icon's file texture, kept while the icon lives: a file
  // texture whose last handle closes while its file still loads never
  // finishes loading for the material that holds it.
  HGrTexture m_iconTexture = nullptr;
};

void UiDnStat::OnCreate(const FrameMsgHeader* hdr, uintptr_t createParam) {
  (void)createParam;
  const FrameId id = hdr->frameId;
  FrameSetMouseFlags(id, 16, 40);
  // Takes the present amount as the baseline, so that earlier downloads do not look like progress
  // on the first tracked tick.
  UiIndicatorGetCalls().downloadPoll(&m_amount);
  FrameRegisterMessage(id, FRAME_MSG_TICK);

  const FrameId icon = FrameCreate(id, FRAME_STYLE_PARENT_REMEASURE, 0, CtlImgProc, 0, nullptr);
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(UI_DNSTAT_FILE_DOWNLOAD_ICON, path);
  HGrTexture texture = GrTextureCreateFromFile(path, 16);
  const uint32_t texOp = 7, texFlags = 384;
  HGrMaterial material = GrMaterialCreate(1, &texture, &texOp, &texFlags, nullptr, nullptr, 992, 0);
  CtlImgSetImage(icon, material, {ICON_SIZE, ICON_SIZE}, {1, 1}, {0, 0});
  HandleCloseSafe(material);
  // Only the material handle is given up above; the texture handle is held until OnDestroy.
  m_iconTexture = texture;
  // Starts hidden to agree with m_iconShown, because Tick calls FrameShow only when that state
  // changes.
  FrameShow(icon, 0);

  FrameSetTimer(id, 0, TIMER_PERIOD);
  // Gives the frame a tip before the first timer fires; the latency is still 0 then, so its part
  // is left out.
  UpdateTip();
}

bool UiDnStat::OnMessage(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
  switch (hdr->msgId) {
    case FRAME_MSG_PAINT: {
      const auto* paint = static_cast<const FrameMsgPaint*>(param);
      if (m_latencyIcon < ICON_NONE && s_latencyIcons) {
        FrameContentAddImage(m_frameId, paint->clientRect, s_latencyIcons, m_latencyIcon, 0,
                             nullptr);
      }
      break;
    }
    case FRAME_MSG_REMEASURED: {
      const auto* msg = static_cast<const FrameMsgRemeasured*>(param);
      if (FrameId icon = FrameGetChild(m_frameId, 0)) {
        FrameRect r{0, 0, msg->clientWidth, msg->clientHeight};
        FrameSetMargins(icon, FRAME_MARGINS_CENTER, &r, nullptr);
      }
      break;
    }
    case FRAME_MSG_MEASURE: {
      *result = FrameDefProc(hdr, param, reply);
      const auto* msg = static_cast<const FrameMsgMeasure*>(param);
      // Replaces the size that the default handling measured, and the early return keeps that
      // handling from running a second time below.
      if (msg->result) *msg->result = {ICON_SIZE, ICON_SIZE};
      return true;
    }
    case FRAME_MSG_TIMER: {
      if (static_cast<const FrameMsgTimer*>(param)->code != 0) break;
      // The timer is set anew at each firing to keep the refresh going.
      FrameSetTimer(m_frameId, 0, TIMER_PERIOD);
      UiIndicatorGetCalls().getPing(&m_latency, &m_average);
      UpdateTip();
      break;
    }
    case FRAME_MSG_TICK:
      Tick(static_cast<const FrameMsgTick*>(param)->smoothed);
      break;
    default:
      return false;
  }
  *result = FrameDefProc(hdr, param, reply);
  return true;
}

void UiDnStat::Tick(float dt) {
  const UiIndicatorCalls& calls = UiIndicatorGetCalls();
  m_idle += dt;
  bool shown = false, changed = false;
  if (s_backgroundFlag) {
    const bool pending = calls.downloadIsBusy();
    if (s_tracking || pending) {
      // The first busy tick opens the tracking and restarts the linger time.
      if (!s_tracking) {
        m_idle = 0;
        s_tracking = true;
        calls.downloadTrackBegin(false, false);
      }
      uint64_t amount = 0;
      calls.downloadPoll(&amount);
      changed = amount != m_amount;
      // The icon outlasts the download by the linger time. With ticks of 0.5 after the last
      // progress, it still shows when m_idle is 3.0 and hides at 3.5, unless a download is busy.
      shown = changed || m_idle <= DOWNLOAD_LINGER || pending;
      if (changed) m_amount = amount;
    }
  }
  if (shown != m_iconShown) {
    m_iconShown = shown;
    if (FrameId icon = FrameGetChild(m_frameId, 0)) FrameShow(icon, shown ? 1 : 0);
    // Tracking ends together with the icon, so a pause shorter than the linger time does not end
    // it.
    if (!shown && s_tracking) StopTracking();
  }
  if (changed) {
    // Done after the visibility is settled, so the linger time counts from this tick's progress.
    m_idle = 0;
    UpdateTip();
  }
}

void UiDnStat::UpdateTip() {
  uint8_t target[MISSION_TARGET_BYTES] = {};
  UiIndicatorGetCalls().getConnectTarget(target);
  TextBuffer text;
  uint32_t icon = ICON_NONE;
  const bool any = UiDnStatBuildTip(&text, GrPerfGetCounter(4, 3), m_latency, m_average, target,
                                    m_amount, &icon);
  // The paint message draws the latency icon, so a repaint is requested only when the choice
  // changes.
  if (icon != m_latencyIcon) {
    m_latencyIcon = icon;
    FrameInvalidate(m_frameId);
  }
  if (!any) {
    FrameClearTip(m_frameId);
    return;
  }
  const wchar* coded = text.Ptr();
  // The size is in bytes and includes the terminating zero.
  FrameSetTip(m_frameId, 0, UiTipTextProc, coded, (StrLen(coded) + 1) * sizeof(wchar));
  FrameSetTipPlacement(m_frameId, 3, 12, {0, 0});
}

// The clock.
class UiClock : public CtlInstance {
 public:
  void OnCreate(const FrameMsgHeader* hdr, uintptr_t createParam);
  bool OnMessage(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result);

 private:
  void Refresh();
};

void UiClock::OnCreate(const FrameMsgHeader* hdr, uintptr_t createParam) {
  (void)createParam;
  const FrameId id = hdr->frameId;
  const FrameId text = FrameCreate(id, 0xA4000, 0, CtlTextProc, 0, nullptr);
  FrameSetTextStyle(text, 11);
  CtlTextSetEffectFlags(text, 24);
  FrameSetMouseFlags(id, 0, ~0u);
  // This message is handled in UiClockOuterProc, not in OnMessage.
  FrameRegisterMessage(id, PREF_MSG_VALUE);
  FrameRegisterMessage(id, FRAME_MSG_TICK);
  FrameSetTimer(id, 0, TIMER_PERIOD);
}

bool UiClock::OnMessage(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
  switch (hdr->msgId) {
    case FRAME_MSG_REMEASURED: {
      const auto* msg = static_cast<const FrameMsgRemeasured*>(param);
      if (FrameId text = FrameGetChild(m_frameId, 0)) {
        FrameRect r{0, 0, msg->clientWidth, msg->clientHeight};
        FrameSetMargins(text, 0x62, &r, nullptr);
      }
      break;
    }
    case FRAME_MSG_MEASURE: {
      *result = FrameDefProc(hdr, param, reply);
      const auto* msg = static_cast<const FrameMsgMeasure*>(param);
      // The clock takes the whole size it is offered, and its text child is laid out within it on
      // FRAME_MSG_REMEASURED.
      if (msg->result) *msg->result = {msg->width, msg->height};
      return true;
    }
    case FRAME_MSG_TIMER:
      if (static_cast<const FrameMsgTimer*>(param)->code != 0) break;
      // Set before Refresh, so the timer goes on even while the clock is hidden and the text can
      // return later.
      FrameSetTimer(m_frameId, 0, TIMER_PERIOD);
      Refresh();
      break;
    default:
      return false;
  }
  *result = FrameDefProc(hdr, param, reply);
  return true;
}

// Reads the system's time format and the preference afresh at each call, so a change of either
// shows at the next timer.
void UiClock::Refresh() {
  const UiIndicatorCalls& calls = UiIndicatorGetCalls();
  const FrameId text = FrameGetChild(m_frameId, 0);
  if (!text) return;
  const unsigned system = calls.getTimeFormatFlags();
  unsigned flags = 0;
  if (system & OS_TIME_FORMAT_TWO_DIGIT) flags |= CONST_CLOCK_TWO_DIGIT_HOUR;
  // The 24-hour flag wins when the system reports both; the two-digit flag above combines with
  // either.
  if (system & OS_TIME_FORMAT_24HOUR) {
    flags |= CONST_CLOCK_24_HOUR;
  } else if (system & OS_TIME_FORMAT_AMPM) {
    flags |= CONST_CLOCK_AM_PM;
  }
  uint64_t time = 0;
  switch (PrefGetValue(UI_PREF_CLOCK)) {
    case 1:
      time = calls.getFileTime();
      break;
    case 2:
      time = calls.getServerTime();
      flags |= CONST_CLOCK_UNIVERSAL;
      break;
    // Any preference value other than 1 or 2 hides the text; the visible cases show it again
    // below.
    default:
      FrameShow(text, 0);
      return;
  }
  FrameShow(text, 1);
  CtlTextSetCodedText(text, ConstTimeFormatClock(time, flags));
}

}  // namespace

// Clearing the flag ends the tracking at once, while the icon is hidden by the next Tick, which
// then finds nothing to show.
void UiSetBackgroundDownloadFlag(uint32_t flag) {
  s_backgroundFlag = flag;
  if (!flag && s_tracking) StopTracking();
}

uint32_t UiGetBackgroundDownloadFlag() { return s_backgroundFlag; }

// Both values at zero mean there is no reading yet. Otherwise only the latency decides: 249 gives
// icon 0, 250 and 749 give 1, and 750 gives 2. A latency of 0 with a nonzero average gives icon 0.
uint32_t UiDnStatLatencyIcon(uint32_t latency, uint32_t average) {
  if (latency == 0 && average == 0) return ICON_NONE;
  if (latency < 250) return 0;
  if (latency < 750) return 1;
  return 2;
}

bool UiDnStatBuildTip(TextBuffer* text, uint32_t frameRate, uint32_t latency, uint32_t average,
                      const uint8_t* target, uint64_t amount,
                      uint32_t* icon) {
  bool any = false;
  // Puts two line breaks before each part except the first, so parts can be left out without stray
  // gaps.
  auto separate = [text, &any] {
    if (any) {
      TextAppendInto(text, UI_TEXT_LINE_BREAK);
      TextAppendInto(text, UI_TEXT_LINE_BREAK);
    }
    any = true;
  };
  separate();
  // The arguments after the text id are pairs of a parameter number and its value, closed by 0.
  TextAppendIntoParams(text, UI_DNSTAT_TEXT_FRAME_RATE, 1, frameRate, 0);

  *icon = UiDnStatLatencyIcon(latency, average);
  if (*icon != ICON_NONE) {
    separate();
    TextAppendIntoParams(text, UI_DNSTAT_TEXT_LATENCY, 1, latency, 2, average, 0);
  }

  // A zero first byte means there is no target, and the part is left out.
  if (target[0]) {
    NetAddress address;
    static_assert(sizeof(address) <= MISSION_TARGET_BYTES);
    // Copied into a real NetAddress because the byte array carries no alignment for it; the
    // assertion above keeps the copy within the array.
    std::memcpy(&address, target, sizeof(address));
    wchar formatted[32];
    AddrFormat(&address, formatted, 32, ADDR_FORMAT_HOST_PORT);
    separate();
    TextAppendIntoParams(text, UI_DNSTAT_TEXT_CONNECTING, 7, static_cast<const wchar*>(formatted), 0);
  }

  if (amount) {
    separate();
    // The switch comes at 1000 units of 1024, so the smaller unit ends at 1023999 >> 10 = 999.
    if (amount < 1024000) {
      TextAppendIntoParams(text, UI_DNSTAT_TEXT_KILOBYTES, 1, static_cast<uint32_t>(amount >> 10), 0);
    } else {
      // Whole part and one decimal, both cut rather than rounded: 2560000 gives 2 and 25 % 10 = 5,
      // so 2.5.
      TextAppendIntoParams(text, UI_DNSTAT_TEXT_MEGABYTES, 1,
                           static_cast<uint32_t>(amount / 1024000), 2,
                           static_cast<uint32_t>((amount / 102400) % 10), 0);
    }
  }
  return any;
}

uintptr_t UiDnStatProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  // The icon list belongs to the class, so it is made once at registration and closed at
  // unregistration instead of with each indicator.
  if (hdr->msgId == FRAME_MSG_CLASS_REGISTER) {
    wchar path[FILE_ID_MAX_PATH];
    FileIdToPath(UI_DNSTAT_FILE_LATENCY_ICONS, path);
    if (!s_latencyIcons) {
      s_latencyIcons = FrameImageListCreateFromArt(17, 7, 0, {16, 16}, {64, 16}, path, 3);
    }
  } else if (hdr->msgId == FRAME_MSG_CLASS_UNREGISTER) {
    HandleCloseSafe(s_latencyIcons);
    // Cleared so that a later registration makes the list again and painting skips it meanwhile.
    s_latencyIcons = nullptr;
  }
  return CtlInstanceProc<UiDnStat>(hdr, param, reply);
}

uintptr_t UiClockProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return CtlInstanceProc<UiClock>(hdr, param, reply);
}

uintptr_t UiClockOuterProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == PREF_MSG_VALUE && param &&
      static_cast<const PrefNotice*>(param)->pref == UI_PREF_CLOCK) {
    // Replaces the running timer with one of zero delay, so a changed preference shows without
    // waiting out the period. Its firing sets the normal period again.
    FrameKillTimer(hdr->frameId, 0);
    FrameSetTimer(hdr->frameId, 0, 0.0f);
  }
  return UiClockProc(hdr, param, reply);
}
