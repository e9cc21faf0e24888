// The login frame.
#include "krz/ui/account/actfrlogin.h"

#include <cstring>

#include "base/crypt/crypt.h"
#include "base/os/ossysinfo.h"
#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctldef.h"
#include "engine/controls/ctlimage.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frform.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frnonclient.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "krz/lang/langapi.h"
#include "krz/net/cli/gcapi.h"
#include "krz/net/cli/gcconn.h"
#include "krz/net/cli/gcresults.h"
#include "krz/pref/prapi.h"
#include "krz/const/constprogram.h"
#include "krz/ui/account/actbanner.h"
#include "krz/ui/account/actctlchangeemail.h"
#include "krz/ui/account/actctllogin.h"
#include "krz/ui/account/actdlgchooseacct.h"
#include "krz/ui/account/actdlgeula.h"
#include "krz/ui/account/actdlgportalcode.h"
#include "krz/ui/account/actdlgvalidation.h"
#include "krz/ui/account/actdlglogin.h"
#include "krz/ui/account/actmatrixcard.h"
#include "krz/ui/account/actmotd.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictldlg.h"
#include "krz/ui/controls/uictlhideui.h"
#include "krz/ui/controls/uictlinstance.h"
#include "krz/ui/controls/uictlpanel.h"
#include "krz/ui/uiart.h"
#include "krz/ui/uierror.h"

// Runs the login screen and the steps between a finished login and the hand-over to the parent.
// The login dialog reports to OnChildNotify, which keeps the result in m_result and moves on: mail
// validation if needed, then StepAgreement, StepMatrixCard and Finish. Each step may open a dialog
// from this table, and that dialog's notification starts the next step or leads back to ShowLogin.
// Posted network notices bring the server territory, the news panel and the matrix card answer. A
// row's index is its dialog number and also sets its child code, so the order of rows matters.
const ActFrLoginDialogRow g_actFrLoginDialogs[ACT_FR_LOGIN_DIALOGS] = {
    {ActDlgEulaProc, u"Eula", 0, 292},
    {ActDlgLoginProc, u"Login", 0, 173},
    {ActMatrixCardProc, u"MatrixCard", 0, 58760},
    {ActCtlChangeEmailProc, u"Rename", 0, 311},
    {ActDlgValidationErrorProc, u"ValidationError", 0, 333},
    {ActDlgChooseAcctProc, u"ChooseAccount", 0, 1},
    {ActDlgPortalCodeProc, nullptr, 0, 1},
};

namespace {

// Used both to register the layout and to apply it again whenever a child is added.
constexpr const wchar* kForm = u"ActFrLogin";
constexpr uint32_t kOptionsStyles = 0x20000;
constexpr uint32_t kHidePanelParam = 4;
constexpr uint32_t kRatingTextStyles = 0x4000;
constexpr uint32_t kRatingTextEffects = 8;
constexpr int32_t kRatingTextStyle = 7;
constexpr ImgDims kRatingArt{256, 128};
constexpr ImgDims kRatingReason{167, 128};
// Three cells of 85 take 255 of the art's 256 columns. The last one starts at column 170, just
// past the 167 columns used for the reasons.
constexpr ImgDims kRatingCell{85, 128};
constexpr uint32_t kRatingCells = 3;
constexpr uint32_t kRatingShownCell = 2;
constexpr int32_t kRatingTerritory = 1;
constexpr uint32_t kArtTexOp = 7;
constexpr uint32_t kImageLayerValue = 18;
// The rating border: insets, how far the art reaches past the frame, and the
// art's size (a border in thirds).
constexpr FrameMsgInsets kRatingInsets{9, 10, 9, 3};
constexpr ImgDims kRatingBorderArt{64, 64};
// A request ended by a cancel answers with this code.
constexpr uint32_t kResultCancelled = 1;

// The layout used when no form file brought one (1024 x 768, y from the top).
constexpr FrameFormControl kFormControls[] = {
    {ACT_FR_LOGIN_CHILD_BOTTOM_BAR, 0, 704, 1024, 64,
     FRAME_FORM_LEFT | FRAME_FORM_RIGHT | FRAME_FORM_BOTTOM, 0, 0},
    {ACT_FR_LOGIN_CHILD_HIDE_UI, 16, 728, 200, 24, FRAME_FORM_LEFT | FRAME_FORM_BOTTOM, 0, 0},
    {ACT_FR_LOGIN_CHILD_RATING, 16, 16, 85, 128, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
    {ACT_FR_LOGIN_CHILD_RATING_REASON, 120, 16, 167, 128, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
    {ACT_FR_LOGIN_CHILD_MOTD, 624, 150, 380, 500, FRAME_FORM_RIGHT | FRAME_FORM_TOP, 0, 0},
    {ACT_FR_LOGIN_CHILD_OPTIONS, 864, 728, 144, 24, FRAME_FORM_RIGHT | FRAME_FORM_BOTTOM, 0, 0},
    {ACT_FR_LOGIN_CHILD_RATING_TEXT, 16, 160, 280, 20, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
    {ACT_FR_LOGIN_CHILD_LOGIN, 150, 230, 400, 330, 0, 0, 0},
    {ACT_FR_LOGIN_CHILD_EULA, 212, 150, 600, 500, 0, 0, 0},
    // The follow-ups that leave the panel shown sit left of it, where the
    // login dialog was; the change of e-mail gets its form's client size
    // (400 x 194) inside the dialog frame.
    {ACT_FR_LOGIN_CHILD_CHANGE_EMAIL, 130, 264, 440, 240, 0, 0, 0},
    {ACT_FR_LOGIN_CHILD_VALIDATION, 112, 234, 500, 300, 0, 0, 0},
};
// The size the rows above are measured in: the bottom bar spans 0 to 1024 and ends at 704 + 64 =
// 768.
constexpr int32_t kFormWidth = 1024;
constexpr int32_t kFormHeight = 768;

// Holds the state that outlives a single dialog: the login result, the mail status, the requested
// card cells and the two territories. Calls that create, destroy or focus children can run other
// code, and the frame may be gone when they return; that is why FrameIsValid checks follow so many
// of them.
class LoginFrame : public UiCtlInstance {
 public:
  static bool OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result);

  // Builds the children in a fixed order: the login dialog must exist before ShowLogin can show
  // and focus it, and the territories must be set before UpdateRating reads them.
  void OnCreate(const uintptr_t* createParam) override {
    const FrameId id = m_frameId;
    // 1. The hide toggle.
    const FrameId hide = FrameCreate(id, 0, ACT_FR_LOGIN_CHILD_HIDE_UI, UiCtlHideUiProc, 0, u"HideUi");
    if (!FrameIsValid(id)) return;
    if (FrameIsValid(hide)) {
      FrameAddClass(hide, UiCtlPanelProc, kHidePanelParam);
      // Restores the choice that OnChildNotify stored under the same preference.
      if (PrefGetFlag(ACT_FR_LOGIN_PREF_HIDE_UI)) CtlBtnSetChecked(hide, true);
    }
    // 2. The login dialog, with the frame's create parameter.
    ActFrLoginShowDialog(id, ACT_FR_LOGIN_DIALOG_LOGIN, 0, createParam ? *createParam : 0);
    if (!FrameIsValid(id)) return;
    // 3. The options button and the bottom bar.
    FrameCreate(id, kOptionsStyles, ACT_FR_LOGIN_CHILD_OPTIONS, UiCtlBtnProc,
                uintptr_t(TextEncode(ACT_FR_LOGIN_TEXT_OPTIONS)), u"OptionsBtn");
    if (!FrameIsValid(id)) return;
    const FrameId bar = FrameCreate(id, 0, ACT_FR_LOGIN_CHILD_BOTTOM_BAR, ActBottomBarProc, 0,
                                    u"BottomBar");
    if (!FrameIsValid(id)) return;
    if (FrameIsValid(bar)) FrameSetLayer(bar, -1);
    // 4. The territories.
    m_serverTerritory = -1;
    const int32_t region = OsGetUserRegion();
    // Either 1 or 0: region 1 gives territory 1, and a region of 3, for instance, gives 0.
    m_localeTerritory = region == kRatingTerritory ? kRatingTerritory : 0;
    // Registered before the greeting is read, so one that arrives after the read still comes in as
    // a posted notice.
    FrameRegisterMessage(id, FRAME_MSG_POSTED_DATA);
    // Starts as pending, so a failed call or an answer still outstanding leaves the server
    // territory at -1.
    uint32_t greeting = NET_PENDING;
    if (GcApiGetGreeting(&greeting) == 0 && greeting != NET_PENDING)
      m_serverTerritory = int32_t(greeting);
    // 5. The rating notice.
    UpdateRating();
    if (!FrameIsValid(id)) return;
    m_emailStatus = 0;
    // 6. The login dialog and the panel.
    ShowLogin();
    if (!FrameIsValid(id)) return;
    // 7.
    FrameRegisterMessage(id, FRAME_MSG_LANGUAGE);
    FrameRegisterForm(id, kForm, kFormWidth, kFormHeight, uint32_t(std::size(kFormControls)),
                      kFormControls);
    // The children made above asked for the form before the registration here, so it is applied
    // once more to place them.
    FrameSetForm(id, kForm);
  }

  void OnDestroy() override {
    FrameUnregisterMessage(m_frameId, FRAME_MSG_POSTED_DATA);
    FrameUnregisterMessage(m_frameId, FRAME_MSG_LANGUAGE);
    // The result holds login data; it is overwritten before its memory is given back.
    CryptWipe(&m_result, sizeof(m_result));
  }

  void OnPaint(const FrameMsgPaint* msg) override {
    // The shift binds tighter than the &, so this tests the single bit of the background layer.
    if (!(msg->invalid & 1u << FRAME_LAYER_BACKGROUND)) return;
    const ActFrLoginLogo logo = ActFrLoginChooseLogo(TextGetLanguage(), LangGetOrdered(0));
    const float w = msg->clientWidth, h = msg->clientHeight;
    const float aw = float(logo.width), ah = float(logo.height), off = float(logo.offset);
    wchar path[FILE_ID_MAX_PATH];
    FileIdToPath(logo.fileId, path);
    const ImgDims dims{logo.width, logo.height};
    // Centred in x, with the far y edge at the client height plus the offset. On a 1024 x 768
    // client the 512 x 128 logo with offset -18 covers x 256 to 768 and y 622 to 750; the 512 x
    // 256 logo with offset 26 covers y 538 to 794, 26 past the client.
    FrameContentAddArt(m_frameId, {w / 2 - aw / 2, h - ah + off, w / 2 + aw / 2, h + off}, path,
                       dims, {0, 0}, dims, kArtTexOp, kImageLayerValue, FRAME_LAYER_BACKGROUND,
                       nullptr);
  }

  void OnShow(uintptr_t shown) override {
    if (shown) ShowLogin();
  }

  // The choice of logo depends on the language, so the background has to be painted again.
  void OnLanguageChange(const FrameMsgLanguage*) override { FrameInvalidate(m_frameId); }

  void OnPostedData(const FrameMsgPostedData* msg) override {
    // words[0] tells the kind of notice and words[2] the number of bytes at data. A payload that
    // is missing or too short is logged and dropped before it is read.
    switch (msg->words[0]) {
      case GC_NOTICE_GREETING: {
        uint32_t value = 0;
        if (msg->words[2] < sizeof(value) || !msg->data) {
          LogMsgA(2, "Login: posted server territory of %u bytes ignored", msg->words[2]);
          return;
        }
        // Copied out bytewise, since the posted bytes need not be aligned for the type.
        std::memcpy(&value, msg->data, sizeof(value));
        // A pending value turns back into -1, which makes EffectiveTerritory fall back to the
        // locale.
        m_serverTerritory = value == NET_PENDING ? -1 : int32_t(value);
        UpdateRating();
        break;
      }
      case GC_NOTICE_DATA_FILE:
        // The notice can come when the panel already exists, and a second child with the same code
        // must not be made.
        if (!FrameGetChild(m_frameId, ACT_FR_LOGIN_CHILD_MOTD)) CreateMotd();
        break;
      case GC_RESULT_CODE_LOGIN_CODE: {
        GcResultCode rec{};
        if (msg->words[2] < sizeof(rec) || !msg->data) {
          LogMsgA(2, "Login: posted matrix-card result of %u bytes ignored", msg->words[2]);
          return;
        }
        std::memcpy(&rec, msg->data, sizeof(rec));
        OnMatrixResult(rec);
        break;
      }
      default:
        break;
    }
  }

  void OnChildNotify(const FrameNotifyRecord* rec) override {
    switch (rec->childCode) {
      case ACT_FR_LOGIN_CHILD_HIDE_UI:
        if (rec->code == CTL_BTN_NOTIFY_CHECKED) PrefSetFlag(ACT_FR_LOGIN_PREF_HIDE_UI, 1);
        if (rec->code == CTL_BTN_NOTIFY_UNCHECKED) PrefSetFlag(ACT_FR_LOGIN_PREF_HIDE_UI, 0);
        break;
      case ACT_FR_LOGIN_CHILD_OPTIONS:
        if (rec->code == CTL_BTN_NOTIFY_CLICKED)
          FrameBroadcast(ACT_FR_LOGIN_MSG_OPTIONS, nullptr, nullptr);
        break;
      case ACT_FR_LOGIN_CHILD_LOGIN:
        OnLoginNotify(rec);
        break;
      case ACT_FR_LOGIN_CHILD_INFO:
        if (rec->code != UI_ERROR_NOTIFY_CLOSED) break;
        DestroyChild(ACT_FR_LOGIN_CHILD_INFO);
        // OnValidationNotify opens this box after a confirmation mail was sent; closing it resumes
        // the steps with the result still kept in m_result.
        StepAgreement();
        break;
      case ACT_FR_LOGIN_CHILD_CHANGED_INFO:
        // Nothing follows here: the change of address has already logged out and brought the login
        // dialog back.
        if (rec->code == UI_ERROR_NOTIFY_CLOSED) DestroyChild(ACT_FR_LOGIN_CHILD_CHANGED_INFO);
        break;
      case ACT_FR_LOGIN_CHILD_MATRIX_ERROR:
        // The refused answer ends the matrix step: back to the login dialog
        // with the authentication connection dropped.
        if (rec->code != UI_ERROR_NOTIFY_CLOSED) break;
        DestroyChild(ACT_FR_LOGIN_CHILD_MATRIX_ERROR);
        DestroyChild(ACT_FR_LOGIN_CHILD_MATRIX);
        if (FrameIsValid(m_frameId)) LogoutToLogin();
        break;
      case ACT_FR_LOGIN_CHILD_MATRIX:
        OnMatrixNotify(rec);
        break;
      case ACT_FR_LOGIN_CHILD_CHOOSE_ACCOUNT:
        OnChooseAccountNotify(rec);
        break;
      case ACT_FR_LOGIN_CHILD_PORTAL_CODE:
        if (rec->code != ACT_DLG_PORTAL_CODE_NOTIFY_DONE) break;
        DestroyChild(ACT_FR_LOGIN_CHILD_PORTAL_CODE);
        // Drops requests still running, so that the login dialog starts without one outstanding.
        GcApiCancelRequests(ACT_FR_LOGIN_CANCEL_KIND);
        ShowLogin();
        break;
      case ACT_FR_LOGIN_CHILD_EULA:
        OnEulaNotify(rec);
        break;
      case ACT_FR_LOGIN_CHILD_CHANGE_EMAIL:
        OnChangeEmailNotify(rec);
        break;
      case ACT_FR_LOGIN_CHILD_VALIDATION:
        OnValidationNotify(rec);
        break;
      default:
        break;
    }
  }

 private:
  // The server's word wins as soon as there is one, and 0 counts as one. With locale 1, a server
  // value of -1 gives 1, but a server value of 0 gives 0.
  int32_t EffectiveTerritory() const {
    return m_serverTerritory != -1 ? m_serverTerritory : m_localeTerritory;
  }

  void OnLoginNotify(const FrameNotifyRecord* rec) {
    const FrameId id = m_frameId;
    switch (rec->code) {
      case ACT_DLG_LOGIN_NOTIFY_DONE: {
        // 1. Keep a copy of the result; the dialog's record lives only
        // during the notification.
        const auto* done = reinterpret_cast<const ActDlgLoginDone*>(rec->value1);
        if (!done || !done->result) {
          LogMsgA(2, "Login: a completed login without a result ignored");
          return;
        }
        std::memcpy(&m_result, done->result, sizeof(m_result));
        m_emailStatus = done->emailStatus;
        // Row 6 is the portal code prompt, which may still be open when the login completes.
        DestroyChild(ACT_FR_LOGIN_CHILD_DIALOG_FIRST + 6);
        if (!FrameIsValid(id)) return;
        // A confirmation mail rejected or returned comes first.
        if (m_emailStatus == ACT_DLG_VALIDATION_REJECTED ||
            m_emailStatus == ACT_DLG_VALIDATION_RETURNED) {
          // The panel stays, because the validation dialog is laid out beside it.
          HideLogin(false);
          // The record lives on this stack frame, so the dialog has to take what it needs from it
          // while it is being created.
          const ActDlgLoginDone copy{&m_result, m_emailStatus};
          ShowFollowUp(ACT_FR_LOGIN_DIALOG_VALIDATION, uintptr_t(&copy));
          return;
        }
        StepAgreement();
        break;
      }
      case ACT_FR_LOGIN_NOTIFY_CREATE_ACCOUNT: {
        const int32_t territory = EffectiveTerritory();
        // The parent gets the address of a local and has to read the territory before the
        // notification returns.
        FrameNotifyParent(id, ACT_FR_LOGIN_NOTIFY_CREATE_ACCOUNT, uintptr_t(&territory), 0);
        break;
      }
      case ACT_FR_LOGIN_NOTIFY_EDIT_ACCOUNT:
        FrameNotifyParent(id, ACT_FR_LOGIN_NOTIFY_EDIT_ACCOUNT, 0, 0);
        break;
      case ACT_DLG_LOGIN_NOTIFY_CHOOSE_ACCOUNT:
        HideLogin(true);
        // A code prompt from the same login attempt gives way to the choice of account.
        DestroyChild(ACT_FR_LOGIN_CHILD_PORTAL_CODE);
        if (FrameIsValid(id)) ShowBuiltFollowUp(ACT_FR_LOGIN_DIALOG_CHOOSE_ACCOUNT, 0);
        break;
      case ACT_DLG_LOGIN_NOTIFY_SECOND_FACTOR:
        // A second prompt (after a wrong code) replaces the open one.
        HideLogin(true);
        // The notification's value goes on unchanged as the prompt's create parameter.
        ShowFollowUp(ACT_FR_LOGIN_DIALOG_PORTAL_CODE, rec->value1);
        break;
      default:
        break;
    }
  }

  // Does nothing when the child is missing, so callers need not know whether a dialog is open.
  void DestroyChild(int32_t code) {
    if (const FrameId child = FrameGetChild(m_frameId, code)) FrameDestroy(child);
  }

  // Hides the login dialog, and the panel with it when asked.
  void HideLogin(bool panel) {
    if (const FrameId login = FrameGetChild(m_frameId, ACT_FR_LOGIN_CHILD_LOGIN))
      FrameShow(login, 0);
    if (!panel) return;
    if (const FrameId motd = FrameGetChild(m_frameId, ACT_FR_LOGIN_CHILD_MOTD)) FrameShow(motd, 0);
  }

  // A follow-up dialog in place of one left over from an earlier step.
  void ShowFollowUp(unsigned dialog, uintptr_t param) {
    DestroyChild(ACT_FR_LOGIN_CHILD_DIALOG_FIRST + int32_t(dialog));
    if (FrameIsValid(m_frameId)) ActFrLoginShowDialog(m_frameId, dialog, 0, param);
  }

  // The same for a row that may not be in the table yet: without its dialog
  // the login dialog comes back.
  void ShowBuiltFollowUp(unsigned dialog, uintptr_t param) {
    // A row without a procedure would trip the assertion in ActFrLoginShowDialog.
    if (g_actFrLoginDialogs[dialog].proc) {
      ShowFollowUp(dialog, param);
      return;
    }
    LogMsgA(2, "Login: dialog %u is not built; the login dialog stays", dialog);
    ShowLogin();
  }

  // Every way back to the login dialog after a successful authentication
  // drops the authentication connection first.
  void LogoutToLogin() {
    GcApiLogout();
    ShowLogin();
  }

  // 2. The agreement of the account's home territory, when its version is
  // newer than the one the account accepted. The territory comes from the
  // server: only 0..6 has a row.
  void StepAgreement() {
    const int32_t territory = GcApiGetAccountTerritory();
    // The sign is tested before the cast, since a negative value would turn into a huge index.
    if (territory >= 0 && unsigned(territory) < ACT_DLG_EULA_TERRITORIES) {
      const ConstEula* row = ConstEulaGet(unsigned(territory));
      // The accepted version is the low byte: a value8 of 0x0103 counts as 3.
      const uint32_t accepted = m_result.value8 & 0xFF;
      // A version of 0 means there is nothing to accept. Otherwise a difference opens the dialog:
      // with 3 accepted, a row version of 3 goes straight on to the matrix card, while 4 stops
      // here.
      if (row->version && row->version != accepted) {
        HideLogin(true);
        ShowFollowUp(ACT_FR_LOGIN_DIALOG_EULA, uintptr_t(territory));
        return;
      }
    } else if (territory != -1) {
      LogMsgA(2, "Login: account territory %d unknown; no agreement step", territory);
    }
    StepMatrixCard();
  }

  // 3. The matrix card, with the three cells the server asks for (the
  // dialog marks none of an index past the card and logs it). Without the
  // dialog in the table the login goes on.
  void StepMatrixCard() {
    if (!m_result.has34) {
      Finish();
      return;
    }
    if (!g_actFrLoginDialogs[ACT_FR_LOGIN_DIALOG_MATRIX].proc) {
      LogMsgA(2, "Login: the matrix card is asked for but has no dialog");
      Finish();
      return;
    }
    // The cells are kept in a member, so the pointer given to the dialog stays valid while this
    // frame lives.
    std::memcpy(m_cells, m_result.data34, sizeof(m_cells));
    HideLogin(true);
    ShowFollowUp(ACT_FR_LOGIN_DIALOG_MATRIX, uintptr_t(m_cells));
  }

  // Posted result 191, the answer to the matrix card. It belongs to the
  // matrix dialog: once that is gone (cancelled, with the connection dropped)
  // a late result is ignored. Code 1 is a cancelled request: the dialog is
  // enabled again without an error.
  void OnMatrixResult(const GcResultCode& rec) {
    const FrameId matrix = FrameGetChild(m_frameId, ACT_FR_LOGIN_CHILD_MATRIX);
    if (!matrix) {
      // Logged once per frame, however many late results follow.
      if (!m_loggedStrayMatrixResult)
        LogMsgA(2, "Login: a matrix-card result (%u) without the matrix dialog ignored",
                rec.result);
      m_loggedStrayMatrixResult = true;
      return;
    }
    // Undoes the disable that OnMatrixNotify made on sending, before the result code decides what
    // happens to the dialog.
    FrameEnable(matrix, 1);
    switch (rec.result) {
      case 0:
        DestroyChild(ACT_FR_LOGIN_CHILD_MATRIX);
        if (FrameIsValid(m_frameId)) Finish();
        break;
      case kResultCancelled:
        break;
      default:
        // An error box from an earlier answer would still hold the child code needed below.
        // Closing the new box ends the matrix step and logs out.
        DestroyChild(ACT_FR_LOGIN_CHILD_MATRIX_ERROR);
        if (FrameIsValid(m_frameId))
          UiErrorBoxCreate(m_frameId, ACT_FR_LOGIN_CHILD_MATRIX_ERROR, GC_RESULT_CODE_LOGIN_CODE,
                           &rec);
        break;
    }
  }

  void OnMatrixNotify(const FrameNotifyRecord* rec) {
    if (rec->code == ACT_MATRIX_NOTIFY_SEND) {
      // The answer is a secret: sent from a copy cut at its length, then wiped.
      wchar answer[ACT_FR_LOGIN_MATRIX_ANSWER_CHARS + 1] = {};
      if (const auto* text = reinterpret_cast<const wchar*>(rec->value1))
        StrCopy(answer, text, ACT_FR_LOGIN_MATRIX_ANSWER_CHARS + 1);
      GcApiSendLoginCode(answer);
      CryptWipe(answer, sizeof(answer));
      // Disabled until the result arrives, so that a second answer cannot be sent meanwhile.
      if (const FrameId matrix = FrameGetChild(m_frameId, ACT_FR_LOGIN_CHILD_MATRIX))
        FrameEnable(matrix, 0);
    } else if (rec->code == ACT_MATRIX_NOTIFY_CANCEL) {
      DestroyChild(ACT_FR_LOGIN_CHILD_MATRIX);
      if (FrameIsValid(m_frameId)) LogoutToLogin();
    }
  }

  void OnChooseAccountNotify(const FrameNotifyRecord* rec) {
    if (rec->code == ACT_DLG_CHOOSE_ACCT_NOTIFY_CHOSEN) {
      // The name lives only during the notification.
      wchar name[ACT_DLG_CHOOSE_ACCT_NAME_CHARS + 1] = {};
      if (const auto* text = reinterpret_cast<const wchar*>(rec->value1))
        StrCopy(name, text, ACT_DLG_CHOOSE_ACCT_NAME_CHARS + 1);
      // Sent from the copy before the dialog that owns the text is destroyed.
      GcApiPortalChooseAccount(name);
      DestroyChild(ACT_FR_LOGIN_CHILD_CHOOSE_ACCOUNT);
      if (FrameIsValid(m_frameId)) ShowLogin();
    } else if (rec->code == ACT_DLG_CHOOSE_ACCT_NOTIFY_CANCELLED) {
      DestroyChild(ACT_FR_LOGIN_CHILD_CHOOSE_ACCOUNT);
      // No account has been chosen yet, so the pending requests are cancelled here instead of
      // logging out.
      GcApiCancelRequests(ACT_FR_LOGIN_CANCEL_KIND);
      if (FrameIsValid(m_frameId)) ShowLogin();
    }
  }

  // 4. Done: the parent takes over.
  void Finish() {
    // Disabled before the parent is told, so the user cannot start anything more on this screen.
    FrameEnable(m_frameId, 0);
    const GcResultPortal* copy = &m_result;
    // The value is the address of the local pointer, so the receiver dereferences twice. That
    // pointer lasts for the notification, while m_result behind it lasts until OnDestroy wipes it.
    FrameNotifyParent(m_frameId, ACT_FR_LOGIN_NOTIFY_DONE, uintptr_t(&copy), 0);
  }

  void OnEulaNotify(const FrameNotifyRecord* rec) {
    if (rec->code == ACT_DLG_EULA_NOTIFY_ACCEPTED) {
      // Tells the server which version was accepted, cut to the 8 bits that StepAgreement
      // compares.
      GcApiSendAnswer(uint8_t(rec->value1));
      DestroyChild(ACT_FR_LOGIN_CHILD_EULA);
      if (FrameIsValid(m_frameId)) StepMatrixCard();
    } else if (rec->code == ACT_DLG_EULA_NOTIFY_DECLINED) {
      DestroyChild(ACT_FR_LOGIN_CHILD_EULA);
      // Declining gives up the authenticated connection; without acceptance the login cannot go
      // on.
      LogoutToLogin();
    }
  }

  void OnChangeEmailNotify(const FrameNotifyRecord* rec) {
    const FrameId id = m_frameId;
    if (rec->code == ACT_CTL_CHANGE_EMAIL_NOTIFY_CHANGED) {
      // The record lives only during the notification: the addresses are
      // copied, cut at their fields.
      wchar oldName[65] = {}, newName[65] = {};
      if (const auto* changed = reinterpret_cast<const GcResultChangeEmail*>(rec->value1)) {
        std::memcpy(oldName, changed->accountName, 64 * sizeof(wchar));
        std::memcpy(newName, changed->newName, 64 * sizeof(wchar));
      }
      DestroyChild(ACT_FR_LOGIN_CHILD_CHANGE_EMAIL);
      // The account now has another name, so the old session is dropped and the login dialog's
      // entries are cleared before it is shown again.
      GcApiLogout();
      if (const FrameId login = FrameGetChild(id, ACT_FR_LOGIN_CHILD_LOGIN))
        FrameSendMessage(login, ACT_DLG_LOGIN_MSG_CLEAR_ALL, nullptr, nullptr);
      ShowLogin();
      if (!FrameIsValid(id)) return;
      // Makes the child code free for the new box if an earlier one is still open.
      DestroyChild(ACT_FR_LOGIN_CHILD_CHANGED_INFO);
      UiErrorDlgCreate(id, ACT_FR_LOGIN_CHILD_CHANGED_INFO,
                       TextEncodeParams(ACT_FR_LOGIN_TEXT_EMAIL_CHANGED, TEXT_PARAM_LITERAL_1,
                                        oldName, TEXT_PARAM_LITERAL_1 + 1, newName, 0),
                       false, false);
    } else if (rec->code == ACT_CTL_CHANGE_EMAIL_NOTIFY_CANCELLED) {
      DestroyChild(ACT_FR_LOGIN_CHILD_CHANGE_EMAIL);
      LogoutToLogin();
    }
  }

  void OnValidationNotify(const FrameNotifyRecord* rec) {
    const FrameId id = m_frameId;
    switch (rec->code) {
      case ACT_DLG_VALIDATION_NOTIFY_CHANGE:
        DestroyChild(ACT_FR_LOGIN_CHILD_VALIDATION);
        // The login dialog is hidden but the panel stays, since the e-mail form is laid out beside
        // it.
        HideLogin(false);
        ShowFollowUp(ACT_FR_LOGIN_DIALOG_CHANGE_EMAIL, 0);
        break;
      case ACT_DLG_VALIDATION_NOTIFY_CANCEL:
        DestroyChild(ACT_FR_LOGIN_CHILD_VALIDATION);
        LogoutToLogin();
        break;
      case ACT_DLG_VALIDATION_NOTIFY_CONTINUE:
        DestroyChild(ACT_FR_LOGIN_CHILD_VALIDATION);
        // The user goes on without a confirmed address, and the login continues where
        // OnLoginNotify left off.
        if (FrameIsValid(id)) StepAgreement();
        break;
      case ACT_DLG_VALIDATION_NOTIFY_SENT: {
        DestroyChild(ACT_FR_LOGIN_CHILD_VALIDATION);
        // The login dialog is the backdrop for the box below. There is no logout here, because
        // closing that box continues with the agreement step.
        ShowLogin();
        if (!FrameIsValid(id)) return;
        wchar account[65] = {};
        // Copies 64 characters at most; the 65th element stays zero and ends the string.
        std::memcpy(account, m_result.accountName, 64 * sizeof(wchar));
        DestroyChild(ACT_FR_LOGIN_CHILD_INFO);
        UiErrorDlgCreate(id, ACT_FR_LOGIN_CHILD_INFO,
                         TextEncodeParams(ACT_FR_LOGIN_TEXT_MAIL_SENT, TEXT_PARAM_LITERAL_1,
                                          account, 0),
                         false, false);
        break;
      }
      default:
        break;
    }
  }

  void CreateMotd() {
    FrameCreate(m_frameId, 0, ACT_FR_LOGIN_CHILD_MOTD, ActMotdProc, 0, u"Motd");
    // Applies the form again, since the new child has not been placed by it yet.
    if (FrameIsValid(m_frameId)) FrameSetForm(m_frameId, kForm);
  }

  // Shows, enables and focuses the login dialog; shows the panel, made when
  // missing.
  void ShowLogin() {
    const FrameId id = m_frameId;
    if (const FrameId login = FrameGetChild(id, ACT_FR_LOGIN_CHILD_LOGIN)) {
      FrameShow(login, 1);
      FrameEnable(login, 1);
      FrameSetFocus(login);
    }
    // Giving the focus away can run other code, so the frame is tested before the panel is
    // touched.
    if (!FrameIsValid(id)) return;
    if (const FrameId motd = FrameGetChild(id, ACT_FR_LOGIN_CHILD_MOTD))
      FrameShow(motd, 1);
    else
      CreateMotd();
  }

  // Brings the three rating children in line with the effective territory. They exist for
  // territory 1 alone. If the locale gave 1 and the greeting then says 1, nothing changes; if it
  // says 0, they are removed.
  void UpdateRating() {
    const FrameId id = m_frameId;
    const int32_t territory = EffectiveTerritory();
    const FrameId rating = FrameGetChild(id, ACT_FR_LOGIN_CHILD_RATING);
    // The symbols frame carries its territory as user data, so an unchanged one is spotted here
    // and the children are not rebuilt.
    if (rating && int32_t(FrameGetUserData(rating)) == territory) return;
    for (int32_t child : {ACT_FR_LOGIN_CHILD_RATING, ACT_FR_LOGIN_CHILD_RATING_REASON,
                          ACT_FR_LOGIN_CHILD_RATING_TEXT})
      if (const FrameId f = FrameGetChild(id, child)) FrameDestroy(f);
    if (territory != kRatingTerritory) return;
    wchar path[FILE_ID_MAX_PATH];
    FileIdToPath(ACT_FR_LOGIN_ART_RATING, path);
    // The reasons: the art's first 167 x 128, in the rating border.
    HFrameImageList reasons =
        FrameImageListCreateFromArt(0, kArtTexOp, 0, kRatingReason, kRatingArt, path, 1);
    const CtlImageListImage reason{reasons, 0};
    const FrameId reasonFrame = FrameCreate(id, 0, ACT_FR_LOGIN_CHILD_RATING_REASON,
                                            CtlImageListProc, uintptr_t(&reason),
                                            u"RatingKoreaReason");
    // Closed before the check below, so the early return does not leak the image list.
    HandleCloseSafe(reasons);
    if (!FrameIsValid(id)) return;
    if (FrameIsValid(reasonFrame)) FrameAddClass(reasonFrame, ActFrLoginRatingBorderProc, 0);
    // The symbols: three cells of 85 x 128 of the same art, showing the last.
    HFrameImageList cells =
        FrameImageListCreateFromArt(0, kArtTexOp, 0, kRatingCell, kRatingArt, path, kRatingCells);
    const CtlImageListImage cell{cells, kRatingShownCell};
    const FrameId symbols = FrameCreate(id, 0, ACT_FR_LOGIN_CHILD_RATING, CtlImageListProc,
                                        uintptr_t(&cell), u"RatingKorea");
    // Closed ahead of the return, like the list of reasons above.
    HandleCloseSafe(cells);
    if (!FrameIsValid(id)) return;
    // This is the mark the test at the top compares with on the next update.
    if (FrameIsValid(symbols)) FrameSetUserData(symbols, uintptr_t(kRatingTerritory));
    const FrameId text = FrameCreate(id, kRatingTextStyles, ACT_FR_LOGIN_CHILD_RATING_TEXT,
                                     CtlTextProc, uintptr_t(TextEncode(ACT_FR_LOGIN_TEXT_RATING)),
                                     u"RatingKoreaTxt");
    if (!FrameIsValid(id) || !FrameIsValid(text)) return;
    // The flags travel as the pointer's own value; there is no memory behind it.
    FrameSendMessage(text, CTLTEXT_MSG_SET_EFFECT_FLAGS,
                     reinterpret_cast<void*>(uintptr_t(kRatingTextEffects)), nullptr);
    FrameSetTextStyle(text, kRatingTextStyle);
  }

  // -1 means the server has not named a territory yet.
  int32_t m_serverTerritory = -1;
  int32_t m_localeTerritory = 0;
  // Filled when a login completes, then read by the later steps and handed to the parent by
  // Finish.
  GcResultPortal m_result{};
  uint32_t m_emailStatus = 0;
  uint32_t m_cells[ACT_MATRIX_CELLS_REQUESTED] = {};
  bool m_loggedStrayMatrixResult = false;
};

// Answers just the class query, naming CtlDefDlgProc as the base procedure; returning false leaves
// other messages to the normal handling.
bool LoginFrame::OnFrameMsg(const FrameMsgHeader* hdr, void* param, void*, uintptr_t* result) {
  if (hdr->msgId != FRAME_MSG_CLASS_INFO) return false;
  *static_cast<FrameClassInfo*>(param)->baseProc = CtlDefDlgProc;
  *result = 0;
  return true;
}

}  // namespace

ActFrLoginLogo ActFrLoginChooseLogo(uint32_t textLanguage, uint32_t userLanguage) {
  // Either language is enough, and 6 is tested before 7: a text language of 7 with a user language
  // of 6 gets this first logo.
  if (textLanguage == 6 || userLanguage == 6) return {164309, 512, 256, 0};
  if (textLanguage == 7 || userLanguage == 7) return {199311, 512, 256, 26};
  return {134737, 512, 128, -18};
}

uintptr_t ActFrLoginProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<LoginFrame>(hdr, param, reply);
}

FrameId ActFrLoginShowDialog(FrameId frame, unsigned dialog, uint32_t styles,
                             uintptr_t createParam) {
  ASSERTMSG(dialog < ACT_FR_LOGIN_DIALOGS, "dialog < DIALOGS");
  // The child code follows from the row number, so each dialog has one slot in the frame. The
  // assertion below demands that this slot is empty.
  const int32_t code = ACT_FR_LOGIN_CHILD_DIALOG_FIRST + int32_t(dialog);
  ASSERTMSG(!FrameGetChild(frame, code), "!FrameGetChild(frame, code)");
  const ActFrLoginDialogRow& row = g_actFrLoginDialogs[dialog];
  ASSERTMSG(row.proc, "row.proc");
  const FrameId created = FrameCreate(frame, styles, code, row.proc, createParam, row.name);
  // The dialog may have closed itself, or the frame with it, while being created; 0 tells the
  // caller that there is no dialog.
  if (!FrameIsValid(frame) || !FrameIsValid(created)) return 0;
  // Adds the dialog border and behaviour on top of the row's own procedure.
  FrameAddClass(created, UiCtlDlgProc, row.classParam);
  // Numbers from ACT_FR_LOGIN_NO_TITLE upwards leave the dialog without a title.
  if (row.titleText < ACT_FR_LOGIN_NO_TITLE) FrameSetTitle(created, TextEncode(row.titleText));
  FrameSetForm(frame, kForm);
  return created;
}

void ActFrLoginSendPassword(FrameId frame, const wchar* password) {
  const FrameId login = FrameGetChild(frame, ACT_FR_LOGIN_CHILD_LOGIN);
  if (!login) return;
  // The length includes the terminator, so a longer password is cut. A null one is sent as an
  // empty string.
  wchar copy[ACT_CTL_LOGIN_PASSWORD_CHARS] = {};
  if (password) StrCopy(copy, password, ACT_CTL_LOGIN_PASSWORD_CHARS);
  FrameSendMessage(login, ACT_DLG_LOGIN_MSG_LOGIN, copy, nullptr);
  // Wiped as soon as the message returns, so the password does not linger on the stack.
  CryptWipe(copy, sizeof(copy));
}

uintptr_t ActFrLoginRatingBorderProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_INSETS:
      // The reply pointer may be null, in which case there is nothing to fill in.
      if (reply) *static_cast<FrameMsgInsets*>(reply) = kRatingInsets;
      return 0;
    case FRAME_MSG_PAINT: {
      const auto* paint = static_cast<const FrameMsgPaint*>(param);
      if (paint->invalid & 1u << FRAME_LAYER_BACKGROUND) {
        const FrameRect& r = paint->frameRect;
        wchar path[FILE_ID_MAX_PATH];
        FileIdToPath(ACT_FR_LOGIN_ART_RATING_BORDER, path);
        // Drawn larger than the frame: a frameRect from (100, 100) to (200, 200) gets a border
        // from (97, 95) to (203, 212).
        FrameContentAddArtBorderThirds(hdr->frameId, {r.x0 - 3, r.y0 - 5, r.x1 + 3, r.y1 + 12},
                                       path, kRatingBorderArt, kArtTexOp, 0,
                                       FRAME_LAYER_BACKGROUND, nullptr);
      }
      break;
    }
    default:
      break;
  }
  // Painting also ends here, so the default procedure still handles the message after the border
  // is added; the insets case returned earlier.
  return FrameDefProc(hdr, param, reply);
}
