// The effect windows and their icons (see gmeffect.h).
#include "krz/ui/game/gmeffect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/array.h"
#include "base/rtl/assert.h"
#include "base/rtl/bitarray.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/time.h"
#include "engine/controls/ctlimage.h"
#include "engine/controls/ctlprogress.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frscale.h"
#include "engine/frame/frtip.h"
#include "engine/gr/grmodel.h"
#include "engine/text/text.h"
#include "krz/agentview/avapi.h"
#include "krz/agentview/avchar.h"
#include "krz/char/charcli.h"
#include "krz/char/charclinotice.h"
#include "krz/char/cli/charclibuff.h"
#include "krz/char/cli/charclientry.h"
#include "krz/char/cli/charclimap.h"
#include "krz/char/cli/charclirequest.h"
#include "krz/char/cli/charclistats.h"
#include "krz/const/constdata.h"
#include "krz/mission/missioncli.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictlinstance.h"
#include "krz/ui/controls/uictlprogress.h"
#include "krz/ui/game/controls/skillimage.h"
#include "krz/ui/game/gmchatkey.h"
#include "krz/ui/game/gmeffectfloater.h"
#include "krz/ui/game/gmhelpguide.h"
#include "krz/ui/game/gmtipskill.h"
#include "krz/ui/game/gmupkeepinfo.h"
#include "krz/ui/uitip.h"

namespace {

// ------------------------------------------------------------ constants

constexpr uint32_t kIconStyles = 0x300, kIconStylesCompact = 0x1300;
constexpr uint32_t kImageStyles = 0x300;
constexpr uint32_t kMouseFlags = 17;
constexpr uint32_t kNotifyActivate = 6, kNotifyRemove = 7;
constexpr uint32_t kIconMsgArrive = 70, kIconMsgQuadrant = 71, kIconMsgAddBuff = 72;
// The tests' timer query (a message past the icons' own).
constexpr uint32_t kIconMsgTimerForTest = 0x7000;
constexpr uint32_t kIconMsgImageForTest = 0x7001;
constexpr uint32_t kPrefTipsOff = 51;
constexpr uint32_t kNoticeSelect = 0x100000B1;
constexpr uint32_t kSelectFlags = 6, kSelectFlagsModifier = 7;
constexpr uint32_t kCallSkillTarget = 8, kCallMission = 4, kCallCounter = 6, kCallMorale = 7;
constexpr uint32_t kSkillCallsTarget = 2854;
constexpr uint32_t kTextNumber = 4;
constexpr uint32_t kParamNumber = 1, kParamName = 10;
constexpr uint32_t kTextStyleBit = 8;
constexpr uint32_t kMapFlagTally = 0x10000000;
constexpr uint32_t kNoticeMissionState = 0x10000154;
constexpr float kOpacityFull = 1.0f, kOpacityDim = 0.25f;
// Mission icon layout.
constexpr float kBarWidth = 0.85f, kBarY = 0.04f, kTextRight = 0.89f, kTextY = 0.125f;

// Messages with a single integer carry it in the pointer itself, so param is converted and not
// dereferenced; SendValue is the sending half.
uint32_t Value(const void* param) { return uint32_t(reinterpret_cast<uintptr_t>(param)); }
void SendValue(FrameId frame, uint32_t msg, uintptr_t value) {
  FrameSendMessage(frame, msg, reinterpret_cast<void*>(value), nullptr);
}

// Half-open range test. Icons(), and with it layout and sorting, as well as child notifications
// skip children whose code falls outside it.
bool IsIconCode(int32_t code) { return code >= CTL_EFFECT_MISSION && code < CTL_EFFECT_UPKEEP_TERM; }
bool IsSkillCode(int32_t code) { return code >= CTL_EFFECT_SKILL_FIRST && code < CTL_EFFECT_SKILL_TERM; }

uint32_t SkillType(uint32_t skillId) { return ConstSkillGetData(skillId)[CONST_SKILL_TYPE_BYTE]; }
// Reads 32 bits at a byte offset into the map's client data; memcpy avoids assuming alignment.
// Callers compare mapId with CONST_MISSION_MAPS first, because nothing here checks it.
uint32_t MapWord(uint32_t mapId, unsigned byte) {
  uint32_t value = 0;
  std::memcpy(&value, ConstMissionGetClientData(mapId) + byte, 4);
  return value;
}
bool TipsOff() { return PrefGetFlag(kPrefTipsOff) != 0; }
// The agent's morale in per cent, 100 neutral. The character client answers 0
// for an agent it has no morale for: that is neutral too, not -100%.
uint32_t Morale(uint32_t agent) {
  const uint32_t morale = CharCliMoraleGet(agent);
  return morale ? morale : 100;
}

// ------------------------------------------------------------ image lists

// A class-wide image list: made with the first frame that shows it, released
// with the last.
struct SharedList {
  uint32_t art;
  ImgDims imageDims, artDims;
  uint32_t count;
  HFrameImageList list = nullptr;
  uint32_t users = 0;

  HFrameImageList Acquire() {
    // Only the step from no users to one builds the list. A second counter icon raises users to 2
    // and gets the same handle, so each Acquire needs its own Release.
    if (users++ == 0) {
      wchar path[FILE_ID_MAX_PATH];
      FileIdToPath(art, path);
      list = FrameImageListCreateFromArt(2, 7, 18, imageDims, artDims, path, count);
    }
    return list;
  }
  void Release() {
    // Testing users first keeps a surplus Release from wrapping the unsigned count. Clearing the
    // pointer matters as well: GmEffectImageListsExistForTest reads it to tell whether the list is
    // alive.
    if (users && --users == 0) {
      HandleCloseSafe(list);
      list = nullptr;
    }
  }
};
// Two 56x56 images cut from 128x64 art; MissionIcon::Update switches between index 0 and 1. The
// other lists hold a single image each.
SharedList s_missionList{GM_EFFECT_ART_MISSION, {56, 56}, {128, 64}, 2};
SharedList s_counterList{GM_EFFECT_ART_COUNTER, {64, 64}, {64, 64}, 1};
SharedList s_moraleUpList{GM_EFFECT_ART_MORALE_UP, {64, 64}, {64, 64}, 1};
SharedList s_moraleDownList{GM_EFFECT_ART_MORALE_DOWN, {64, 64}, {64, 64}, 1};

// ------------------------------------------------------------ floaters

// Opacity, position (fractions of the icon) and scale of the arrival: a
// normal icon drops in from above, a compact one pops, the mission icon
// grows from the centre.
constexpr GmEffectFloaterKey kOpacity[] = {{0, 0, 0}, {0.15f, GM_EFFECT_FLOATER_LINEAR, 1}};
constexpr GmEffectFloaterKey2 kPositionNormal[] = {{0, 0, 0.5f, 1.5f},
                                                   {0.3f, GM_EFFECT_FLOATER_EASE_OUT, 0.5f, 0.5f}};
constexpr GmEffectFloaterKey kScaleNormal[] = {{0, 0, 1.5f}, {0.3f, GM_EFFECT_FLOATER_EASE_OUT, 1}};
constexpr GmEffectFloaterKey2 kPositionCentre[] = {{0, 0, 0.5f, 0.5f}};
constexpr GmEffectFloaterKey kScaleCompact[] = {{0, 0, 2}, {0.2f, GM_EFFECT_FLOATER_EASE_IN, 1}};
constexpr GmEffectFloaterKey kScaleMission[] = {{0, 0, 0.2f}, {0.4f, GM_EFFECT_FLOATER_EASE_OUT, 1}};

// ------------------------------------------------------------ icons

class EffectIcon : public UiCtlInstance {
 public:
  void OnChildNotify(const FrameNotifyRecord* rec) override;
  // The floater is resized along with the image, so an arrival that is still playing when the
  // window lays out again stays in register with its icon.
  void OnResized(const FrameMsgRemeasured* msg) override {
    const Vec2 size{msg->clientWidth, msg->clientHeight};
    if (const FrameId image = Image()) FrameSetRect(image, {0, 0}, size);
    if (const FrameId floater = FrameGetChild(m_frameId, FloaterCode())) FrameSetRect(floater, {0, 0}, size);
  }
  void OnMouseDown(const FrameMsgMouse* msg) override {
    if (msg->button != FRAME_MOUSE_BUTTON_LEFT || !(msg->buttonState & 1)) return;
    // Bit 0 of the modifiers becomes Click's flag: the skill icon turns it into different select
    // flags, the upkeep icon into a different request.
    Click((msg->modifiers & 1) != 0);
  }

  // Messages 70 and 71, and the notices, for every kind.
  bool OnClassMsg(uint32_t msg, void* param);
  // Tests: the image shown (the morale icon: 1 for the low art).
  virtual uint32_t ImageForTest() {
    const FrameId image = Image();
    // Skill and upkeep icons hold a SkillImage under this code, which does not take image list
    // queries, so they report 0.
    return image && FrameHasClass(image, CtlImageListProc) ? CtlImageListGetImageIndex(image) : 0;
  }

 protected:
  // The image's child code depends on the icon's own code. GmEffectIconImageCode has to agree with
  // what the OnCreate methods pass: 0 for skill icons, 1 for upkeep and special icons.
  FrameId Image() const { return FrameGetChild(m_frameId, GmEffectIconImageCode(FrameGetChildCode(m_frameId))); }
  // The floater takes whichever of codes 0 and 1 the image leaves free: 1 on a skill icon, 0 on an
  // upkeep icon.
  int32_t FloaterCode() const { return 1 - GmEffectIconImageCode(FrameGetChildCode(m_frameId)); }
  void Arrive();
  void SetQuadrant(uint32_t quadrant);
  // Reaches EffectWindow::OnChildNotify, which destroys the icon on kNotifyRemove. Keep this as
  // the last step of a handler and touch no members after it.
  void Notify(uint32_t code) { FrameNotifyParent(m_frameId, code, 0, 0); }
  // Run at creation, when the tips preference changes and when the shown rank changes, since the
  // tip's create data is fixed at the time it is set.
  void RefreshTip() {
    if (TipsOff())
      FrameClearTip(m_frameId);
    else
      SetTip();
  }
  void SubscribeCommon() { FrameRegisterMessage(m_frameId, PREF_MSG_FLAG); }

  virtual void SetTip() = 0;
  virtual void Click(bool modifier) = 0;
  virtual HGrModel Model() {
    HGrModel model = nullptr;
    if (const FrameId image = Image()) FrameSendMessage(image, SKILL_IMAGE_MSG_GET_MODEL, nullptr, &model);
    return model;
  }
  virtual void ShowContent(bool shown) {
    if (const FrameId image = Image()) FrameShow(image, shown ? 1 : 0);
  }
  // Fills in the animation only; Arrive adds the model and the rectangle. The key tables have
  // static storage, so these pointers stay good after Arrive's local struct is gone.
  virtual const GmEffectFloaterCreate* FloaterParams(bool compact, GmEffectFloaterCreate* out) {
    *out = {};
    out->opacityKeys = kOpacity;
    out->opacityCount = 2;
    if (compact) {
      out->positionKeys = kPositionCentre;
      out->positionCount = 1;
      out->scaleKeys = kScaleCompact;
      out->scaleCount = 2;
    } else {
      out->positionKeys = kPositionNormal;
      out->positionCount = 2;
      out->scaleKeys = kScaleNormal;
      out->scaleCount = 2;
    }
    return out;
  }
  virtual bool OnNotice(uint32_t notice, void* param) = 0;
  virtual void Refreshed() {}
};

// Plays the arrival: takes the model from the image, hides the image and lets a floater child fly
// that model in. OnChildNotify undoes this when the floater reports that it is done.
void EffectIcon::Arrive() {
  const int32_t floaterCode = FloaterCode();
  if (FrameGetChild(m_frameId, floaterCode)) return;  // playing already
  HGrModel model = Model();
  if (!model) return;  // nothing to fly: the image stays
  // Hidden after the model check, not before it; otherwise an icon without a model would stay
  // blank, as no floater would come to show it again.
  ShowContent(false);
  GmEffectFloaterCreate create{};
  // 0x1000 is the bit by which kIconStylesCompact differs from kIconStyles, so this asks whether
  // the window created the icon as compact.
  FloaterParams(FrameTestStyles(m_frameId, 0x1000) != 0, &create);
  create.model = model;
  create.left = 0, create.bottom = 0, create.right = 1, create.top = 1;
  create.width = 1, create.height = 1;
  const FrameId floater = FrameCreate(m_frameId, GM_EFFECT_FLOATER_STYLE_PARENT_UNITS | 0x300, floaterCode,
                                      GmEffectFloaterProc, reinterpret_cast<uintptr_t>(&create), nullptr);
  // The icon may already have its final size, in which case no OnResized follows to place the
  // floater, so it is sized here by hand.
  Vec2 size{};
  FrameGetGeometry(m_frameId, nullptr, &size, nullptr, nullptr);
  FrameSetRect(floater, {0, 0}, size);
}

void EffectIcon::OnChildNotify(const FrameNotifyRecord* rec) {
  if (rec->childCode == FloaterCode() && rec->code == GM_EFFECT_FLOATER_NOTIFY_DONE) {
    // The content comes back before the floater goes, so there is no moment at which the icon
    // shows neither.
    ShowContent(true);
    Refreshed();
    if (const FrameId floater = FrameGetChild(m_frameId, rec->childCode)) FrameDestroy(floater);
  }
}

// The bits of q come from EffectWindow::UpdateQuadrant: 1 right half, 2 bottom half, 4 window
// taller than wide. Owner follows bits 1 and 2; bit 4 swaps both parts of tip. For q 3, owner is
// 2|8 = 10 and tip 2|1 = 3; for q 7, owner is still 10 but tip becomes 4|8 = 12.
void GmEffectTipPlacementImpl(uint32_t q, uint32_t* owner, uint32_t* tip) {
  *owner = ((q & 1) ? 2u : 4u) | ((q & 2) ? 8u : 1u);
  if (q & 4)
    *tip = ((q & 1) ? 4u : 2u) | ((q & 2) ? 8u : 1u);
  else
    *tip = ((q & 1) ? 2u : 4u) | ((q & 2) ? 1u : 8u);
}

void EffectIcon::SetQuadrant(uint32_t quadrant) {
  uint32_t owner = 0, tip = 0;
  GmEffectTipPlacementImpl(quadrant, &owner, &tip);
  FrameSetTipPlacement(m_frameId, owner, tip, {0, 0});
}

bool EffectIcon::OnClassMsg(uint32_t msg, void* param) {
  switch (msg) {
    case kIconMsgArrive:
      Arrive();
      return true;
    case kIconMsgQuadrant:
      SetQuadrant(Value(param));
      return true;
    case PREF_MSG_FLAG: {
      const auto* n = static_cast<const PrefNotice*>(param);
      // The notice goes out for other preferences too; only the tips flag concerns the icons.
      if (n && n->pref == kPrefTipsOff) RefreshTip();
      return true;
    }
    default:
      return OnNotice(msg, param);
  }
}

// Message hook shared by the icon classes. Ids below FRAME_MSG_EX are declined with false;
// everything from there up is claimed, whether or not OnClassMsg knew it.
template <class T>
bool IconHook(const FrameMsgHeader* hdr, void* param, uintptr_t* result, void* reply = nullptr) {
  *result = 0;
  if (hdr->msgId < FRAME_MSG_EX) return false;
  // No instance is attached to the frame, so there is nothing to call; the message still counts as
  // handled.
  if (!hdr->param || !*hdr->param) return true;
  if (hdr->msgId == kIconMsgImageForTest) {
    if (reply) *static_cast<uint32_t*>(reply) = UiCtlInstanceGet<T>(hdr)->ImageForTest();
    *result = 1;
    return true;
  }
  UiCtlInstanceGet<T>(hdr)->OnClassMsg(hdr->msgId, param);
  return true;
}

// --- the skill effect icon

struct SkillIconCreate {
  // AddSkillIcon builds this on its stack, so OnCreate copies both values out and keeps no pointer
  // to it.
  uint32_t agent;
  uint32_t skill;
};

struct BuffInstance {
  // Identifies the instance in the extend and remove notices.
  uint32_t buffId;
  uint32_t sourceAgent;
  // Place in the list and source of the shown rank; UpdateRank takes 100 off values above 99.
  uint32_t rankKey;
};

// One icon stands for every instance of one skill on one agent. Instances come by kIconMsgAddBuff
// from the window or by notice; the last in the list supplies the rank, and the icon asks to be
// removed when the list empties.
class SkillEffectIcon : public EffectIcon {
 public:
  static bool OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    // Taken ahead of IconHook, which would hand the message to OnNotice, where this id has no case
    // and the buff would be dropped.
    if (hdr->msgId == kIconMsgAddBuff && hdr->param && *hdr->param) {
      *result = 0;
      if (param) UiCtlInstanceGet<SkillEffectIcon>(hdr)->Add(*static_cast<const CharBuffTarget*>(param));
      return true;
    }
    if (hdr->msgId == kIconMsgTimerForTest && hdr->param && *hdr->param && reply) {
      const SkillEffectIcon* self = UiCtlInstanceGet<SkillEffectIcon>(hdr);
      *static_cast<GmEffectTimerForTest*>(reply) = {self->m_maxDuration, self->m_elapsed, self->m_duration,
                                                      self->m_nextBlink,   self->m_opacity, self->m_shownRank,
                                                      self->m_ticking};
      *result = 1;
      return true;
    }
    return IconHook<SkillEffectIcon>(hdr, param, result, reply);
  }
  void OnCreate(const uintptr_t* createParam) override;
  void OnTick(const FrameMsgTick* msg) override;

  uint32_t m_agentId = 0;
  uint32_t m_skillId = 0;
  std::vector<BuffInstance> m_instances;
  // The rank after folding, as the tip shows it; 0 while there are no instances.
  uint32_t m_shownRank = 0;
  // All in seconds. m_duration is the time that was left when the timer last started, m_elapsed
  // counts up from that start, and m_nextBlink is a point on the same scale as m_elapsed.
  // m_maxDuration is the longest run so far.
  float m_maxDuration = 0, m_elapsed = 0, m_duration = 0, m_nextBlink = 0;
  float m_opacity = kOpacityFull;
  // True exactly while the frame is registered for FRAME_MSG_TICK.
  bool m_ticking = false;

 protected:
  void SetTip() override {
    TipSkillMsgCreate create{m_skillId, 0, TipSkillMsgCreate::POWER_RANK, 0, m_shownRank};
    FrameSetTip(m_frameId, 0, GmTipSkillProc, &create, sizeof create);
  }
  void Click(bool modifier) override;
  bool OnNotice(uint32_t notice, void* param) override;

 private:
  void Add(const CharBuffTarget& record);
  void UpdateRank();
  void StartTimer(float seconds);
  // The value is remembered because OnTick chooses the next blink state from it.
  void SetOpacity(float opacity) {
    m_opacity = opacity;
    if (const FrameId image = Image()) FrameSetOpacity(image, opacity);
  }
};

void SkillEffectIcon::OnCreate(const uintptr_t* createParam) {
  // The create parameter points at a SkillIconCreate. No buff is known yet at this point: the
  // window sends the first one once FrameCreate has returned.
  const auto* create = reinterpret_cast<const SkillIconCreate*>(*createParam);
  m_agentId = create->agent;
  m_skillId = create->skill;
  const FrameId image = FrameCreate(m_frameId, kImageStyles, 0, SkillImageProc, 0, nullptr);
  SendValue(image, SKILL_IMAGE_MSG_SKILL, m_skillId);
  FrameSetMouseFlags(m_frameId, kMouseFlags, 0);
  RefreshTip();
  SubscribeCommon();
  // These notices are not limited to this agent or skill, so OnNotice filters them.
  for (uint32_t notice : {CHAR_NOTICE_BUFF_TARGET_ADD, CHAR_NOTICE_BUFF_TARGET_EXTEND, CHAR_NOTICE_BUFF_TARGET_REMOVE})
    FrameRegisterMessage(m_frameId, notice);
}

void SkillEffectIcon::UpdateRank() {
  uint32_t rank = 0;
  if (!m_instances.empty()) {
    rank = m_instances.back().rankKey;
    // Keys above 99 lose 100: 112 shows rank 12, while 99 stays 99.
    if (rank > 99) rank -= 100;
  }
  // Setting the tip again is needless when the folded rank is the same, as when a key goes from 12
  // to 112.
  if (rank == m_shownRank) return;
  m_shownRank = rank;
  RefreshTip();
}

// Inserts without looking for an instance of the same buff id; callers that could see a buff twice
// must check first, as the add notice does.
void SkillEffectIcon::Add(const CharBuffTarget& record) {
  if (record.skill != m_skillId) return;
  // Finds the first key not below the new one. With keys 5 and 12, a new 12 goes between them, so
  // among equals the earlier arrival stays last and remains the one shown.
  auto at = std::find_if(m_instances.begin(), m_instances.end(),
                         [&](const BuffInstance& b) { return b.rankKey >= record.value; });
  m_instances.insert(at, {record.buffId, record.sourceAgent, record.value});
  // A record without a positive duration is listed and counts for the rank but starts no timer.
  if (record.duration > 0) {
    // The start time is a 32-bit millisecond clock: compared by difference.
    const uint32_t passed = TimeGetMs() - record.startTime;
    // A record of 20 seconds that began 5000 ms ago leaves 15. This matters when the window
    // switches to an agent whose effects are already running.
    const float left = record.duration - float(passed) / 1000.0f;
    if (left > 0) StartTimer(left);
  }
  UpdateRank();
  // Sent last, after the rank is settled, because the window may reorder the icon and start its
  // arrival in answer.
  Notify(kNotifyActivate);
}

// Starts or lengthens the countdown. The icon has one timer for all its instances, and it follows
// whichever lasts longest.
void SkillEffectIcon::StartTimer(float seconds) {
  const float left = m_ticking ? m_duration - m_elapsed : 0;
  // With 10 seconds left, an 8 second instance changes nothing. When no timer runs left is 0, so
  // zero and negative times are refused; the negated test refuses NaN as well.
  if (!(seconds > left)) return;
  // Only grows, so the clock keeps its scale: 10 seconds after an earlier run of 30 are sent as
  // {10, 30}.
  m_maxDuration = std::max(m_maxDuration, seconds);
  m_elapsed = 0;
  m_duration = seconds;
  // A restart may come in the dim half of a blink, so full opacity is restored here.
  SetOpacity(kOpacityFull);
  // For 30 seconds the warning span is 4, so blinking starts at 26. For 1 second the span is 2,
  // and the floor at 0 makes the icon blink from the start.
  m_nextBlink = std::max(0.0f, seconds - GmEffectWarningSpan(seconds));
  if (const FrameId image = Image()) {
    SkillImageTimes times{seconds, m_maxDuration};
    FrameSendMessage(image, SKILL_IMAGE_MSG_CLOCK, &times, nullptr);
  }
  // A restart during a run keeps the tick registration it has, so the single unregister in OnTick
  // balances it.
  if (!m_ticking) FrameRegisterMessage(m_frameId, FRAME_MSG_TICK);
  m_ticking = true;
}

void SkillEffectIcon::OnTick(const FrameMsgTick* msg) {
  if (!m_ticking) return;
  m_elapsed += msg->smoothed;
  // Running out dims the icon but does not remove it; that waits for the remove notice, which
  // alone takes instances off the list.
  if (m_elapsed >= m_duration) {
    SetOpacity(kOpacityDim);
    FrameUnregisterMessage(m_frameId, FRAME_MSG_TICK);
    m_ticking = false;
    return;
  }
  if (m_elapsed >= m_nextBlink) {
    SetOpacity(m_opacity <= kOpacityDim ? kOpacityFull : kOpacityDim);
    // The step is added to the planned time, not to m_elapsed, so a late tick does not shift the
    // rhythm. With a duration of 30, the first step at 26 is 0.333, and at 28.5 it has shrunk to
    // 0.1875.
    m_nextBlink += GmEffectBlinkStep(m_duration, m_nextBlink);
  }
}

bool SkillEffectIcon::OnNotice(uint32_t notice, void* param) {
  switch (notice) {
    case CHAR_NOTICE_BUFF_TARGET_ADD: {
      const auto* n = static_cast<const CharNoticeBuffTarget*>(param);
      if (n && n->record && n->agent == m_agentId && n->record->skill == m_skillId) {
        // The window may already have passed this buff on by kIconMsgAddBuff; adding it again
        // would leave a stale instance behind after its removal.
        const bool known = std::any_of(m_instances.begin(), m_instances.end(),
                                       [&](const BuffInstance& b) { return b.buffId == n->record->buffId; });
        if (!known) Add(*n->record);
      }
      return true;
    }
    case CHAR_NOTICE_BUFF_TARGET_EXTEND: {
      const auto* n = static_cast<const CharNoticeBuffExtend*>(param);
      if (!n) return true;
      // Matched by buff id alone; an id that is not in this icon's list belongs to another icon.
      auto it = std::find_if(m_instances.begin(), m_instances.end(),
                             [&](const BuffInstance& b) { return b.buffId == n->buffId; });
      if (it == m_instances.end()) return true;
      it->rankKey = n->value;
      // Goes through the same rule as a new instance: a duration no longer than what is left does
      // not restart the timer.
      StartTimer(n->duration);
      UpdateRank();
      Notify(kNotifyActivate);
      return true;
    }
    case CHAR_NOTICE_BUFF_TARGET_REMOVE: {
      // This notice carries the buff id itself as param, not a pointer to a record.
      const uint32_t buffId = Value(param);
      for (auto it = m_instances.rbegin(); it != m_instances.rend(); ++it) {
        if (it->buffId != buffId) continue;
        // A reverse iterator's base() is one element further on, so next(it).base() is the forward
        // iterator to the very element it refers to. The loop must end here because erase
        // invalidates it.
        m_instances.erase(std::next(it).base());
        UpdateRank();
        // Other instances keep the icon alive; only the last one to go asks the window to destroy
        // it.
        if (m_instances.empty()) Notify(kNotifyRemove);
        return true;
      }
      return true;
    }
    default:
      return false;
  }
}

// Two separate effects: a click selects a source of the effect, and with the action key held it
// also sends a request about the skill.
void SkillEffectIcon::Click(bool modifier) {
  for (auto it = m_instances.rbegin(); it != m_instances.rend(); ++it) {
    // Walks from the end of the list, so the instance whose rank is shown comes first; sources
    // that are unset or that AvValidate refuses are passed over in favour of the next.
    if (!it->sourceAgent || !AvValidate(it->sourceAgent)) continue;
    uint32_t select[2] = {modifier ? kSelectFlagsModifier : kSelectFlags, it->sourceAgent};
    FrameBroadcast(kNoticeSelect, select, nullptr);
    // One selection per click, even if several agents applied the effect.
    break;
  }
  if (!GmChatIsActionKeyHeld()) return;
  // This one skill sends a call on the agent; the others send the request that names agent and
  // skill.
  if (m_skillId == kSkillCallsTarget)
    CharCliSendCallTarget(kCallSkillTarget, m_agentId);
  else
    CharCliSendRequest32(m_agentId, m_skillId);
}

// --- the upkeep icon

struct UpkeepIconCreate {
  uint32_t sourceAgent;
  CharBuffSource buff;
};

// Stands for a single buff that the window's agent keeps up on a target. It has no timer or rank
// and sends no kNotifyActivate, so it is sorted once, when created, and goes when its buff ends.
class UpkeepIcon : public EffectIcon {
 public:
  static bool OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    return IconHook<UpkeepIcon>(hdr, param, result, reply);
  }
  void OnCreate(const uintptr_t* createParam) override {
    const auto* create = reinterpret_cast<const UpkeepIconCreate*>(*createParam);
    m_sourceAgentId = create->sourceAgent;
    // A full copy, since the create struct lives on AddUpkeepIcon's stack while the tip, clicks
    // and the remove notice need the record later.
    m_sourceBuff = create->buff;
    const FrameId image = FrameCreate(m_frameId, kImageStyles, 1, SkillImageProc, 0, nullptr);
    SendValue(image, SKILL_IMAGE_MSG_SKILL, m_sourceBuff.skill);
    FrameSetMouseFlags(m_frameId, kMouseFlags, 0);
    RefreshTip();
    SubscribeCommon();
    FrameRegisterMessage(m_frameId, CHAR_NOTICE_BUFF_SOURCE_REMOVE);
  }

  uint32_t m_sourceAgentId = 0;
  CharBuffSource m_sourceBuff{};

 protected:
  void SetTip() override {
    GmUpkeepInfoCreate create{m_sourceBuff.buffId, m_sourceBuff.skill, m_sourceBuff.targetAgent};
    FrameSetTip(m_frameId, 0, GmUpkeepInfoProc, &create, sizeof create);
  }
  void Click(bool modifier) override {
    // With the modifier the click sends its own request for the buff and stops there: no target is
    // selected and the action key is not looked at.
    if (modifier) {
      CharCliSendRequest39(m_sourceBuff.buffId);
      return;
    }
    const uint32_t target = m_sourceBuff.targetAgent;
    // An unset target, or one that AvValidate refuses, leaves the selection as it is; the action
    // key request below still goes out.
    if (target && AvValidate(target)) AvSelectSetTarget(target);
    if (GmChatIsActionKeyHeld()) CharCliSendRequest31(m_sourceAgentId, m_sourceBuff.buffId);
  }
  bool OnNotice(uint32_t notice, void* param) override {
    if (notice != CHAR_NOTICE_BUFF_SOURCE_REMOVE) return false;
    const auto* n = static_cast<const CharNoticeBuffRemove*>(param);
    // Both must match: the agent that keeps the buff up and the buff id.
    if (n && n->agent == m_sourceAgentId && n->buffId == m_sourceBuff.buffId) Notify(kNotifyRemove);
    return true;
  }
};

// --- the special icons' tips

const wchar* MissionTipText();
const wchar* CounterTipText(uint32_t agent);
const wchar* MoraleTipText(uint32_t agent);

// The text each special icon's tip shows, kept while the tip shows it; each
// names the notice that refreshes it.
class SpecialTip : public UiTipContent {
 public:
  explicit SpecialTip(uint32_t agent) : m_agent(agent) {}
  const wchar* GetText() override {
    const wchar* coded = Text();
    // The coded text is copied, so the pointer handed out stays good until the next GetText. A
    // null text becomes an empty string.
    m_text = coded ? coded : u"";
    return m_text.c_str();
  }

 protected:
  virtual const wchar* Text() = 0;
  uint32_t m_agent;

 private:
  std::u16string m_text;
};

class MissionTip : public SpecialTip {
 public:
  using SpecialTip::SpecialTip;
  // A nonzero answer has the tip fetch its text again. The param is ignored because the tallies
  // and the mission status belong to no single agent. The ids tested here and those listed in
  // GetMsgIds must be kept the same.
  uint32_t OnFrameMsg(const FrameMsgHeader* hdr, void*, void*) override {
    return hdr->msgId == CHAR_NOTICE_VOTE_COUNTS || hdr->msgId == kNoticeMissionState;
  }
  void GetMsgIds(TArray<uint32_t>* ids) override {
    ids->Add(CHAR_NOTICE_VOTE_COUNTS);
    ids->Add(kNoticeMissionState);
  }

 protected:
  const wchar* Text() override { return MissionTipText(); }
};

class CounterTip : public SpecialTip {
 public:
  using SpecialTip::SpecialTip;
  // The notice is about one agent, found in key; changes for other agents leave the tip alone.
  uint32_t OnFrameMsg(const FrameMsgHeader* hdr, void* param, void*) override {
    return hdr->msgId == CHAR_NOTICE_AGENT_LINK && param &&
           static_cast<const CharNoticeAgentLink*>(param)->key == m_agent;
  }
  void GetMsgIds(TArray<uint32_t>* ids) override { ids->Add(CHAR_NOTICE_AGENT_LINK); }

 protected:
  const wchar* Text() override { return CounterTipText(m_agent); }
};

class MoraleTip : public SpecialTip {
 public:
  using SpecialTip::SpecialTip;
  uint32_t OnFrameMsg(const FrameMsgHeader* hdr, void* param, void*) override {
    return hdr->msgId == CHAR_NOTICE_MORALE && param &&
           static_cast<const CharNoticeAgentValue*>(param)->agent == m_agent;
  }
  void GetMsgIds(TArray<uint32_t>* ids) override { ids->Add(CHAR_NOTICE_MORALE); }

 protected:
  const wchar* Text() override { return MoraleTipText(m_agent); }
};

template <class Tip>
UiTipContent* MakeSpecialTip(const UiTipContentCreate* create) {
  // SpecialIcon::SetTip put the agent id into data. The tip is allocated here and handed to the
  // caller, which owns it from then on.
  return new Tip(create->data);
}

// --- the special icons

class SpecialIcon : public EffectIcon {
 public:
  // Gives back the user that Setup took on the same list.
  void OnDestroy() override { List().Release(); }

  uint32_t m_agentId = 0;

 protected:
  // Must name the same list for the icon's whole life, because Setup acquires through it and
  // OnDestroy releases through it.
  virtual SharedList& List() = 0;
  // A const method without parameters that returns a pointer to a tip factory; each icon class
  // returns its own MakeSpecialTip instance.
  virtual UiTipContent* (*Factory() const)(const UiTipContentCreate*) = 0;
  // Derived OnCreate methods call this first: it sets m_agentId and builds the image and text
  // children that their Update works on.
  void Setup(const uintptr_t* createParam) {
    // Special icons get the agent id directly as their create value, not a pointer to a struct as
    // skill and upkeep icons do.
    m_agentId = createParam ? uint32_t(*createParam) : 0;
    const CtlImageListImage image{List().Acquire(), 0};
    uintptr_t param = reinterpret_cast<uintptr_t>(&image);
    const FrameId frame = FrameCreate(m_frameId, kImageStyles, 1, CtlImageListProc, param, nullptr);
    // Image and text give up their mouse flags and the icon itself takes kMouseFlags, so clicks
    // and tips belong to the icon as a whole.
    FrameSetMouseFlags(frame, 0, ~0u);
    const FrameId text = FrameCreate(m_frameId, 0x300, GM_EFFECT_ICON_CHILD_TEXT, CtlTextProc, 0, nullptr);
    // The compact style is looked up on the window, the icon's parent; text in a normal window
    // gets the extra effect flag.
    if (!FrameTestStyles(FrameGetParent(m_frameId), GM_EFFECT_STYLE_COMPACT))
      CtlTextSetEffectFlags(text, kTextStyleBit);
    FrameSetMouseFlags(text, 0, ~0u);
    FrameSetMouseFlags(m_frameId, kMouseFlags, 0);
    RefreshTip();
    SubscribeCommon();
  }
  void SetTip() override {
    UiTipContentCreate create{Factory(), m_agentId};
    FrameSetTip(m_frameId, UI_TIP_STYLE_NARROW, UiTipContentProc, &create, sizeof create);
  }
  void ShowContent(bool shown) override {
    EffectIcon::ShowContent(shown);
    if (const FrameId text = FrameGetChild(m_frameId, GM_EFFECT_ICON_CHILD_TEXT)) FrameShow(text, shown ? 1 : 0);
  }
  // The image lists draw their own content; they have no model to fly.
  HGrModel Model() override { return nullptr; }
  void SetText(const wchar* coded) {
    if (const FrameId text = FrameGetChild(m_frameId, GM_EFFECT_ICON_CHILD_TEXT)) {
      CtlTextSetCodedText(text, coded);
      // A new number can have another width, and OnResized places the text by its right edge, so
      // the layout has to run again.
      FrameUpdateLayout(m_frameId);
    }
  }
  void OnResized(const FrameMsgRemeasured* msg) override {
    const float w = msg->clientWidth, h = msg->clientHeight;
    if (const FrameId image = Image()) FrameSetRect(image, {0, 0}, {w, h});
    if (const FrameId text = FrameGetChild(m_frameId, GM_EFFECT_ICON_CHILD_TEXT)) {
      const Vec2 size = FrameCalcSize(text, {w, h});
      // Against the right and bottom edges: in a cell of 64, a text 20 wide starts at x 44.
      FrameSetRect(text, {w - size.x, 0}, size);
    }
  }
};

class CounterIcon : public SpecialIcon {
 public:
  static bool OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    return IconHook<CounterIcon>(hdr, param, result, reply);
  }
  void OnCreate(const uintptr_t* createParam) override {
    Setup(createParam);
    FrameRegisterMessage(m_frameId, CHAR_NOTICE_AGENT_LINK);
    // Comes after Setup, since it needs the agent id and the text child; without it the icon would
    // stay without a number until the next notice.
    Update();
  }

 protected:
  SharedList& List() override { return s_counterList; }
  UiTipContent* (*Factory() const)(const UiTipContentCreate*) override { return MakeSpecialTip<CounterTip>; }
  void Click(bool) override {
    if (GmChatIsActionKeyHeld()) CharCliSendCallTarget(kCallCounter, m_agentId);
  }
  void Update() {
    const uint32_t counter = CharCliGetCounter(m_agentId);
    // The parameters are pairs of an id and a value, closed by the 0.
    SetText(TextEncodeParams(kTextNumber, kParamNumber, counter, 0));
  }
  bool OnNotice(uint32_t notice, void* param) override {
    if (notice != CHAR_NOTICE_AGENT_LINK) return false;
    const auto* n = static_cast<const CharNoticeAgentLink*>(param);
    if (!n || n->key != m_agentId) return true;
    Update();
    // The icon handles its own end: at 0 it asks to be removed, and any other value moves it to
    // the front of attention again. The window creates a new one when the counter is next above
    // zero.
    Notify(CharCliGetCounter(m_agentId) == 0 ? kNotifyRemove : kNotifyActivate);
    return true;
  }
};

class MoraleIcon : public SpecialIcon {
 public:
  static bool OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    return IconHook<MoraleIcon>(hdr, param, result, reply);
  }
  void OnCreate(const uintptr_t* createParam) override {
    // Update switches between two lists while the icon lives, so both need a user. List() covers
    // the up list through Setup; this one is held separately and must exist before Update runs.
    s_moraleDownList.Acquire();
    Setup(createParam);
    FrameRegisterMessage(m_frameId, CHAR_NOTICE_MORALE);
    Update();
  }
  void OnDestroy() override {
    // The base releases the up list; the line after it releases the down list taken in OnCreate.
    SpecialIcon::OnDestroy();
    s_moraleDownList.Release();
  }
  uint32_t ImageForTest() override { return Morale(m_agentId) < 100 ? 1 : 0; }

 protected:
  SharedList& List() override { return s_moraleUpList; }
  UiTipContent* (*Factory() const)(const UiTipContentCreate*) override { return MakeSpecialTip<MoraleTip>; }
  void Click(bool) override {
    if (GmChatIsActionKeyHeld()) CharCliSendCallTarget(kCallMorale, m_agentId);
  }
  void Update() {
    // Taken through Morale(), so an agent without a value counts as 100 here as well.
    const uint32_t morale = Morale(m_agentId);
    if (const FrameId image = Image())
      CtlImageListSetImage(image, morale < 100 ? s_moraleDownList.list : s_moraleUpList.list, 0);
    char text[16];
    // The shown figure is the distance from 100: 92 gives "-8%", 110 gives "+10%". The 64-bit step
    // lets the difference go negative, which unsigned arithmetic would not. Any int fits the 16
    // characters, sign, percent and terminator included.
    std::snprintf(text, sizeof text, "%+i%%", int(int64_t(morale) - 100));
    // Widens char by char to the 16-bit text type, which works because the string is plain ASCII.
    std::u16string literal(text, text + std::strlen(text));
    SetText(TextEncodeParams(8, 7, literal.c_str(), 0));
  }
  bool OnNotice(uint32_t notice, void* param) override {
    if (notice != CHAR_NOTICE_MORALE) return false;
    const auto* n = static_cast<const CharNoticeAgentValue*>(param);
    if (!n || n->agent != m_agentId) return true;
    Update();
    // Back at the neutral 100 the icon has nothing to show, which is also the value at which the
    // window does not create it.
    Notify(Morale(m_agentId) == 100 ? kNotifyRemove : kNotifyActivate);
    return true;
  }
};

class MissionIcon : public SpecialIcon {
 public:
  static bool OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    return IconHook<MissionIcon>(hdr, param, result, reply);
  }
  void OnCreate(const uintptr_t* createParam) override {
    Setup(createParam);
    const FrameId bar = FrameCreate(m_frameId, 0x300, GM_EFFECT_ICON_CHILD_BAR, UiCtlProgressThinProc, 0, nullptr);
    FrameSetMouseFlags(bar, 0, ~0u);
    FrameRegisterMessage(m_frameId, CHAR_NOTICE_VOTE_COUNTS);
    FrameRegisterMessage(m_frameId, kNoticeMissionState);
    Update();
  }

 protected:
  SharedList& List() override { return s_missionList; }
  UiTipContent* (*Factory() const)(const UiTipContentCreate*) override { return MakeSpecialTip<MissionTip>; }
  void Click(bool) override {
    if (GmChatIsActionKeyHeld()) CharCliSendCallTarget(kCallMission, m_agentId);
  }
  void ShowContent(bool shown) override {
    SpecialIcon::ShowContent(shown);
    m_hidden = !shown;
    if (const FrameId bar = FrameGetChild(m_frameId, GM_EFFECT_ICON_CHILD_BAR)) FrameShow(bar, shown ? 1 : 0);
  }
  void Refreshed() override { Update(); }
  // The mission icon grows from its centre, compact or not.
  const GmEffectFloaterCreate* FloaterParams(bool, GmEffectFloaterCreate* out) override {
    *out = {};
    out->opacityKeys = kOpacity;
    out->opacityCount = 2;
    out->positionKeys = kPositionCentre;
    out->positionCount = 1;
    out->scaleKeys = kScaleMission;
    out->scaleCount = 2;
    return out;
  }
  void Update();
  bool OnNotice(uint32_t notice, void* param) override {
    (void)param;
    if (notice != CHAR_NOTICE_VOTE_COUNTS && notice != kNoticeMissionState) return false;
    // Everything is read again, so it does not matter which notice came. No Notify follows: the
    // icon keeps its place and stays until the window changes agent or is destroyed.
    Update();
    return true;
  }
  void OnResized(const FrameMsgRemeasured* msg) override {
    const float w = msg->clientWidth, h = msg->clientHeight;
    if (const FrameId image = Image()) FrameSetRect(image, {0, 0}, {w, h});
    if (const FrameId bar = FrameGetChild(m_frameId, GM_EFFECT_ICON_CHILD_BAR)) {
      const float p = FrameGetPixelSize();
      const float barH = FrameCalcSize(bar, {w, h}).y;
      const float barW = kBarWidth * w;
      // The bar is centred and its y rounded down to a whole pixel. With h 64 and a pixel size of
      // 0.5, 2.56 becomes 2.5.
      FrameSetRect(bar, {(w - barW) / 2, std::floor(kBarY * h / p) * p}, {barW, barH});
    }
    if (const FrameId text = FrameGetChild(m_frameId, GM_EFFECT_ICON_CHILD_TEXT)) {
      const Vec2 size = FrameCalcSize(text, {w, h});
      // The text's right edge sits at 0.89 of the width, so longer numbers grow to the left.
      FrameSetRect(text, {kTextRight * w - size.x, kTextY * h}, size);
    }
  }

 private:
  // The second tally as of the last Update. It starts at 0, so a first Update that finds a tally
  // above zero flashes the bar too.
  uint32_t m_lastValue = 0;
  bool m_hidden = false;
};

// The image index rule: 1 when the mission cannot be completed or is
// complete, except on a tally map with tally 1 set.
bool MissionImageDone() {
  const uint32_t mapId = MissionCliGetMapId();
  // The range test has to come first, since MapWord reads the map's data without checking the id.
  if (mapId < CONST_MISSION_MAPS && (MapWord(mapId, CONST_MISSION_FLAGS_BYTE) & kMapFlagTally) &&
      CharCliGetMissionTally1() != 0)
    return false;
  const GmEffectMissionStatus status = GmEffectGetMissionStatus();
  return !status.canComplete || status.complete;
}

void MissionIcon::Update() {
  const uint32_t t1 = CharCliGetMissionTally1(), t2 = CharCliGetMissionTally2();
  const bool done = MissionImageDone();
  if (const FrameId image = Image()) CtlImageListSetImageIndex(image, done ? 1 : 0);
  if (const FrameId bar = FrameGetChild(m_frameId, GM_EFFECT_ICON_CHILD_BAR)) {
    // Added in 64 bits so that two large tallies cannot wrap to a small total; the maximum is then
    // cut to what a 32-bit message value holds.
    const uint64_t total = uint64_t(t1) + t2;
    const bool shown = total != 0;
    FrameShow(bar, shown && !m_hidden ? 1 : 0);
    if (shown) {
      const uint32_t maximum = uint32_t(std::min<uint64_t>(total, 0xFFFFFFFFu));
      SendValue(bar, CTL_PROGRESS_MSG_SET_MAX, maximum);
      // The bar shows the second tally against the sum: 30 and 70 give a bar at 70 of 100. The
      // maximum is sent before the position.
      SendValue(bar, CTL_PROGRESS_MSG_SET_POS, std::min(t2, maximum));
      // Only a rise flashes; a tally that falls or stays the same just moves the bar.
      if (t2 > m_lastValue) SendValue(bar, UI_CTL_PROGRESS_THIN_MSG_FLASH, 0);
      // The red and blue bytes change places while green and alpha stay: 0xFF336699 is sent as
      // 0xFF996633.
      const uint32_t argb = done ? GM_EFFECT_BAR_COLOR_DONE : GM_EFFECT_BAR_COLOR;
      // The bar takes {r, g, b, a} with r in the lowest byte.
      const uint32_t rgba = (argb & 0xFF00FF00u) | ((argb >> 16) & 0xFFu) | ((argb & 0xFFu) << 16);
      SendValue(bar, UI_CTL_PROGRESS_THIN_MSG_COLOR, rgba);
    }
  }
  // Stored after the comparison above, and also when the bar is hidden, so the next rise is
  // measured from the current tally.
  m_lastValue = t2;
  // The text shows the second tally but is visible only while the first is not zero.
  if (const FrameId text = FrameGetChild(m_frameId, GM_EFFECT_ICON_CHILD_TEXT))
    FrameShow(text, t1 != 0 && !m_hidden ? 1 : 0);
  SetText(TextEncodeParams(kTextNumber, kParamNumber, t2, 0));
}

const wchar* MissionTipText() {
  const uint32_t mapId = MissionCliGetMapId();
  if (mapId < CONST_MISSION_MAPS && (MapWord(mapId, CONST_MISSION_FLAGS_BYTE) & kMapFlagTally))
    return TextEncodeParams(CharCliGetMissionTally1() ? 64880u : 64879u, kParamNumber, CharCliGetMissionTally2(), 0);
  // The order of the tests counts: completable is asked before complete, and whether the map uses
  // medals only chooses between the two texts for a map still to be completed.
  const GmEffectMissionStatus status = GmEffectGetMissionStatus();
  if (!status.canComplete) return TextEncode(64878);
  if (status.complete) return TextEncode(64875);
  return TextEncode(status.usesMedals ? 64876 : 64877);
}

std::u16string AgentName(uint32_t agent) {
  // A string cannot be built from a null pointer, so an agent without a name gets an empty one.
  const wchar* name = CharCliAgentGetName(agent);
  return name ? name : u"";
}

const wchar* CounterTipText(uint32_t agent) {
  const uint32_t counter = CharCliGetCounter(agent);
  // The controlled agent gets a text of its own that takes no name; for others the name is added
  // as a second parameter.
  if (agent == CharCliAgentGetControlled()) return TextEncodeParams(50499, kParamNumber, counter, 0);
  const std::u16string name = AgentName(agent);
  return TextEncodeParams(50498, kParamNumber, counter, kParamName, name.c_str(), 0);
}

const wchar* MoraleTipText(uint32_t agent) {
  const bool low = Morale(agent) <= 100;
  if (agent == CharCliAgentGetControlled()) return TextEncode(low ? 50503 : 50501);
  // Held in a local so that the character pointer passed below stays valid through the call.
  const std::u16string name = AgentName(agent);
  return TextEncodeParams(low ? 50502 : 50500, kParamName, name.c_str(), 0);
}

// ------------------------------------------------------------ the window

uintptr_t SkillIconProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<SkillEffectIcon>(hdr, param, reply);
}
uintptr_t UpkeepIconProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<UpkeepIcon>(hdr, param, reply);
}
uintptr_t MissionIconProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<MissionIcon>(hdr, param, reply);
}
uintptr_t CounterIconProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<CounterIcon>(hdr, param, reply);
}
uintptr_t MoraleIconProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<MoraleIcon>(hdr, param, reply);
}

// Shows the icons of one agent. The upkeep style decides which: buffs the agent keeps up on
// others, or else its counter, morale and the effects on it. Child order is the layout order;
// Activate maintains it and OnResized turns it into positions.
class EffectWindow : public UiCtlInstance {
 public:
  static bool OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result);
  void OnCreate(const uintptr_t* createParam) override;
  void OnChildNotify(const FrameNotifyRecord* rec) override;
  void OnMoved(const FrameMsgGeometry* msg) override;
  void OnResized(const FrameMsgRemeasured* msg) override;
  void OnMeasure(const FrameMsgMeasure* msg) override;

 private:
  bool Has(uint32_t style) const { return FrameTestStyles(m_frameId, style) != 0; }
  bool Upkeep() const { return Has(GM_EFFECT_STYLE_UPKEEP); }
  void SetAgent(uint32_t agent);
  void DestroyIcons();
  void AddSkillIcon(const CharBuffTarget& record);
  void AddUpkeepIcon(const CharBuffSource& record);
  FrameId CreateIcon(int32_t code, FrameProc proc, uintptr_t createParam);
  void Activate(FrameId icon);
  void UpdateQuadrant();
  void Relayout() {
    FrameUpdateSize(m_frameId);
    FrameUpdateLayout(m_frameId);
  }
  // Returns a snapshot, so callers may destroy or reorder the frames while going through it.
  std::vector<FrameId> Icons() const;
  // The largest square that fits both sides, up to the icon size: 200 by 40 with an icon size of
  // 50 gives 40. The floor of 1 keeps the divisions in layout and measuring sound when the window
  // has no size yet.
  float Cell(float w, float h) const { return std::max(1.0f, std::min({w, h, m_iconSize})); }

  uint32_t m_agentId = 0;
  float m_iconSize = GM_EFFECT_DEFAULT_ICON_SIZE;
  // Only counts up, so the icon created or activated last lies on top of its neighbours, including
  // while it flies in.
  int32_t m_layer = 0;
  // Bit 1: right half of the screen, bit 2: bottom half, bit 4: taller than wide. It decides the
  // corner the icons start from and the placement of their tips.
  uint32_t m_quadrant = 0;
};

std::vector<FrameId> EffectWindow::Icons() const {
  std::vector<FrameId> icons;
  for (FrameId child = FrameGetRelative(m_frameId, FRAME_REL_FIRST_CHILD, 0); child;
       child = FrameGetRelative(child, FRAME_REL_NEXT_SIBLING, child))
    if (IsIconCode(FrameGetChildCode(child))) icons.push_back(child);
  return icons;
}

void EffectWindow::OnCreate(const uintptr_t*) {
  // All four are taken in either style; OnFrameMsg drops those that do not suit the window's style
  // or agent.
  for (uint32_t notice : {CHAR_NOTICE_AGENT_LINK, CHAR_NOTICE_MORALE, CHAR_NOTICE_BUFF_TARGET_ADD,
                          CHAR_NOTICE_BUFF_SOURCE_ADD})
    FrameRegisterMessage(m_frameId, notice);
}

void EffectWindow::DestroyIcons() {
  for (FrameId icon : Icons()) FrameDestroy(icon);
}

void EffectWindow::SetAgent(uint32_t agent) {
  // Sending the same agent again is harmless: icons and their running timers stay.
  if (agent == m_agentId) return;
  DestroyIcons();
  // Set before any icon is made, because the Add methods pass m_agentId on. Agent 0 leaves the
  // window empty.
  m_agentId = agent;
  if (agent) {
    // The enumeration's cursor: it starts at 0 and the Enum calls move it on until they return
    // null.
    unsigned index = 0;
    if (Upkeep()) {
      while (const CharBuffSource* record = CharCliBuffSourceEnum(agent, &index)) AddUpkeepIcon(*record);
    } else {
      // Notices report changes only, so a counter or morale that was there before the window took
      // this agent has to be picked up here.
      if (CharCliGetCounter(agent) != 0) CreateIcon(CTL_EFFECT_COUNTER, CounterIconProc, agent);
      if (Morale(agent) != 100) CreateIcon(CTL_EFFECT_MORALE, MoraleIconProc, agent);
      while (const CharBuffTarget* record = CharCliBuffTargetEnum(agent, &index)) AddSkillIcon(*record);
    }
  }
  Relayout();
}

void EffectWindow::AddSkillIcon(const CharBuffTarget& record) {
  // The id is about to become a child code and an index into the skill data, so one outside the
  // table is logged and dropped.
  if (record.skill >= CONST_SKILLS) {
    LogMsgA(2, "GmEffect: effect of skill %u (buff %u, agent %u) left out: no such skill", record.skill,
            record.buffId, m_agentId);
    return;
  }
  // The mission effect has an icon of its own, one per window. It reads the tallies itself and is
  // not sent the record.
  if (record.skill == GM_EFFECT_SKILL_MISSION) {
    if (!FrameGetChild(m_frameId, CTL_EFFECT_MISSION)) CreateIcon(CTL_EFFECT_MISSION, MissionIconProc, m_agentId);
  } else {
    const int32_t code = CTL_EFFECT_SKILL_FIRST + int32_t(record.skill);
    FrameId icon = FrameGetChild(m_frameId, code);
    if (!icon) {
      const SkillIconCreate create{m_agentId, record.skill};
      icon = CreateIcon(code, SkillIconProc, reinterpret_cast<uintptr_t>(&create));
    }
    // New and existing icons alike receive the buff here; a fresh icon has no instances until this
    // message. The const_cast only satisfies the message signature, as the receiver reads the
    // record as const.
    if (icon) FrameSendMessage(icon, kIconMsgAddBuff, const_cast<CharBuffTarget*>(&record), nullptr);
  }
  if (SkillType(record.skill) != 8) GmHelpGuideAddSkill(record.skill);
}

void EffectWindow::AddUpkeepIcon(const CharBuffSource& record) {
  // Upkeep icons are coded by buff id, and only this many codes are set aside for them; a larger
  // id would run past the range that IsIconCode accepts.
  if (record.buffId >= uint32_t(CTL_EFFECT_UPKEEP_TERM - CTL_EFFECT_UPKEEP_FIRST)) {
    LogMsgA(2, "GmEffect: upkeep of buff %u (skill %u, agent %u) left out: buff id out of range", record.buffId,
            record.skill, m_agentId);
    return;
  }
  if (record.skill >= CONST_SKILLS) {
    LogMsgA(2, "GmEffect: upkeep of skill %u (buff %u, agent %u) left out: no such skill", record.skill,
            record.buffId, m_agentId);
    return;
  }
  const int32_t code = CTL_EFFECT_UPKEEP_FIRST + int32_t(record.buffId);
  // The code is unique to the buff, so an icon already there stands for the same buff id.
  if (FrameGetChild(m_frameId, code)) {
    LogMsgA(2, "GmEffect: upkeep of buff %u (skill %u, agent %u) left out: its icon exists", record.buffId,
            record.skill, m_agentId);
    return;
  }
  const UpkeepIconCreate create{m_agentId, record};
  CreateIcon(code, UpkeepIconProc, reinterpret_cast<uintptr_t>(&create));
}

// Shared by every icon kind. Child codes serve as keys, so a second icon with the same code is
// refused; 0 means that no icon was made.
FrameId EffectWindow::CreateIcon(int32_t code, FrameProc proc, uintptr_t createParam) {
  if (FrameGetChild(m_frameId, code)) {
    LogMsgA(2, "GmEffect: icon %d (agent %u) left out: it exists", code, m_agentId);
    return 0;
  }
  const FrameId icon =
      FrameCreate(m_frameId, Has(GM_EFFECT_STYLE_COMPACT) ? kIconStylesCompact : kIconStyles, code, proc,
                  createParam, nullptr);
  if (!icon) return 0;
  FrameSetLayer(icon, ++m_layer);
  // Later quadrant messages go out only when the quadrant changes, so a new icon has to be told
  // the current one now.
  SendValue(icon, kIconMsgQuadrant, m_quadrant);
  // Marks the icon as not yet sorted. Activate then works out its group, and the change of group
  // makes it play the arrival even if it does not change place.
  FrameSetUserData(icon, GM_EFFECT_GROUP_NONE);
  FrameSetChildOrder(icon, 1, 0);
  Activate(icon);
  return icon;
}

// Puts an icon at the end of its sort group and has it arrive if it moved or was new. Runs once on
// creation and again whenever the icon reports renewed activity.
void EffectWindow::Activate(FrameId icon) {
  const uint32_t before = uint32_t(FrameGetUserData(icon));
  uint32_t group = before;
  if (group == GM_EFFECT_GROUP_NONE) {
    const int32_t code = FrameGetChildCode(icon);
    if (code == CTL_EFFECT_MISSION) {
      group = 0;
    } else if (code == CTL_EFFECT_MORALE) {
      group = 1;
    } else if (code == CTL_EFFECT_COUNTER) {
      group = 2;
    } else if (code >= CTL_EFFECT_UPKEEP_FIRST) {
      group = 3;
    } else {
      const uint32_t skill = uint32_t(code - CTL_EFFECT_SKILL_FIRST);
      const uint32_t type = SkillType(skill);
      group = GmEffectSortGroupOfSkillType(type);
      // Logged once: each later activation of the icon finds it ungrouped again.
      if (group == GM_EFFECT_GROUP_NONE)
        LOG_MSG_ONCE_A(2,
                "GmEffect::ActivateEffect() ERROR: Skill type %u could not be assigned to a sort group. "
                "(Skill: %u) \n PLEASE REPORT THIS ERROR IN THE FORUMS!",
                type, skill);
    }
    FrameSetUserData(icon, group);
  }
  // Before the first other icon of a greater group.
  const std::vector<FrameId> icons = Icons();
  // The place is remembered before reordering, so that an icon which ends up where it was causes
  // no layout.
  const auto oldPlace = std::find(icons.begin(), icons.end(), icon) - icons.begin();
  FrameId next = 0;
  // Icons of the same group are passed over, so an activated icon lands behind its equals. In
  // groups 4, 5, 5, 13, activating the first 5 moves it to just before the 13.
  for (FrameId other : icons)
    if (other != icon && uint32_t(FrameGetUserData(other)) > group) {
      next = other;
      break;
    }
  if (next) {
    FrameSetChildOrder(icon, 1, next);
  } else {
    // No greater group exists, so the icon goes after the last of the others. If it is the only
    // icon there is nothing to order it against.
    FrameId last = 0;
    for (FrameId other : icons)
      if (other != icon) last = other;
    if (last) FrameSetChildOrder(icon, 0, last);
  }
  const std::vector<FrameId> after = Icons();
  const auto newPlace = std::find(after.begin(), after.end(), icon) - after.begin();
  const bool moved = newPlace != oldPlace;
  if (moved) Relayout();
  // An icon renewed while already last in its group neither moves nor arrives again.
  if (moved || group != before) {
    SendValue(icon, kIconMsgArrive, 0);
    // Sending the message runs code in the icon, so the frame is checked again before its layer is
    // raised.
    if (FrameIsValid(icon)) FrameSetLayer(icon, ++m_layer);
  }
}

void EffectWindow::OnChildNotify(const FrameNotifyRecord* rec) {
  if (!IsIconCode(rec->childCode)) return;
  const FrameId icon = FrameGetChild(m_frameId, rec->childCode);
  if (!icon) return;
  if (rec->code == kNotifyActivate) {
    Activate(icon);
  } else if (rec->code == kNotifyRemove) {
    // The relayout follows the destruction so that the icons left close the gap.
    FrameDestroy(icon);
    Relayout();
  }
}

void EffectWindow::UpdateQuadrant() {
  Vec2 position{}, size{}, parent{};
  uint32_t flags = 0;
  FrameGetGeometry(m_frameId, &position, &size, &parent, &flags);
  Vec2 centre{};
  // The window's centre is compared with the middle of the topmost frame, found by climbing the
  // parents, so nesting the window in other frames does not change the result.
  FrameMapPoint(&centre, m_frameId, {size.x / 2, size.y / 2}, 0);
  FrameId root = m_frameId;
  while (FrameGetParent(root)) root = FrameGetParent(root);
  Vec2 rootSize{};
  FrameGetGeometry(root, &position, &rootSize, &parent, &flags);
  uint32_t quadrant = 0;
  // A window 200 by 40 centred at (900, 100) under a root of 1600 by 900 gets 1 and 2, so 3. A
  // centre exactly on the middle counts as right and as top.
  if (centre.x >= rootSize.x / 2) quadrant |= 1;
  if (centre.y < rootSize.y / 2) quadrant |= 2;
  if (size.x < size.y) quadrant |= 4;
  // Moves within the same quadrant need neither new tips nor a layout.
  if (quadrant == m_quadrant) return;
  m_quadrant = quadrant;
  for (FrameId icon : Icons()) SendValue(icon, kIconMsgQuadrant, quadrant);
  Relayout();
}

void EffectWindow::OnMoved(const FrameMsgGeometry*) { UpdateQuadrant(); }

void EffectWindow::OnResized(const FrameMsgRemeasured* msg) {
  const float w = msg->clientWidth, h = msg->clientHeight;
  const float cell = Cell(w, h);
  const bool horizontal = w >= h;
  // At 200 by 100 with cells of 40, a line holds 5 icons and there is room for 2 lines.
  const unsigned along = unsigned(std::max(1.0f, std::floor((horizontal ? w : h) / cell)));
  const unsigned across = unsigned(std::floor((horizontal ? h : w) / cell));
  // Icons start at the corner nearest the screen's edge and run inwards: from the right going left
  // in the right half, from the bottom going up in the bottom half.
  const float startX = (m_quadrant & 1) ? w - cell : 0, stepX = (m_quadrant & 1) ? -cell : cell;
  const float startY = (m_quadrant & 2) ? 0 : h - cell, stepY = (m_quadrant & 2) ? cell : -cell;
  float x = startX, y = startY;
  unsigned inLine = 0;
  for (FrameId icon : Icons()) {
    FrameSetRect(icon, {x, y}, {cell, cell});
    if (++inLine < along) {
      if (horizontal)
        x += stepX;
      else
        y += stepY;
      continue;
    }
    inLine = 0;
    // With room for several lines, a full line returns to the start and steps across.
    if (across > 1) {
      if (horizontal) {
        x = startX;
        y += stepY;
      } else {
        y = startY;
        x += stepX;
      }
    } else if (horizontal) {
      // With room for one line only, further icons carry on in the same direction beyond the
      // window's edge instead of stacking up: at 200 by 40, the seventh icon sits at x 240 from
      // the left.
      x += stepX;
    } else {
      y += stepY;
    }
  }
}

void EffectWindow::OnMeasure(const FrameMsgMeasure* msg) {
  if (!msg->result) return;
  // The HUD style takes all the space on offer; otherwise the window is measured to fit its icons.
  if (Has(GM_EFFECT_STYLE_HUD)) {
    *msg->result = {msg->width, msg->height};
    return;
  }
  const float w = msg->width, h = msg->height;
  const float cell = Cell(w, h);
  const bool horizontal = w >= h;
  const unsigned along = unsigned(std::max(1.0f, std::floor((horizontal ? w : h) / cell)));
  const unsigned count = unsigned(Icons().size());
  // Rounds up: 7 icons at 5 per line make (7 + 4) / 5 = 2 lines, which with cells of 40 measures
  // 200 by 80. Without icons both sides come out as 0.
  const unsigned lines = count ? (count + along - 1) / along : 0;
  const unsigned inLine = std::min(count, along);
  *msg->result = horizontal ? Vec2{inLine * cell, lines * cell} : Vec2{lines * cell, inLine * cell};
}

bool EffectWindow::OnFrameMsg(const FrameMsgHeader* hdr, void* param, void*, uintptr_t* result) {
  *result = 0;
  if (hdr->msgId < FRAME_MSG_EX) return false;
  auto* s = (hdr->param && *hdr->param) ? UiCtlInstanceGet<EffectWindow>(hdr) : nullptr;
  if (!s) return true;
  switch (hdr->msgId) {
    case GM_EFFECT_MSG_SET_AGENT:
      s->SetAgent(Value(param));
      break;
    case GM_EFFECT_MSG_SET_ICON_SIZE:
      if (param) {
        // Only a new size lays the icons out again: the windows that hold
        // this one send the size from their own layout, and a relayout asks
        // them for another.
        const float size = *static_cast<const float*>(param);
        // A NaN or infinite size would spoil the cell arithmetic, so such values are dropped along
        // with zero and negative ones.
        if (std::isfinite(size) && size > 0 && size != s->m_iconSize) {
          s->m_iconSize = size;
          s->Relayout();
        }
      }
      break;
    case CHAR_NOTICE_AGENT_LINK: {
      const auto* n = static_cast<const CharNoticeAgentLink*>(param);
      // The window only creates the icon. Once it exists, it follows the notice itself, including
      // its own removal at 0.
      if (n && s->m_agentId && n->key == s->m_agentId && !s->Upkeep() && n->value != 0 &&
          !FrameGetChild(s->m_frameId, CTL_EFFECT_COUNTER))
        s->CreateIcon(CTL_EFFECT_COUNTER, CounterIconProc, s->m_agentId);
      break;
    }
    case CHAR_NOTICE_MORALE: {
      const auto* n = static_cast<const CharNoticeAgentValue*>(param);
      // Both 100 and 0 mean neutral, as in Morale().
      if (n && s->m_agentId && n->agent == s->m_agentId && !s->Upkeep() && n->value != 100 && n->value != 0 &&
          !FrameGetChild(s->m_frameId, CTL_EFFECT_MORALE))
        s->CreateIcon(CTL_EFFECT_MORALE, MoraleIconProc, s->m_agentId);
      break;
    }
    case CHAR_NOTICE_BUFF_TARGET_ADD: {
      const auto* n = static_cast<const CharNoticeBuffTarget*>(param);
      if (n && n->record && s->m_agentId && n->agent == s->m_agentId && !s->Upkeep()) {
        // An existing icon takes the instance from the notice itself.
        const int32_t code = CTL_EFFECT_SKILL_FIRST + int32_t(n->record->skill);
        // AddSkillIcon is for cases without an icon to hear the notice, plus mission effects and
        // bad ids, which it sorts out itself. Calling it for an existing icon would send the
        // record by message as well, and Add does not look for duplicates.
        if (n->record->skill == GM_EFFECT_SKILL_MISSION || n->record->skill >= CONST_SKILLS ||
            !FrameGetChild(s->m_frameId, code))
          s->AddSkillIcon(*n->record);
        else if (SkillType(n->record->skill) != 8)
          GmHelpGuideAddSkill(n->record->skill);
      }
      break;
    }
    case CHAR_NOTICE_BUFF_SOURCE_ADD: {
      const auto* n = static_cast<const CharNoticeBuffSource*>(param);
      // The one notice meant for upkeep windows; the other three require the opposite style.
      if (n && n->record && s->m_agentId && n->agent == s->m_agentId && s->Upkeep()) s->AddUpkeepIcon(*n->record);
      break;
    }
    default:
      break;
  }
  return true;
}

}  // namespace

// ------------------------------------------------------------ exported

uintptr_t GmEffectWindowProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<EffectWindow>(hdr, param, reply);
}

GmEffectMissionStatus GmEffectGetMissionStatus() {
  GmEffectMissionStatus status{};
  const uint32_t mapId = MissionCliGetMapId();
  if (mapId >= CONST_MISSION_MAPS) return status;
  const uint32_t type = MapWord(mapId, CONST_MISSION_TYPE_BYTE);
  status.canComplete = type == 5 || type == 6;
  switch (MapWord(mapId, CONST_MISSION_COMPLETION_BYTE)) {
    case 0: {
      const CBitArray* first = CharCliGetMapFlagsHard();
      const CBitArray* second = CharCliGetMapFlagsHardBonus();
      // Needs the map's bit in both sets; if either set is not there, the map counts as not
      // complete.
      status.complete = first && second && first->TestBit(mapId) && second->TestBit(mapId);
      break;
    }
    case 2:
    case 4:
    case 5:
    case 6:
      status.usesMedals = true;
      // On these maps complete means a value of exactly 3; lower results leave it open.
      status.complete = CharCliMapGetCompletionHard(mapId) == 3;
      break;
    default:
      break;
  }
  return status;
}

// Lower groups come first in the window. The numbers go on from 3, as Activate gives 0 to 3 to the
// mission, morale, counter and upkeep icons.
uint32_t GmEffectSortGroupOfSkillType(uint32_t type) {
  switch (type) {
    case 8: return 4;
    case 4: return 5;
    case 22: return 6;
    case 5: return 7;
    case 10: return 8;
    case 3: return 9;
    case 19: return 10;
    case 12: return 11;
    case 6: return 12;
    // The remaining types from 1 to 29 share the last group; 0 and anything above 29 have none,
    // which Activate logs.
    default: return type >= 1 && type <= 29 ? 13 : GM_EFFECT_GROUP_NONE;
  }
}

void GmEffectTipPlacement(uint32_t quadrant, uint32_t* ownerFlags, uint32_t* tipFlags) {
  GmEffectTipPlacementImpl(quadrant, ownerFlags, tipFlags);
}

// A fifth of the duration, held between 2 and 4 seconds: 5 gives 2, 15 gives 3 and 30 gives 4.
float GmEffectWarningSpan(float duration) { return std::clamp(duration * 0.2f, 2.0f, 4.0f); }

float GmEffectBlinkStep(float duration, float blinkTime) {
  // An eighth of the time left, so blinking speeds up towards the end: 2 seconds left give 0.25,
  // and from half a second down it stays at 0.0625.
  return std::clamp((duration - blinkTime) * 0.125f, 0.0625f, 0.333f);
}

bool GmEffectImageListsExistForTest() {
  return s_missionList.list || s_counterList.list || s_moraleUpList.list || s_moraleDownList.list;
}

uint32_t GmEffectIconImageForTest(FrameId icon) {
  uint32_t image = 0;
  if (FrameIsValid(icon)) FrameSendMessage(icon, kIconMsgImageForTest, nullptr, &image);
  return image;
}

bool GmEffectGetTimerForTest(FrameId icon, GmEffectTimerForTest* out) {
  if (!FrameIsValid(icon) || !IsSkillCode(FrameGetChildCode(icon))) return false;
  // The icon's hook sets the result to 1 just where it has filled in the reply, so false means
  // that out was not written.
  return FrameSendMessage(icon, kIconMsgTimerForTest, nullptr, out) == 1;
}
