// The rename-character dialogs.
#include "krz/ui/char/uichrename.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctlimage.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextml.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmargins.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "engine/text/text.h"
#include "krz/net/cli/gcapi.h"
#include "krz/net/cli/gcresults.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictldlg.h"
#include "krz/ui/controls/uictleditbox.h"
#include "krz/ui/controls/uictlinstance.h"
#include "krz/ui/dialog/dlgnetcancel.h"
#include "krz/ui/uierror.h"
#include "krz/ui/uimsgdlgbody.h"
#include "krz/ui/uinamecreator.h"
#include "net/gamelib/gmname.h"

namespace {

// The longest name in units, without its terminator; buffers therefore have kNameChars + 1 units.
constexpr unsigned kNameChars = 20;
constexpr uint32_t kStyleCancel = 0x222300, kStyleRename = 0x224300, kStyleText = 768,
                   kStyleEdit = 0x2C300, kStyleStatusText = 0x20300, kStyleImage = 0x300,
                   kStyleConfirm = 0x254000;
constexpr uint32_t kTextCancel = 444, kTextRename = 445, kTextIntro = 446;
constexpr uint32_t kTextPaidIntro = 87530, kTextPaid7 = 87531, kTextPaid8 = 87532,
                   kTextNoneLeft = 87733, kTextLeft = 87734, kTextMismatch = 87735,
                   kTextMatch = 87736, kTextConfirm = 87755, kTextYes = 25, kTextNo = 26;
// These codes pick out the dialog's own result among posted data and also name the request to
// GcApiCancelRequests.
constexpr uint32_t kResultRename = 37, kResultPaidRename = 203;
constexpr uint32_t kCodeOk = 0, kCodeCancelled = 1;
constexpr float kButtonWidth = 100, kEditWidth = 250, kMaxWidth = 450;
constexpr float kStatusTextX = 32, kStatusTextY = 8;
constexpr uint32_t kImagePassed = 1, kImageFailed = 3;

// Shared by the paid dialogs: created when the class is registered and closed when it is
// unregistered.
HFrameImageList sm_imageList = nullptr;

// The name in a 20-unit field, terminated.
void FieldName(const char16_t (&field)[kNameChars], wchar (&out)[kNameChars + 1]) {
  memcpy(out, field, sizeof(field));
  // A name that fills all 20 units has no terminator in the field, so the extra unit supplies it
  // before StrCmp reads the text.
  out[kNameChars] = 0;
}

// Holds what both dialogs share: the buttons, the request and the handling of its result. Send
// stores the new name, disables the dialog and sets m_pending; OnPostedData matches the answer
// against that state and either closes the dialog or enables it for another try. A derived class
// supplies Update, which sets the button states, and ResultCode, which also selects the free or
// the paid request.
class RenameBase : public UiCtlInstance {
 public:
  // Update derives the button states from the dialog's own enabled state, so it has to run again
  // when that changes.
  void OnEnable(uintptr_t enabled) override {
    (void)enabled;
    Update();
  }

  // Checks a posted result in order: code, pending request, size, then both names. A result that
  // fails one of these leaves m_pending set and the dialog disabled, still waiting for its own
  // answer.
  void OnPostedData(const FrameMsgPostedData* msg) override {
    const uint32_t code = msg->words[0], bytes = msg->words[2];
    if (code != ResultCode() || !m_pending) return;
    // The size is checked before the copy, so a short message is not read past its end. A longer
    // one is accepted and its extra bytes are ignored.
    if (bytes < sizeof(GcResultRename) || !msg->data) {
      LogMsgA(1, "Rename: result %u of %u bytes refused", code, bytes);
      return;
    }
    GcResultRename result;
    memcpy(&result, msg->data, sizeof(result));
    wchar oldName[kNameChars + 1], newName[kNameChars + 1];
    FieldName(result.oldName, oldName);
    FieldName(result.newName, newName);
    // A result for other names (stale, or replayed) is not this dialog's.
    if (StrCmp(oldName, m_oldName) || StrCmp(newName, m_newName)) {
      LogMsgA(1, "Rename: result %u for other names ignored", code);
      return;
    }
    // Cleared before the outcome is handled, so a second copy of the same result is ignored.
    m_pending = false;
    if (const FrameId cancel = Child(UI_CH_RENAME_CHILD_NET_CANCEL)) FrameDestroy(cancel);
    FrameEnable(m_frameId, 1);
    if (result.result == kCodeOk) {
      if (ResultCode() == kResultPaidRename) GcApiAddRename();
      UiChRenameRecord record{};
      memcpy(record.oldName, m_oldName, sizeof(record.oldName));
      memcpy(record.newName, m_newName, sizeof(record.newName));
      // The parent may destroy this dialog while it handles the notification. The id is therefore
      // kept in a local, and no member is used afterwards.
      const FrameId id = m_frameId;
      // The record lives on the stack, so the parent has to copy the names it wants during the
      // call.
      FrameNotifyParent(id, UI_CH_RENAME_NOTIFY_DONE, uintptr_t(&record), 0);
      // Destroys the dialog unless the parent already did.
      if (FrameIsValid(id)) FrameDestroy(id);
    } else if (result.result != kCodeCancelled) {
      // A cancelled request shows no error. In both cases the dialog stays open and enabled, so
      // the user can try again.
      UiErrorBoxCreate(m_frameId, UI_CH_RENAME_CHILD_ERROR, ResultCode(), &result);
    }
  }

 protected:
  FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

  // The creation parameter points to a value that is itself the address of the name. The text is
  // copied because it is compared and sent long after creation.
  void CopyOldName(const uintptr_t* createParam) {
    const auto* name = reinterpret_cast<const wchar*>(*createParam);
    ASSERTMSG(name, "name");
    StrCopy(m_oldName, name, kNameChars + 1);
  }
  void CreateButtons() {
    FrameCreate(m_frameId, kStyleCancel, UI_CH_RENAME_CHILD_CANCEL, UiCtlBtnProc,
                uintptr_t(TextEncode(kTextCancel)), nullptr);
    FrameCreate(m_frameId, kStyleRename, UI_CH_RENAME_CHILD_RENAME, UiCtlBtnProc,
                uintptr_t(TextEncode(kTextRename)), nullptr);
    // Without this registration OnPostedData would get no results and a sent request would leave
    // the dialog disabled.
    FrameRegisterMessage(m_frameId, FRAME_MSG_POSTED_DATA);
  }
  // Valid, and different from the old name.
  bool NewNameAcceptable(int32_t creatorCode) const {
    const FrameId creator = Child(creatorCode);
    uint32_t valid = 0;
    FrameSendMessage(creator, UI_NAME_CREATOR_MSG_IS_VALID, nullptr, &valid);
    wchar name[kNameChars + 1] = {};
    // The message takes the buffer size, 21 units with the terminator, as a number in the pointer
    // parameter.
    FrameSendMessage(creator, UI_NAME_CREATOR_MSG_GET_TEXT,
                     reinterpret_cast<void*>(uintptr_t(kNameChars + 1)), name);
    return valid && StrCmp(name, m_oldName) != 0;
  }
  // Reads the new name, disables the dialog and sends the request.
  void Send(int32_t creatorCode) {
    // Clears the name of an earlier attempt, so no old units remain behind a shorter new name.
    memset(m_newName, 0, sizeof(m_newName));
    FrameSendMessage(Child(creatorCode), UI_NAME_CREATOR_MSG_GET_TEXT,
                     reinterpret_cast<void*>(uintptr_t(kNameChars + 1)), m_newName);
    // Disabling the dialog turns the rename button off through Update, which prevents a second
    // request while one is running.
    FrameEnable(m_frameId, 0);
    FrameCreate(m_frameId, 0, UI_CH_RENAME_CHILD_NET_CANCEL, DlgNetCancelProc, 0, nullptr);
    // Set before the request goes out, because OnPostedData drops results that arrive while it is
    // false.
    m_pending = true;
    if (ResultCode() == kResultPaidRename)
      GcApiRenameCharacterPaid(m_oldName, m_newName);
    else
      GcApiRenameCharacter(m_oldName, m_newName);
  }
  // As with a finished rename, the parent may destroy the dialog during the notification, so only
  // the local id is used after it.
  void Cancelled() {
    const FrameId id = m_frameId;
    FrameNotifyParent(id, UI_CH_RENAME_NOTIFY_CANCELLED, 0, 0);
    if (FrameIsValid(id)) FrameDestroy(id);
  }
  // Neither call advances the rectangle, so both buttons share one row, cancel at the left and
  // rename at the right.
  void PlaceButtons(FrameRect* r) {
    FrameMarginsParams params{};
    params.inputMask = FrameMarginsParams::INPUT_WIDTH;
    params.width = kButtonWidth;
    FrameSetMargins(Child(UI_CH_RENAME_CHILD_CANCEL), FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT, r,
                    &params);
    FrameSetMargins(Child(UI_CH_RENAME_CHILD_RENAME), FRAME_MARGINS_TOP | FRAME_MARGINS_RIGHT, r,
                    &params);
  }
  // The buttons stand side by side, so the row is as high as the taller one and not as high as
  // their sum.
  float ButtonsHeight() const {
    return std::max(
        FrameCalcSize(Child(UI_CH_RENAME_CHILD_CANCEL), {kButtonWidth, FRAME_SIZE_UNLIMITED}).y,
        FrameCalcSize(Child(UI_CH_RENAME_CHILD_RENAME), {kButtonWidth, FRAME_SIZE_UNLIMITED}).y);
  }

  virtual void Update() = 0;
  virtual uint32_t ResultCode() const = 0;

  wchar m_oldName[kNameChars + 1] = {};
  // The name as sent; a result is accepted only if it carries this name together with m_oldName.
  wchar m_newName[kNameChars + 1] = {};
  // True from Send until a result with matching code, size and names arrives.
  bool m_pending = false;
};

// ---------------------------------------------------------------------------

class Rename : public RenameBase {
 public:
  void OnCreate(const uintptr_t* createParam) override {
    CopyOldName(createParam);
    CreateButtons();
    const FrameId creator = FrameCreate(m_frameId, kStyleText, UI_CH_RENAME_CHILD_CREATOR,
                                        UiNameCreatorProc, UI_NAME_CREATOR_CHARACTER, nullptr);
    FrameCreate(m_frameId, kStyleText, UI_CH_RENAME_CHILD_TEXT, CtlTextProc,
                uintptr_t(TextEncodeParams(kTextIntro, TEXT_PARAM_LITERAL_1, m_oldName, 0)),
                nullptr);
    FrameSetFocus(creator);
    // Comes last because it asks the name creator and sets both buttons, which must exist by then.
    Update();
  }

  void OnChildNotify(const FrameNotifyRecord* rec) override {
    switch (rec->childCode) {
      case UI_CH_RENAME_CHILD_CREATOR:
        if (rec->code == UI_NAME_CREATOR_NOTIFY_CHANGED) Update();
        break;
      case UI_CH_RENAME_CHILD_CANCEL:
        if (rec->code == CTL_BTN_NOTIFY_CLICKED) Cancelled();
        break;
      case UI_CH_RENAME_CHILD_RENAME:
        if (rec->code == CTL_BTN_NOTIFY_CLICKED) Send(UI_CH_RENAME_CHILD_CREATOR);
        break;
      case UI_CH_RENAME_CHILD_NET_CANCEL:
        // Resets nothing here: the dialog stays disabled and pending until OnPostedData accepts a
        // result, such as the cancelled one.
        if (rec->code == 7) GcApiCancelRequests(kResultRename);
        break;
      default:
        break;
    }
  }

  // Text, a gap of one font height, the name creator, then the buttons in what is left. OnMeasure
  // adds up the same parts, so a change here needs the same change there.
  void OnResized(const FrameMsgRemeasured* msg) override {
    FrameRect r{0, 0, msg->clientWidth, msg->clientHeight};
    const float f = FrameGetFontHeight(m_frameId);
    constexpr uint32_t kRow = FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_ADVANCE_Y;
    FrameSetMargins(Child(UI_CH_RENAME_CHILD_TEXT), kRow, &r, nullptr);
    FrameMarginsShrink(f, FRAME_MARGINS_TOP, &r);
    FrameSetMargins(Child(UI_CH_RENAME_CHILD_CREATOR), kRow, &r, nullptr);
    PlaceButtons(&r);
  }

  void OnMeasure(const FrameMsgMeasure* msg) override {
    if (!msg->result) return;
    const Vec2 limit{kMaxWidth, FRAME_SIZE_UNLIMITED};
    const Vec2 text = FrameCalcSize(Child(UI_CH_RENAME_CHILD_TEXT), limit);
    const Vec2 creator = FrameCalcSize(Child(UI_CH_RENAME_CHILD_CREATOR), limit);
    const float f = FrameGetFontHeight(m_frameId);
    *msg->result = {std::min(kMaxWidth, std::max({text.x, creator.x, 2 * kButtonWidth})),
                    text.y + f + creator.y + ButtonsHeight()};
  }

 protected:
  void Update() override {
    const bool enabled = FrameIsEnabled(m_frameId);
    FrameEnable(Child(UI_CH_RENAME_CHILD_CANCEL), enabled);
    FrameEnable(Child(UI_CH_RENAME_CHILD_RENAME),
                enabled && NewNameAcceptable(UI_CH_RENAME_CHILD_CREATOR));
  }
  uint32_t ResultCode() const override { return kResultRename; }
};

// ---------------------------------------------------------------------------

class PaidRename : public RenameBase {
 public:
  // Builds the paid form, in which the user types the old name as a check, and picks the new one.
  // The number of renames left is read once for the intro and the first status row; Update reads
  // it again for the button.
  void OnCreate(const uintptr_t* createParam) override {
    CopyOldName(createParam);
    CreateButtons();
    const FrameId edit = FrameCreate(m_frameId, kStyleEdit, UI_CH_PAID_RENAME_CHILD_OLD_NAME,
                                     UiCtlEditProc, 0, nullptr);
    FrameCreate(m_frameId, kStyleText, UI_CH_PAID_RENAME_CHILD_CREATOR, UiNameCreatorProc,
                UI_NAME_CREATOR_CHARACTER, nullptr);
    const uint32_t left = UiChRenamesLeft();
    FrameCreate(m_frameId, kStyleText, UI_CH_PAID_RENAME_CHILD_INTRO, CtlTextMlProc,
                uintptr_t(TextEncodeParams(kTextPaidIntro, TEXT_PARAM_LITERAL_1, m_oldName,
                                           TEXT_PARAM_NUMBER_1, left, 0)),
                nullptr);
    FrameCreate(m_frameId, kStyleText, UI_CH_PAID_RENAME_CHILD_TEXT_7, CtlTextProc,
                uintptr_t(TextEncode(kTextPaid7)), nullptr);
    FrameCreate(m_frameId, kStyleText, UI_CH_PAID_RENAME_CHILD_TEXT_8, CtlTextProc,
                uintptr_t(TextEncode(kTextPaid8)), nullptr);
    Status(UI_CH_PAID_RENAME_CHILD_LEFT_IMAGE, left ? kImagePassed : kImageFailed,
           left ? kTextLeft : kTextNoneLeft);
    // The text given here does not last: Update below finds the row already created and replaces
    // it with the match or mismatch text.
    Status(UI_CH_PAID_RENAME_CHILD_MATCH_IMAGE, kImageFailed, kTextPaid8);
    FrameSetFocus(edit);
    Update();
  }

  void OnChildNotify(const FrameNotifyRecord* rec) override {
    switch (rec->childCode) {
      case UI_CH_PAID_RENAME_CHILD_OLD_NAME:
        if (rec->code == CTL_EDIT_NOTIFY_CHANGED) Update();
        break;
      case UI_CH_PAID_RENAME_CHILD_CREATOR:
        if (rec->code == UI_NAME_CREATOR_NOTIFY_CHANGED) Update();
        break;
      case UI_CH_RENAME_CHILD_CANCEL:
        if (rec->code == CTL_BTN_NOTIFY_CLICKED) Cancelled();
        break;
      case UI_CH_RENAME_CHILD_RENAME:
        // The button just opens the question; the request is sent when the confirm box answers
        // with button 6.
        if (rec->code == CTL_BTN_NOTIFY_CLICKED) Confirm();
        break;
      case UI_CH_PAID_RENAME_CHILD_CONFIRM:
        // Confirm labels button 6 with the yes text. Button 4, the no answer, has no case here, so
        // it sends nothing.
        if (rec->code == DLG_MSG_NOTIFY_BTN6) Send(UI_CH_PAID_RENAME_CHILD_CREATOR);
        break;
      case UI_CH_RENAME_CHILD_NET_CANCEL:
        if (rec->code == 7) GcApiCancelRequests(kResultPaidRename);
        break;
      default:
        break;
    }
  }

  void OnResized(const FrameMsgRemeasured* msg) override {
    FrameRect r{0, 0, msg->clientWidth, msg->clientHeight};
    // Stack moves the top of the rectangle below its last gap, which is where the buttons then go.
    Stack(&r, true);
    PlaceButtons(&r);
  }

  void OnMeasure(const FrameMsgMeasure* msg) override {
    if (!msg->result) return;
    FrameRect r{0, 0, kMaxWidth, FRAME_SIZE_UNLIMITED};
    // The same walk as in OnResized but without placing, so the measured height follows the
    // layout.
    const float height = Stack(&r, false);
    float width = 2 * kButtonWidth;
    for (int32_t code : {UI_CH_PAID_RENAME_CHILD_INTRO, UI_CH_PAID_RENAME_CHILD_TEXT_7,
                         UI_CH_PAID_RENAME_CHILD_TEXT_8, UI_CH_PAID_RENAME_CHILD_CREATOR})
      width = std::max(width, FrameCalcSize(Child(code), {kMaxWidth, FRAME_SIZE_UNLIMITED}).x);
    // The text of a status row starts 32 to the right, so that offset counts towards the width: a
    // text of 300 needs 332.
    for (int32_t code : {UI_CH_PAID_RENAME_CHILD_LEFT_TEXT, UI_CH_PAID_RENAME_CHILD_MATCH_TEXT})
      width = std::max(width, kStatusTextX + FrameCalcSize(Child(code),
                                                           {kMaxWidth, FRAME_SIZE_UNLIMITED}).x);
    *msg->result = {std::min(kMaxWidth, std::max(width, kEditWidth)), height + ButtonsHeight()};
  }

  // Static because the class messages concern the shared image list and not one dialog. Returns
  // true for the two messages it handles and false for others.
  static bool OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    (void)param, (void)reply;
    *result = 0;
    if (hdr->msgId == FRAME_MSG_CLASS_REGISTER) {
      ASSERTMSG(!sm_imageList, "!sm_imageList");
      wchar path[FILE_ID_MAX_PATH];
      FileIdToPath(UI_CH_RENAME_ART, path);
      sm_imageList = FrameImageListCreateFromArt(0, 7, 26, {32, 32}, {64, 64}, path, 4);
      return true;
    }
    if (hdr->msgId == FRAME_MSG_CLASS_UNREGISTER) {
      ASSERTMSG(sm_imageList, "sm_imageList");
      HandleClose(sm_imageList);
      // Reset so that the assertion holds if the class is registered again.
      sm_imageList = nullptr;
      return true;
    }
    return false;
  }

 protected:
  // Enables the rename button when the dialog is enabled, the typed old name matches, the new name
  // is acceptable and a rename is left. The match row is refreshed on each call, even while the
  // dialog is disabled.
  void Update() override {
    const bool enabled = FrameIsEnabled(m_frameId);
    FrameEnable(Child(UI_CH_RENAME_CHILD_CANCEL), enabled);
    const FrameId edit = Child(UI_CH_PAID_RENAME_CHILD_OLD_NAME);
    const uint32_t length = CtlEditGetTextLength(edit);
    // One unit more than the text, so an empty edit box still yields a valid empty string, which
    // then counts as a mismatch unless the old name is empty too.
    std::vector<wchar> typed(length + 1, 0);
    CtlEditGetText(edit, typed.data(), length + 1);
    // Normalizes the typed text in place, so the comparison is made with its normalized form.
    GmNameNormalize(typed.data());
    const bool match = StrCmp(typed.data(), m_oldName) == 0;
    Status(UI_CH_PAID_RENAME_CHILD_MATCH_IMAGE, match ? kImagePassed : kImageFailed,
           match ? kTextMatch : kTextMismatch);
    FrameEnable(Child(UI_CH_RENAME_CHILD_RENAME),
                enabled && match && NewNameAcceptable(UI_CH_PAID_RENAME_CHILD_CREATOR) &&
                    UiChRenamesLeft() > 0);
  }
  uint32_t ResultCode() const override { return kResultPaidRename; }

 private:
  // An image and its text (the child after it): created on first use.
  void Status(int32_t imageCode, uint32_t image, uint32_t text) {
    // The text child is found as imageCode + 1, so the two child codes of a row must stay
    // adjacent.
    FrameId imageFrame = Child(imageCode);
    if (!imageFrame) {
      // A local whose address goes to the image control, so it is valid during the creation call
      // only.
      const CtlImageListImage create{sm_imageList, image};
      FrameCreate(m_frameId, kStyleImage, imageCode, CtlImageListProc, uintptr_t(&create), nullptr);
      FrameCreate(m_frameId, kStyleStatusText, imageCode + 1, CtlTextProc,
                  uintptr_t(TextEncode(text)), nullptr);
      return;
    }
    CtlImageListSetImageIndex(imageFrame, image);
    CtlTextSetCodedText(Child(imageCode + 1), TextEncode(text));
  }

  void Confirm() {
    const FrameId confirm = FrameCreate(m_frameId, kStyleConfirm, UI_CH_PAID_RENAME_CHILD_CONFIRM,
                                        UiMsgDlgBodyProc, 0, nullptr);
    // If the box could not be created nothing is sent, since the request depends on its answer.
    if (!FrameIsValid(confirm)) return;
    FrameAddClass(confirm, UiCtlDlgProc, 0);
    FrameSendMessage(confirm, DLG_MSG_MSG_SET_TEXT, const_cast<wchar*>(TextEncode(kTextConfirm)),
                     nullptr);
    FrameSendMessage(confirm, DLG_MSG_MSG_SET_BTN6_TEXT, const_cast<wchar*>(TextEncode(kTextYes)),
                     nullptr);
    FrameSendMessage(confirm, DLG_MSG_MSG_SET_BTN4_TEXT, const_cast<wchar*>(TextEncode(kTextNo)),
                     nullptr);
  }

  // The stack above the buttons; places the children when place is set.
  // Answers the height used.
  float Stack(FrameRect* r, bool place) {
    const float f = FrameGetFontHeight(m_frameId);
    const float top = r->y0;
    // Added up in the same way whether or not children are placed, so measuring and placing use
    // the same heights.
    float used = 0;
    // A width of 0 means the full width of the rectangle. A positive width is used both for
    // measuring and for placing, so the measured height fits the placed child.
    const auto row = [&](int32_t code, float width) {
      const Vec2 size = FrameCalcSize(Child(code), {width > 0 ? width : r->x1 - r->x0,
                                                    FRAME_SIZE_UNLIMITED});
      if (place) {
        FrameMarginsParams params{};
        if (width > 0) {
          params.inputMask = FrameMarginsParams::INPUT_WIDTH;
          params.width = width;
        }
        FrameSetMargins(Child(code), FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT, r,
                        width > 0 ? &params : nullptr);
        // The margins call has no advance flag, so the rectangle is moved down here by the
        // measured height.
        FrameMarginsShrink(size.y, FRAME_MARGINS_TOP, r);
      }
      used += size.y;
    };
    const auto status = [&](int32_t imageCode) {
      const Vec2 image = FrameCalcSize(Child(imageCode), {32, 32});
      const Vec2 text = FrameCalcSize(Child(imageCode + 1), {r->x1 - r->x0 - kStatusTextX,
                                                             FRAME_SIZE_UNLIMITED});
      // The text starts 8 below the top of the image. With an image 32 high, a text of 14 gives a
      // row of 32 and a text of 40 gives 48.
      const float height = std::max(image.y, kStatusTextY + text.y);
      if (place) {
        FrameSetMargins(Child(imageCode), FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT, r, nullptr);
        // A copy, so the indent for the text does not narrow the rows that follow.
        FrameRect textRect = *r;
        FrameMarginsShrink(kStatusTextX, FRAME_MARGINS_LEFT, &textRect);
        FrameMarginsShrink(kStatusTextY, FRAME_MARGINS_TOP, &textRect);
        FrameSetMargins(Child(imageCode + 1), FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT, &textRect,
                        nullptr);
        FrameMarginsShrink(height, FRAME_MARGINS_TOP, r);
      }
      used += height;
    };
    const auto gap = [&] {
      if (place) FrameMarginsShrink(f, FRAME_MARGINS_TOP, r);
      used += f;
    };
    (void)top;
    row(UI_CH_PAID_RENAME_CHILD_INTRO, 0);
    gap();
    status(UI_CH_PAID_RENAME_CHILD_LEFT_IMAGE);
    gap();
    row(UI_CH_PAID_RENAME_CHILD_TEXT_7, 0);
    gap();
    row(UI_CH_PAID_RENAME_CHILD_OLD_NAME, kEditWidth);
    gap();
    status(UI_CH_PAID_RENAME_CHILD_MATCH_IMAGE);
    gap();
    row(UI_CH_PAID_RENAME_CHILD_TEXT_8, 0);
    gap();
    row(UI_CH_PAID_RENAME_CHILD_CREATOR, 0);
    // The last gap separates the name creator from the buttons, whose height OnMeasure adds
    // separately.
    gap();
    return used;
  }
};

}  // namespace

uint32_t UiChRenamesLeft() {
  const uint32_t bought = GcApiGetAccountFeatureCount(UI_CH_RENAME_FEATURE);
  const uint32_t used = GcApiGetRenameCount();
  // The values are unsigned, so the comparison guards the subtraction: 3 bought and 1 used leave
  // 2, while 2 bought and 3 used give 0 instead of wrapping to a huge count.
  return bought > used ? bought - used : 0;
}

uintptr_t UiChRenameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<Rename>(hdr, param, reply);
}

uintptr_t UiChPaidRenameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<PaidRename>(hdr, param, reply);
}
