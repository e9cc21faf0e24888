// The user agreement dialog.
#include "krz/ui/account/actdlgeula.h"

#include <algorithm>

#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frform.h"
#include "engine/frame/frmargins.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "engine/text/text.h"
#include "krz/const/constprogram.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictlinstance.h"

namespace {

// Shows an agreement as wrapped lines in a scrolling list and reports the player's answer to the
// owner. Creation builds the children and then loads and locks the text file; a resize sets the
// view width, and Layout wraps the text to it and adds one item per line. The items point into the
// locked text, so Release empties the list before it unlocks and closes the file. A language
// change runs Release, Load and Layout in that order.
constexpr const wchar* kForm = u"ActDlgEula";
constexpr int32_t kTitleTextStyle = 8;
constexpr uint32_t kViewStyles = 0x20000;
constexpr uint32_t kAcceptStyles = 0x24000;
constexpr uint32_t kDeclineStyles = 0x22000;
constexpr wchar kByteOrderMark = 0xFEFF;
constexpr float kLineExtraHeight = 2;

// Shared by all dialogs; while it is null the program's table is used.
ActDlgEulaRowFunc s_rows = nullptr;

const ConstEula* Row(unsigned territory) {
  return s_rows ? s_rows(territory) : ConstEulaGet(territory);
}

// --- one line of the text

class EulaLine : public UiCtlInstance {
 public:
  void OnCreate(const uintptr_t* createParam) override {
    ASSERTMSG(createParam && *createParam, "createParam");
    // The struct is copied because it sits in an array that Layout drops when it returns. The
    // characters it points to are not copied and must stay locked while the item lives.
    m_lineData = *reinterpret_cast<const FrameTextLine*>(*createParam);
    ASSERTMSG(m_lineData.start, "m_lineData.text");
  }

  // The size comes from the line's own box: with upper 14 and lower 0 the item is 16 high, 2 of it
  // from kLineExtraHeight.
  void OnMeasure(const FrameMsgMeasure* msg) override {
    if (!msg->result) return;
    *msg->result = {m_lineData.right - m_lineData.left,
                    m_lineData.upper - m_lineData.lower + kLineExtraHeight};
  }

  void OnPaint(const FrameMsgPaint* msg) override {
    if (!(msg->invalid & 1u << FRAME_LAYER_TEXT)) return;
    // The line is a slice of the file's text without a terminator of its own, so the drawn count
    // has to bound it.
    const FrameTextRecord record{m_lineData.start, int32_t(m_lineData.drawn),
                                 {0, 0, msg->clientWidth, msg->clientHeight}, 0, 0, 0, nullptr,
                                 nullptr};
    FrameContentAddTextRecord(m_frameId, &record);
  }

 private:
  FrameTextLine m_lineData{};
};

// --- the dialog

class EulaDialog : public UiCtlInstance {
 public:
  void OnCreate(const uintptr_t* createParam) override {
    // Kept in a local because creating a child may end with this dialog destroyed. After that no
    // member can be read, so each step below tests the local id and returns without touching the
    // object.
    const FrameId id = m_frameId;
    // A missing parameter becomes 7, one past the last territory, so the assertion catches it and
    // it does not pass as territory 0.
    m_territory = createParam ? unsigned(*createParam) : ACT_DLG_EULA_TERRITORIES;
    ASSERTMSG(m_territory < ACT_DLG_EULA_TERRITORIES, "m_territory < TERRITORIES");
    const FrameId title = FrameCreate(id, 0, ACT_DLG_EULA_CHILD_TITLE, CtlTextProc,
                                      uintptr_t(TextEncode(ACT_DLG_EULA_TEXT_TITLE)), u"TxtTitle");
    if (!FrameIsValid(id)) return;
    if (FrameIsValid(title)) FrameSetTextStyle(title, kTitleTextStyle);
    const CtlViewFrameParams page{0, CtlFrameListProc, 0};
    FrameCreate(id, kViewStyles, ACT_DLG_EULA_CHILD_TEXT, UiCtlViewProc, uintptr_t(&page),
                u"TxtEula");
    if (!FrameIsValid(id)) return;
    FrameCreate(id, kAcceptStyles, ACT_DLG_EULA_CHILD_ACCEPT, UiCtlBtnProc,
                uintptr_t(TextEncode(ACT_DLG_EULA_TEXT_ACCEPT)), u"BtnAccept");
    if (!FrameIsValid(id)) return;
    FrameCreate(id, kDeclineStyles, ACT_DLG_EULA_CHILD_DECLINE, UiCtlBtnProc,
                uintptr_t(TextEncode(ACT_DLG_EULA_TEXT_DECLINE)), u"BtnDecline");
    if (!FrameIsValid(id)) return;
    FrameSetForm(id, kForm);
    FrameRegisterMessage(id, FRAME_MSG_LANGUAGE);
    // Comes after the buttons exist, because it may have to disable accept. No lines are made
    // here: the view width is unknown until the first resize, which calls Layout.
    Load();
  }

  void OnDestroy() override {
    FrameUnregisterMessage(m_frameId, FRAME_MSG_LANGUAGE);
    Release();
  }

  void OnResized(const FrameMsgRemeasured* msg) override {
    const FrameId id = m_frameId;
    // The rectangle shrinks as parts are placed: the title takes the top, the button row the
    // bottom, and the text gets the rest. Gaps are half a font height, so they scale with the
    // font.
    FrameRect r{0, 0, msg->clientWidth, msg->clientHeight};
    const float f = FrameGetFontHeight(id);
    // The title at the top.
    if (const FrameId title = FrameGetChild(id, ACT_DLG_EULA_CHILD_TITLE))
      FrameSetMargins(title, FRAME_MARGINS_TOP | FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_ADVANCE_Y,
                      &r, nullptr);
    FrameMarginsShrink(f / 2, FRAME_MARGINS_TOP, &r);
    // The buttons at the bottom right, decline rightmost.
    FrameRect buttons = r;
    // The buttons are placed in a copy of the rectangle, since moving left from one to the next
    // would otherwise narrow the text as well. Only the tallest button's height is carried back.
    float buttonHeight = 0;
    for (int32_t code : {ACT_DLG_EULA_CHILD_DECLINE, ACT_DLG_EULA_CHILD_ACCEPT}) {
      const FrameId button = FrameGetChild(id, code);
      if (!button) continue;
      FrameMarginsParams placed{};
      FrameSetMargins(button, FRAME_MARGINS_BOTTOM | FRAME_MARGINS_RIGHT | FRAME_MARGINS_ADVANCE_X,
                      &buttons, &placed);
      buttonHeight = std::max(buttonHeight, placed.outHeight);
      FrameMarginsShrink(f / 2, FRAME_MARGINS_RIGHT, &buttons);
    }
    // With a font height of 16 and buttons 24 high, this takes 24 + 8 = 32 off the bottom.
    FrameMarginsShrink(buttonHeight + f / 2, FRAME_MARGINS_BOTTOM, &r);
    // The text fills what is left.
    m_viewWidth = 0;
    if (const FrameId view = FrameGetChild(id, ACT_DLG_EULA_CHILD_TEXT)) {
      FrameMarginsParams placed{};
      placed.inputMask = FrameMarginsParams::INPUT_HEIGHT;
      // In a very small dialog the title and buttons can use up more than the whole height; the
      // view then gets 0 and not a negative height.
      placed.height = std::max(0.0f, r.y1 - r.y0);
      FrameSetMargins(view, FRAME_MARGINS_TOP | FRAME_MARGINS_FILL_WIDTH, &r, &placed);
      m_viewWidth = placed.outWidth;
    }
    Layout();
  }

  void OnLanguageChange(const FrameMsgLanguage*) override {
    // Load asserts that no file or text is held, so the old ones go first. If the new language has
    // no text, Layout returns at once and the list stays empty.
    Release();
    Load();
    Layout();
  }

  void OnChildNotify(const FrameNotifyRecord* rec) override {
    if (rec->code != CTL_BTN_NOTIFY_CLICKED) return;
    if (rec->childCode != ACT_DLG_EULA_CHILD_ACCEPT && rec->childCode != ACT_DLG_EULA_CHILD_DECLINE)
      return;
    // One answer only: a disabled button sends nothing more.
    const FrameId id = m_frameId;
    // Both buttons are disabled before the owner is told, and nothing follows the notification, so
    // the owner may destroy the dialog while handling it.
    for (int32_t code : {ACT_DLG_EULA_CHILD_ACCEPT, ACT_DLG_EULA_CHILD_DECLINE})
      if (const FrameId button = FrameGetChild(id, code)) FrameEnable(button, 0);
    // Accepting sends the version that Load stored. It is 0 until a file has been opened, and
    // Release does not reset it.
    if (rec->childCode == ACT_DLG_EULA_CHILD_ACCEPT)
      FrameNotifyParent(id, ACT_DLG_EULA_NOTIFY_ACCEPTED, m_version, 0);
    else
      FrameNotifyParent(id, ACT_DLG_EULA_NOTIFY_DECLINED, 0, 0);
  }

 private:
  FrameId List() const {
    const FrameId view = FrameGetChild(m_frameId, ACT_DLG_EULA_CHILD_TEXT);
    return view ? CtlViewGetPageFrame(view) : 0;
  }

  // Opens and locks the territory's agreement in the current text language.
  // A file id of 0 counts as a missing file (the table has none for it).
  void Load() {
    ASSERTMSG(!m_file, "!m_file");
    ASSERTMSG(!m_text, "!m_text");
    const ConstEula* row = Row(m_territory);
    if (!row) return;
    uint32_t language = TextGetLanguage();
    // The entries run from 0 to 10, so language 17, for example, would index past them and reads
    // entry 0.
    if (language >= ACT_DLG_EULA_LANGUAGES) language = 0;
    const uint32_t fileId = row->fileId[language];
    if (!fileId) {
      LogMsgA(2, "Eula: no agreement file for territory %u, language %u", m_territory, language);
      return;
    }
    wchar path[FILE_ID_MAX_PATH];
    FileIdToPath(fileId, path);
    unsigned error = 0;
    m_file = FileOpen(path, FILE_OPEN_READ, &error);
    if (!m_file) {
      LogMsgA(2, "Eula: agreement file %u not opened (%u)", fileId, error);
      return;
    }
    unsigned bytes = 0;
    m_text = FileLockText(m_file, &bytes);
    // The lock reports bytes while the layout counts 16-bit units: 12 bytes give 6, a leading mark
    // included.
    m_chars = m_text ? bytes / sizeof(wchar) : 0;
    m_version = row->version;
    // The file stays open here and is closed by Release. Accept is disabled in this case, unlike
    // the returns above, which leave both buttons as they are.
    if (!m_text) {
      LogMsgA(2, "Eula: agreement file %u is not text", fileId);
      if (const FrameId accept = FrameGetChild(m_frameId, ACT_DLG_EULA_CHILD_ACCEPT))
        FrameEnable(accept, 0);
    }
  }

  // Unlocks and closes the file. The line items point into the text, so the
  // list is emptied with it.
  void Release() {
    // The order matters: the items paint from the text, so they go first, and unlocking needs the
    // file, so closing comes last. Nulling the members makes a second call harmless and lets
    // Load's assertions hold.
    if (const FrameId list = List()) CtlFrameListClear(list);
    if (m_text) FileUnlock(m_file, m_text);
    m_text = nullptr;
    m_chars = 0;
    if (m_file) HandleClose(m_file);
    m_file = nullptr;
  }

  // One line item per wrapped line of the text.
  void Layout() {
    const FrameId list = List();
    // Without text there is nothing to clear, as Release has already emptied the list.
    if (!list || !m_text) return;
    CtlFrameListClear(list);
    const wchar* text = m_text;
    uint32_t chars = m_chars;
    // The mark would otherwise be laid out as the first character of the first line. A file that
    // holds only the mark ends with 0 characters and an empty list.
    if (chars && text[0] == kByteOrderMark) {
      ++text;
      --chars;
    }
    if (!chars) return;
    TArray<FrameTextLine> lines;
    FrameTextParams params;
    params.flags = FRAME_TEXT_PARAM_LINES;
    params.lineData = &lines;
    // A view 420 wide wraps at 400. Before the first resize the width is 0, and the clamp keeps it
    // from becoming -20.
    const float width = std::max(0.0f, m_viewWidth - ACT_DLG_EULA_LINE_MARGIN);
    FrameTextLayout(m_frameId, text, chars, {0, 0, width, FRAME_SIZE_UNLIMITED}, 0,
                    FRAME_TEXT_STYLE_DEFAULT, 0, 0, &params, nullptr);
    for (uint32_t i = 0; i < lines.Count(); ++i) {
      // The item code is the line's index, so the codes run from 0 without gaps.
      CtlFrameListAddItem(list, 0, int32_t(i), ActDlgEulaLineProc, uintptr_t(&lines[i]));
      if (!FrameIsValid(list)) return;
    }
  }

  unsigned m_territory = 0;
  uint32_t m_version = 0;
  HFile m_file = nullptr;
  const wchar* m_text = nullptr;
  // In 16-bit units, with a leading byte order mark counted.
  uint32_t m_chars = 0;
  float m_viewWidth = 0;
};

}  // namespace

uintptr_t ActDlgEulaProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<EulaDialog>(hdr, param, reply);
}

uintptr_t ActDlgEulaLineProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<EulaLine>(hdr, param, reply);
}

void ActDlgEulaSetRowsForTest(ActDlgEulaRowFunc rows) { s_rows = rows; }
