// The bundle button and the server notice blurb (see gmbundle.h).
#include "krz/ui/game/gmbundle.h"

#include <algorithm>

#include "base/rtl/assert.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctltextml.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frmargins.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "engine/text/text.h"
#include "krz/char/charcli.h"
#include "krz/char/charclinotice.h"
#include "krz/char/cli/charclichallenge.h"
#include "krz/char/cli/charclirequest.h"
#include "krz/char/cli/charclivalue.h"
#include "krz/ui/controls/uictlbullet.h"
#include "krz/ui/controls/uictlinstance.h"
#include "krz/ui/controls/uictltip.h"
#include "krz/ui/uiapi.h"
#include "krz/ui/uiframequeue.h"

namespace {

// ---------------------------------------------------------------- bundle button

constexpr uint32_t kBundleButtonStyles = 0x20380;
constexpr int32_t kBundleChildButton = 0;

// Keeps one drop button in step with the bundle of the controlled character. The button exists for
// the whole life of the frame and is only faded and enabled or disabled, so Button() can be used
// from any handler once OnCreate has made it.
class Bundle : public UiCtlInstance {
 public:
  static bool OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    (void)reply;
    // Other message ids return before param is looked at, since the casts below hold for these two
    // notices alone.
    if (hdr->msgId != CHAR_NOTICE_BUNDLE_EQUIPPED && hdr->msgId != CHAR_NOTICE_BUNDLE_REMOVED)
      return false;
    if (!hdr->param || !*hdr->param || !param) return false;
    auto* bundle = UiCtlInstanceGet<Bundle>(hdr);
    *result = 0;
    if (hdr->msgId == CHAR_NOTICE_BUNDLE_EQUIPPED) {
      const auto* notice = static_cast<const CharNoticeAgentValue*>(param);
      // Notices come for any agent, so those about others are dropped here. An equipped notice
      // carries the bundle id in value; a removed one has no value and is passed on as 0.
      if (notice->agent == CharCliAgentGetControlled()) bundle->Show(notice->value);
    } else {
      const auto* notice = static_cast<const CharNoticeAgent*>(param);
      if (notice->agent == CharCliAgentGetControlled()) bundle->Show(0);
    }
    return true;
  }

  void OnCreate(const uintptr_t* createParam) override {
    (void)createParam;
    const FrameId self = m_frameId;
    const FrameId button =
        FrameCreate(self, kBundleButtonStyles, kBundleChildButton, UiCtlTipButtonProc, 0, nullptr);
    CtlBtnSetText(button, TextEncode(GM_BUNDLE_TEXT_DROP));
    // The button starts disabled and transparent because Show() returns early when nothing
    // changes. With m_bundle at 0, Show(0) would otherwise leave a visible button for a character
    // without a bundle.
    FrameEnable(button, 0);
    FrameSetOpacity(button, 0);
    FrameSetMouseFlags(self, 0, ~0u);
    const uint32_t controlled = CharCliAgentGetControlled();
    // Bundles picked up before this frame existed send no notice to it, so the current state is
    // read once here. With no controlled agent (0) the lookup is skipped and the button stays
    // hidden.
    Show(controlled ? CharCliAgentGetBundle(controlled) : 0);
    FrameRegisterMessage(self, CHAR_NOTICE_BUNDLE_EQUIPPED);
    FrameRegisterMessage(self, CHAR_NOTICE_BUNDLE_REMOVED);
  }
  void OnDestroy() override {
    FrameUnregisterMessage(m_frameId, CHAR_NOTICE_BUNDLE_EQUIPPED);
    FrameUnregisterMessage(m_frameId, CHAR_NOTICE_BUNDLE_REMOVED);
  }
  void OnMeasure(const FrameMsgMeasure* msg) override {
    if (!msg->result) return;
    // The result may already hold a size, so the button can only enlarge it: a result of 40 by 30
    // with a button of 60 by 20 becomes 60 by 30.
    const Vec2 button = FrameCalcSize(Button(), {msg->width, msg->height});
    msg->result->x = std::max(msg->result->x, button.x);
    msg->result->y = std::max(msg->result->y, button.y);
  }
  void OnResized(const FrameMsgRemeasured* msg) override {
    FrameRect margins{0, 0, msg->clientWidth, msg->clientHeight};
    FrameSetMargins(Button(), FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT, &margins,
                    nullptr);
  }
  void OnChildNotify(const FrameNotifyRecord* rec) override {
    // Only the drop request is made here. The button is not faded on the click but when
    // CHAR_NOTICE_BUNDLE_REMOVED arrives for the controlled agent.
    if (rec->childCode == kBundleChildButton && rec->code == CTL_BTN_NOTIFY_CLICKED)
      CharCliDropBundle();
  }

 private:
  FrameId Button() const { return FrameGetChild(m_frameId, kBundleChildButton); }
  // From none to a bundle the button fades in, from a bundle to none it fades
  // out; from a bundle to another only the id changes.
  void Show(uint32_t bundle) {
    const uint32_t old = m_bundle;
    m_bundle = bundle;
    // Compares having a bundle with not having one, not the ids: 0 to 7 fades in, 7 to 9 and 0 to
    // 0 return here, 9 to 0 fades out. m_bundle is stored first, so the next call compares with
    // the newest id.
    if (!old == !bundle) return;
    const FrameId button = Button();
    // Input follows the new state at once, so a button that is still fading out no longer takes
    // clicks.
    FrameEnable(button, bundle != 0);
    if (bundle)
      FrameFadeOpacity(button, 0, 1, GM_BUNDLE_FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
    else
      FrameFadeOpacity(button, 1, 0, GM_BUNDLE_FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
  }

  uint32_t m_bundle = 0;
};

// ---------------------------------------------------------------- notice items

constexpr int32_t kItemChildText = 0, kItemChildBullet = 1;
// The text's size, known once it is decoded, re-measures the item and the
// list around it.
constexpr uint32_t kItemTextStyles = FRAME_STYLE_PARENT_REMEASURE | FRAME_STYLE_PARENT_SIZE;
constexpr int32_t kHeadingTextStyle = 8, kPlainTextStyle = 7;
constexpr float kItemInset = 2;

// One line of the blurb's list: a text child and, for plain entries only, a bullet child. Whether
// the bullet is missing or hidden, its width counts as 0, so measuring and layout share one path
// for headings and plain entries.
class NoticeItem : public UiCtlInstance {
 public:
  static bool OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    (void)reply;
    if (hdr->msgId != GM_NOTICE_ITEM_MSG_SHOW_BULLET || !hdr->param || !*hdr->param) return false;
    // The flag travels in the pointer value itself; param is never dereferenced, and null means
    // hide.
    UiCtlInstanceGet<NoticeItem>(hdr)->ShowBullet(reinterpret_cast<uintptr_t>(param) != 0);
    *result = 0;
    return true;
  }

  void OnCreate(const uintptr_t* createParam) override {
    const auto* entry =
        createParam ? reinterpret_cast<const CharNoticeText*>(*createParam) : nullptr;
    // The entry is read straight away, so the frame must be made with a pointer to a live
    // CharNoticeText, as NoticeBlurb::Add does.
    ASSERTMSG(entry, "msg.createParam");
    const FrameId self = m_frameId;
    const FrameId text =
        FrameCreate(self, kItemTextStyles, kItemChildText, CtlTextMlProc, 0, nullptr);
    FrameSetMouseFlags(text, 0, ~0u);
    if (entry->value & GM_NOTICE_FLAG_HEADING) {
      FrameSetTextStyle(text, kHeadingTextStyle);
      const uint32_t color = GM_NOTICE_HEADING_COLOR;
      CtlTextMlSetTextColor(text, &color);
    } else {
      FrameSetTextStyle(text, kPlainTextStyle);
      // A heading gets no bullet child at all. Code that looks up child 1 must therefore expect 0,
      // as BulletWidth() and ShowBullet() do.
      const FrameId bullet = FrameCreate(self, 0, kItemChildBullet, UiCtlBulletProc, 0, nullptr);
      UiCtlBulletSetOn(bullet, false);
    }
    // A null text is replaced by an empty string, so the text control is given a valid pointer in
    // either case.
    CtlTextMlSetCodedText(text, entry->text ? entry->text : u"");
  }
  void OnGetInsets(FrameMsgInsets* insets) override {
    insets->left = 0;
    insets->bottom = kItemInset;
    insets->right = 0;
    insets->top = kItemInset;
  }
  void OnResized(const FrameMsgRemeasured* msg) override {
    m_width = msg->clientWidth;
    m_height = msg->clientHeight;
    Arrange();
  }
  void OnMeasure(const FrameMsgMeasure* msg) override {
    if (!msg->result) return;
    const float bullet = BulletWidth();
    // The text is measured in the width left beside the bullet, so that its line breaks match what
    // Arrange() gives it. The width is held at 0 or more for parents narrower than the bullet, and
    // the height is at least the bullet's side while one is shown.
    const Vec2 text =
        FrameCalcSize(Child(kItemChildText), {std::max(0.0f, msg->width - bullet), msg->height});
    *msg->result = {text.x + bullet, std::max(text.y, bullet > 0 ? UI_CTL_BULLET_SIDE : 0.0f)};
  }

 private:
  FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
  float BulletWidth() const {
    const FrameId bullet = Child(kItemChildBullet);
    return bullet && FrameIsShown(bullet) ? UI_CTL_BULLET_SIDE : 0.0f;
  }
  void ShowBullet(bool show) {
    const FrameId bullet = Child(kItemChildBullet);
    // The blurb sends the show message to its first item without knowing its kind; for a heading
    // it ends here.
    if (!bullet) return;
    FrameShow(bullet, show ? 1 : 0);
    // Showing or hiding the bullet changes the width left for the text, and with it perhaps the
    // number of lines, so both the size and the layout have to be renewed.
    FrameUpdateSize(m_frameId);
    FrameUpdateLayout(m_frameId);
  }
  // The bullet at the left with its size, the text in the rest.
  void Arrange() {
    FrameRect margins{0, 0, m_width, m_height};
    const float bullet = BulletWidth();
    if (bullet > 0) {
      FrameMarginsParams size{FrameMarginsParams::INPUT_WIDTH | FrameMarginsParams::INPUT_HEIGHT,
                              UI_CTL_BULLET_SIDE,
                              UI_CTL_BULLET_SIDE,
                              0,
                              0,
                              0,
                              0};
      // The bullet must be placed before the text: ADVANCE_X moves the left edge of margins past
      // it, and the text call below fills what remains of the same rectangle. Without a bullet,
      // margins is untouched and the text gets the full width.
      FrameSetMargins(Child(kItemChildBullet),
                      FRAME_MARGINS_LEFT | FRAME_MARGINS_TOP | FRAME_MARGINS_ADVANCE_X, &margins,
                      &size);
    }
    FrameSetMargins(Child(kItemChildText), FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT,
                    &margins, nullptr);
  }

  // The last client size, kept so that Arrange() can work from it.
  float m_width = 0, m_height = 0;
};

// ---------------------------------------------------------------- notice blurb

constexpr int32_t kBlurbChildList = 0;
constexpr uint32_t kListStyles = 0x4280;
// FadeIn() starts the first timer and FadeOut() the second. Both call StopTimers() first, so at
// most one of them is pending.
constexpr uint32_t kTimerShown = 0, kTimerFaded = 1;
// State bits.
constexpr uint32_t kStateCleared = 0x2, kStateArrived = 0x4;

// The list of notices and its life within the frame queue. The queue decides when it is active and
// starts FadeIn(); the blurb reports back through notifications when it is done, hidden or wants
// another turn. m_state carries two facts from one call to a later one: that the list must be
// emptied before the next entry, and that the next fade in plays the sound.
class NoticeBlurb : public UiCtlInstance {
 public:
  static bool OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result);

  void OnCreate(const uintptr_t* createParam) override;
  void OnDestroy() override {
    FrameUnregisterMessage(m_frameId, CHAR_NOTICE_TEXT_LIST_ADD);
    FrameUnregisterMessage(m_frameId, CHAR_NOTICE_TEXT_LIST_RESET);
  }
  void OnQueryClose(uintptr_t* reply) override {
    if (reply) *reply = 1;  // the blurb closes itself through its queue
    Dismiss();
  }
  void OnMouseDown(const FrameMsgMouse* msg) override {
    if (msg->button == FRAME_MOUSE_BUTTON_LEFT) Dismiss();
  }
  void OnMeasure(const FrameMsgMeasure* msg) override {
    // The list is measured at no more than the maximum width: an offer of 800 is cut to 500, one
    // of 420 stays 420.
    if (msg->result)
      *msg->result =
          FrameCalcSize(List(), {std::min(msg->width, GM_NOTICE_BLURB_MAX_WIDTH), msg->height});
  }
  void OnResized(const FrameMsgRemeasured* msg) override {
    FrameRect margins{0, 0, msg->clientWidth, msg->clientHeight};
    FrameSetMargins(List(), FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT, &margins,
                    nullptr);
  }
  void OnTimer(const FrameMsgTimer* msg) override {
    if (msg->code == kTimerShown) {
      // FadeOut() stops this timer itself, so it needs no kill here.
      FadeOut();
    } else if (msg->code == kTimerFaded) {
      // Killed before the parent is told, so that the hide notification goes out once per fade.
      FrameKillTimer(m_frameId, kTimerFaded);
      FrameNotifyParent(m_frameId, UI_FRAME_QUEUE_NOTIFY_HIDE, 0, 0);
    }
  }

 private:
  FrameId List() const { return FrameGetChild(m_frameId, kBlurbChildList); }
  void StopTimers() {
    FrameKillTimer(m_frameId, kTimerShown);
    FrameKillTimer(m_frameId, kTimerFaded);
  }
  void Add(const CharNoticeText& entry);
  void OnArrived(const CharNoticeText& entry);
  void FadeIn();
  void FadeOut();
  // Ends the blurb at once, without a fade. The timers go first, or a pending one would still
  // start a fade or send a hide notification after the blurb has reported itself done.
  void Dismiss() {
    StopTimers();
    FrameSetOpacity(m_frameId, 0);
    FrameNotifyParent(m_frameId, UI_FRAME_QUEUE_NOTIFY_DONE_HIDE, 0, 0);
  }

  uint32_t m_state = 0;
};

bool NoticeBlurb::OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply,
                             uintptr_t* result) {
  // Answered before the instance check, since it only fills in class data: the tip class becomes
  // the base, with its closable flag added to those already set.
  if (hdr->msgId == FRAME_MSG_CLASS_INFO) {
    auto* info = static_cast<FrameClassInfo*>(param);
    *info->baseProc = UiCtlTipProc;
    if (info->baseFlags) *info->baseFlags |= UI_CTL_TIP_CLOSABLE;
    *info->baseParam = 0;
    *result = 0;
    return true;
  }
  if (hdr->msgId < FRAME_MSG_EX || !hdr->param || !*hdr->param) return false;
  auto* blurb = UiCtlInstanceGet<NoticeBlurb>(hdr);
  *result = 0;
  switch (hdr->msgId) {
    case UI_FRAME_QUEUE_ITEM_ACTIVATE:
      blurb->FadeIn();
      return true;
    case UI_FRAME_QUEUE_ITEM_REMOVE:
      if (reply) *static_cast<uintptr_t*>(reply) = 0;
      // Here the queue is removing the blurb, so it only fades: unlike FadeOut() this sets no
      // timer and sends no notification.
      FrameFadeOpacity(blurb->m_frameId, 1, 0, GM_NOTICE_FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
      return true;
    case CHAR_NOTICE_TEXT_LIST_ADD:
      if (param) blurb->OnArrived(*static_cast<const CharNoticeText*>(param));
      return true;
    case CHAR_NOTICE_TEXT_LIST_RESET:
      // The entries are only marked as cleared and stay in the list, so the text remains visible
      // during the fade. The next Add() empties the list.
      blurb->m_state |= kStateCleared;
      blurb->FadeOut();
      return true;
    default:
      return false;
  }
}

void NoticeBlurb::OnCreate(const uintptr_t* createParam) {
  (void)createParam;
  const FrameId self = m_frameId;
  const FrameId list =
      FrameCreate(self, kListStyles, kBlurbChildList, CtlFrameListProc, 0, nullptr);
  FrameSetMouseFlags(list, 0, ~0u);
  FrameRegisterMessage(self, CHAR_NOTICE_TEXT_LIST_ADD);
  FrameRegisterMessage(self, CHAR_NOTICE_TEXT_LIST_RESET);
  unsigned index = 0, count = 0;
  CharNoticeText entry{};
  // Notices stored before the blurb was made are taken over here; later ones come as messages. The
  // one entry is refilled on each pass, and its address is the create parameter of the new item.
  while (CharCliTextListEnum(&index, &entry.text, &entry.value)) {
    Add(entry);
    ++count;
  }
  // Stays transparent until the queue's activate message starts FadeIn().
  FrameSetOpacity(self, 0);
  // Nothing to show: the queue moves on.
  if (!count) FrameNotifyParent(self, UI_FRAME_QUEUE_NOTIFY_DONE_HIDE, 0, 0);
}

// A new entry: after a clear, or for a heading, the list starts afresh; the
// first entry shows its bullet only while it is not alone.
void NoticeBlurb::Add(const CharNoticeText& entry) {
  const FrameId list = List();
  if ((m_state & kStateCleared) || (entry.value & GM_NOTICE_FLAG_HEADING)) {
    m_state &= ~kStateCleared;
    CtlFrameListClear(list);
  }
  // Asked after the possible clear, so an entry that starts the list afresh counts as the first.
  // For a heading and two plain notices the heading leaves kStateArrived unset and the second
  // entry sets it. The start value of 1 means that an unanswered message counts as empty.
  uint32_t empty = 1;
  FrameSendMessage(list, CTL_FRAMELIST_MSG_IS_EMPTY, nullptr, &empty);
  if (!empty) m_state |= kStateArrived;
  CtlFrameListAddItem(list, 0, 0, GmServerNoticeItemProc, reinterpret_cast<uintptr_t>(&entry));
  FrameId first = 0, last = 0;
  int32_t code = 0;
  CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_FIRST, 0, &first, &code);
  CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_LAST, 0, &last, &code);
  // Only the first item is updated. With one entry first equals last and its bullet is hidden;
  // when a second arrives they differ and it is shown again.
  if (first)
    FrameSendMessage(first, GM_NOTICE_ITEM_MSG_SHOW_BULLET,
                     reinterpret_cast<void*>(uintptr_t{first != last}), nullptr);
}

void NoticeBlurb::OnArrived(const CharNoticeText& entry) {
  Add(entry);
  uintptr_t shown = 0;
  FrameNotifyParent(m_frameId, UI_FRAME_QUEUE_NOTIFY_IS_ACTIVE, 0,
                    reinterpret_cast<uintptr_t>(&shown));
  // The notification runs the parent's code, which may destroy this frame. No member may be
  // touched before this check.
  if (!FrameIsValid(m_frameId)) return;
  if (shown) {
    FadeIn();
    return;
  }
  // Not the active item: the sound is kept for the fade in that follows when the queue activates
  // the blurb, and the queue is asked to line it up again.
  m_state |= kStateArrived;
  FrameNotifyParent(m_frameId, UI_FRAME_QUEUE_NOTIFY_REQUEUE, 0, 0);
}

void NoticeBlurb::FadeIn() {
  const FrameId self = m_frameId;
  // Restarts the full time: a notice that arrives 10 seconds into the display keeps the blurb up
  // until second 31. It also cancels the hide notification of a fade out in progress.
  StopTimers();
  FrameFadeOpacity(self, 0, 1, GM_NOTICE_FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
  FrameSetTimer(self, kTimerShown, GM_NOTICE_SHOWN_SECONDS);
  if (m_state & kStateArrived) {
    // The bit is used up here, so a later activation without a new notice is silent.
    m_state &= ~kStateArrived;
    UiPlaySound(GM_NOTICE_SOUND_ARRIVED);
  }
  FrameActivate(self);
}

void NoticeBlurb::FadeOut() {
  const FrameId self = m_frameId;
  StopTimers();
  FrameFadeOpacity(self, 1, 0, GM_NOTICE_FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
  // The timer runs as long as the fade, so the hide notification comes when the blurb is
  // transparent. The queue hears that the blurb is done already now, at the start of the fade:
  // about 21 seconds after FadeIn(), with the hide at about 22.
  FrameSetTimer(self, kTimerFaded, GM_NOTICE_FADE_SECONDS);
  FrameNotifyParent(self, UI_FRAME_QUEUE_NOTIFY_DONE, 0, 0);
}

}  // namespace

uintptr_t GmBundleFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<Bundle>(hdr, param, reply);
}

uintptr_t GmServerNoticeBlurbProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<NoticeBlurb>(hdr, param, reply);
}

// Also the item class that NoticeBlurb::Add() hands to its frame list, which is why the class is
// reached through this function and not directly.
uintptr_t GmServerNoticeItemProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<NoticeItem>(hdr, param, reply);
}
