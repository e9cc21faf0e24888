// The login dialog (see actdlglogin.h).
#include "krz/ui/account/actdlglogin.h"

#include <cstring>

#include "base/crypt/crypt.h"
#include "base/os/install/install.h"
#include "base/os/ospath.h"
#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "base/rtl/path.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctldef.h"
#include "engine/controls/ctldroplist.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextbtn.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frform.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frrect.h"
#include "engine/sound/sound.h"
#include "engine/text/text.h"
#include "krz/friend/friendcli.h"
#include "krz/mission/missioncli.h"
#include "krz/net/cli/gcapi.h"
#include "krz/net/cli/gcconn.h"
#include "krz/param/param.h"
#include "krz/pref/prapi.h"
#include "krz/ui/account/actctllogin.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictllist.h"
#include "krz/ui/controls/uictlurl.h"
#include "krz/ui/dialog/dlgnetcancel.h"
#include "krz/ui/uiapi.h"
#include "krz/ui/uiart.h"
#include "krz/ui/uierror.h"
#include "net/diaglib/diaglib.h"
#include "net/gamelib/gmemail.h"
#include "net/gamelib/gmresult.h"

// Turns typed or remembered names into a portal login and acts on the result that is posted back.
// ActDlgLoginProc routes frame messages to the helpers and keeps a LoginDlg in the frame's
// parameter slot. StartLogin disables the dialog, checks the account, puts up the net-cancel child
// and sends the request. The answer comes later through OnPosted to OnLoginResult, which notifies
// the parent, shows an error or enables the dialog again. The net-cancel and error children double
// as the busy state: while either exists, no new login starts.
const ActDlgLoginTerritoryEntry g_actDlgLoginTerritories[ACT_DLG_LOGIN_TERRITORY_ENTRIES] = {
    {47369, 0, 7},
    {47368, 1, 5},
    {47759, 2, 6},
};

namespace {

constexpr uint32_t kTextLogin = 173, kTextCreate = 174, kTextForgot = 177, kTextNetDiag = 82770;
constexpr uint32_t kTextTerritory = 47364;
constexpr uint32_t kLoginButtonStyles = 0x224002;
constexpr int32_t kLoginButtonTextStyle = 1;
constexpr uint32_t kLinkColor = 0xFFFFEAB8, kLinkHoverColor = 0xFFFFF5DF;
constexpr float kTerritoryDropHeight = 100;
constexpr uint32_t kSupportUrlRow = 13;  // the URL button's row of the support page
constexpr uint32_t kForgotUrl = 11;
constexpr uint32_t kPrefRemember = 45, kPrefAccount = 0, kPrefCharacter = 2;
constexpr uint32_t kCancelRequestKind = 1;
constexpr uint32_t kSoundFadeMs = 100;
// Result codes with their own handling.
constexpr uint32_t kResultOk = 0, kResultCancelled = 1, kResultDropConnection = 8,
                   kResultShownAs247 = 3039, kShownCode = 247;
// A text language. It is unrelated to the 7 in the territory table, which is a server territory
// value.
constexpr uint32_t kLanguageSimplifiedChinese = 7;
constexpr unsigned kPathChars = 260;
constexpr unsigned kSecondNameChars = 20;

// Null selects DiagRun, so clearing the override needs no separate flag.
ActDlgLoginDiagRunFn s_diagRun = nullptr;

// Allocated on the create message and freed on destroy; the frame's parameter slot holds the
// pointer in between. emailStatus may be posted before the login result, so it is stored here
// until OnLoginResult hands it to the parent.
struct LoginDlg {
  FrameId frame;
  uint32_t emailStatus;
};

// Gives null before creation and after destruction, because the slot is then zero. Handlers that
// use the state test for that.
LoginDlg* StateOf(const FrameMsgHeader* hdr) {
  return hdr->param ? reinterpret_cast<LoginDlg*>(*hdr->param) : nullptr;
}

FrameId Child(FrameId dlg, int32_t code) { return FrameGetChild(dlg, code); }
FrameId Control(FrameId dlg) { return Child(dlg, ACT_DLG_LOGIN_CHILD_LOGIN); }

void SendControl(FrameId dlg, uint32_t msg, void* param = nullptr, void* reply = nullptr) {
  if (const FrameId ctl = Control(dlg)) FrameSendMessage(ctl, msg, param, reply);
}

// Gives -1 when the greeting cannot be read or its value is still pending.
// ActDlgLoginTerritoryEntryFor then falls through to its default, unless the language decides.
int32_t ServerTerritory() {
  uint32_t value = NET_PENDING;
  if (GcApiGetGreeting(&value) != 0 || value == NET_PENDING) return -1;
  return int32_t(value);
}

// The login button follows the completeness of the credentials.
void UpdateLoginButton(FrameId dlg) {
  // Starts at 0 so that a missing control, which leaves the reply unwritten, disables the button.
  uint32_t complete = 0;
  SendControl(dlg, ACT_CTL_LOGIN_MSG_IS_COMPLETE, nullptr, &complete);
  if (const FrameId btn = Child(dlg, ACT_DLG_LOGIN_CHILD_BTN_LOGIN)) FrameEnable(btn, complete ? 1 : 0);
}

void SelectTerritory(FrameId dlg) {
  const uint32_t language = TextGetLanguage();
  // The result indexes both the table and the drop list. For example, server territory 6 with a
  // language other than 7 gives entry 2, whose item data 2 goes to the control.
  const unsigned entry = ActDlgLoginTerritoryEntryFor(language, ServerTerritory());
  if (const FrameId drop = Child(dlg, ACT_DLG_LOGIN_CHILD_DRP_TERRITORY)) {
    CtlDropListSelect(drop, int32_t(entry));
    const bool shown = ActDlgLoginTerritoryShown(InstallGetTerritory(), language);
    FrameShow(drop, shown ? 1 : 0);
    if (const FrameId caption = Child(dlg, ACT_DLG_LOGIN_CHILD_TXT_TERRITORY))
      FrameShow(caption, shown ? 1 : 0);
  }
  // Sent outside the drop-list branch, so the control learns the territory even when the list is
  // hidden.
  SendControl(dlg, ACT_CTL_LOGIN_MSG_SET_TERRITORY,
              reinterpret_cast<void*>(uintptr_t(g_actDlgLoginTerritories[entry].itemData)));
}

FrameId CreateLink(FrameId dlg, int32_t code, uint32_t textId, const wchar* name) {
  const FrameId link =
      FrameCreate(dlg, 0, code, CtlTextBtnProc, uintptr_t(TextEncode(textId)), name);
  const uint32_t color = kLinkColor, hover = kLinkHoverColor;
  FrameSendMessage(link, CTL_TEXTBTN_MSG_SET_COLOR, const_cast<uint32_t*>(&color), nullptr);
  FrameSendMessage(link, CTL_TEXTBTN_MSG_SET_HOVER_COLOR, const_cast<uint32_t*>(&hover), nullptr);
  FrameAddClass(link, UiArtBulletProc, 0);
  return link;
}

void Create(LoginDlg* s) {
  const FrameId id = s->frame;
  // 1. The names: the remembered ones, replaced by the command line's.
  wchar account[ACT_CTL_LOGIN_ACCOUNT_CHARS] = {}, character[kSecondNameChars + 1] = {};
  // With the flag off both buffers stay empty, and stored names are not offered.
  if (PrefGetFlag(kPrefRemember)) {
    if (const wchar* v = PrefGetString(kPrefAccount)) StrCopy(account, v, ACT_CTL_LOGIN_ACCOUNT_CHARS);
    if (const wchar* v = PrefGetString(kPrefCharacter)) StrCopy(character, v, kSecondNameChars + 1);
  }
  // Each option replaces its own name independently. An absent or empty option leaves the
  // remembered name in place.
  if (const wchar* v = ParamGetString(PARAM_STRING_EMAIL); v && v[0])
    StrCopy(account, v, ACT_CTL_LOGIN_ACCOUNT_CHARS);
  if (const wchar* v = ParamGetString(PARAM_STRING_CHARACTER); v && v[0])
    StrCopy(character, v, kSecondNameChars + 1);
  // 2. The children.
  ActCtlLoginCreate create{account, character};
  // The create record points into this function's local arrays, so the control must take what it
  // needs from them before Create returns.
  const FrameId ctl = FrameCreate(id, 0, ACT_DLG_LOGIN_CHILD_LOGIN, ActCtlLoginProc,
                                  uintptr_t(&create), u"Login");
  FrameSetLayer(ctl, -1);
  const FrameId btn = FrameCreate(id, kLoginButtonStyles, ACT_DLG_LOGIN_CHILD_BTN_LOGIN, UiCtlBtnProc,
                                  uintptr_t(TextEncode(kTextLogin)), u"BtnLogin");
  FrameSetTextStyle(btn, kLoginButtonTextStyle);
  const FrameId caption = FrameCreate(id, 0, ACT_DLG_LOGIN_CHILD_TXT_TERRITORY, CtlTextProc,
                                      uintptr_t(TextEncode(kTextTerritory)), u"TxtTerritory");
  FrameSetLayer(caption, 1);
  const FrameId drop =
      FrameCreate(id, 0, ACT_DLG_LOGIN_CHILD_DRP_TERRITORY, UiCtlDropListProc, 0, u"DrpTerritory");
  FrameSetLayer(drop, 1);
  // Items go in in table order, because SelectTerritory uses the table index as the list index.
  // Reordering one without the other would select the wrong territory.
  for (const ActDlgLoginTerritoryEntry& e : g_actDlgLoginTerritories)
    CtlDropListAddItem(drop, TextEncode(e.textId), e.itemData);
  CtlDropListSetMaxHeight(drop, kTerritoryDropHeight);
  // Needs the filled list, the caption and the login control, since it selects an item, shows or
  // hides both frames and sends the territory to the control.
  SelectTerritory(id);
  CreateLink(id, ACT_DLG_LOGIN_CHILD_BTN_CREATE, kTextCreate, u"BtnCreate");
  CreateLink(id, ACT_DLG_LOGIN_CHILD_BTN_FORGOT, kTextForgot, u"BtnForgot");
  CreateLink(id, ACT_DLG_LOGIN_CHILD_BTN_NETDIAG, kTextNetDiag, u"BtnNetDiag");
  const FrameId support = FrameCreate(id, 0, ACT_DLG_LOGIN_CHILD_URL_SUPPORT, UiCtlUrlProc,
                                      kSupportUrlRow, u"UrlSupport");
  FrameAddClass(support, UiArtBulletProc, 0);
  // The button is created without regard to the credentials, so its first state is set here, once
  // the control can answer.
  UpdateLoginButton(id);
  FrameSetForm(id, u"ActDlgLogin");
  // A language change can alter both the selected territory and whether the list shows; the
  // handler runs SelectTerritory again.
  FrameRegisterMessage(id, FRAME_MSG_LANGUAGE);
}

// The dialog and the control enabled again, the password cleared and the
// focus set.
void Reenable(FrameId dlg) {
  // Undoes the two disables made by StartLogin. It serves a cancelled login, result 3039 and a
  // closed error, which all lead back to an editable dialog.
  FrameEnable(dlg, 1);
  if (const FrameId ctl = Control(dlg)) FrameEnable(ctl, 1);
  UpdateLoginButton(dlg);
  SendControl(dlg, ACT_CTL_LOGIN_MSG_CLEAR_PASSWORD);
  SendControl(dlg, ACT_CTL_LOGIN_MSG_FOCUS);
}

// Starts a login with the control's credentials, or with the given password.
void StartLogin(LoginDlg* s, const wchar* password) {
  const FrameId id = s->frame;
  // One login at a time: a second start (an automatic login's password while
  // one runs, or while its refusal is shown) is dropped.
  if (Child(id, ACT_DLG_LOGIN_CHILD_NET_CANCEL) || Child(id, ACT_DLG_LOGIN_CHILD_ERROR)) {
    LogMsg(2, u"Login: a login is already running; the new one is dropped.");
    return;
  }
  ActCtlLoginCredentials cred;
  // Without a login control nothing fills the record, and the zeroes then leave both strings empty
  // and terminated.
  std::memset(&cred, 0, sizeof(cred));
  SendControl(id, ACT_CTL_LOGIN_MSG_GET_CREDENTIALS, &cred);
  // Replaces the password alone; the account still comes from the control. Null keeps the typed
  // password.
  if (password) StrCopy(cred.password, password, ACT_CTL_LOGIN_PASSWORD_CHARS);
  // Done before the account check, so both outcomes leave the dialog disabled: a refused account
  // until its error closes, a started login until its result is handled.
  FrameEnable(id, 0);
  if (const FrameId ctl = Control(id)) FrameEnable(ctl, 0);
  const wchar* text = nullptr;
  if (!ActDlgLoginCheckAccount(cred.account, &text)) {
    // The error text was built from the check's own copy of the account, not from this record, so
    // the wipe can come before the error dialog is made. Both ways out of the function past this
    // point wipe the record.
    CryptWipe(&cred, sizeof(cred));
    const FrameId error = UiErrorDlgCreate(id, ACT_DLG_LOGIN_CHILD_ERROR, text, false, false);
    // Sized only: the error frame covers the dialog's client area and its
    // message dialog is centred on the screen, so no position is given.
    if (error) FrameSetSize(error, {ACT_DLG_LOGIN_ERROR_SIZE, ACT_DLG_LOGIN_ERROR_SIZE});
    return;
  }
  // This child also marks the login as running: StartLogin and OnFocusOrShow look for it, and
  // OnLoginResult removes it.
  FrameCreate(id, 0, ACT_DLG_LOGIN_CHILD_NET_CANCEL, DlgNetCancelProc, 0, nullptr);
  // Registered per login and undone by OnLoginResult. It comes before the request so that an early
  // answer is not missed.
  FrameRegisterMessage(id, FRAME_MSG_POSTED_DATA);
  FriendListReset();
  GcApiLoginPortal(cred.account, cred.password, ParamGetString(PARAM_STRING_CHARACTER), u"");
  // The request must be finished with these pointers when it returns, because the strings are
  // cleared here.
  CryptWipe(&cred, sizeof(cred));
}

// A UTF-16 field of a server record, cut at its size.
void CopyField(wchar* dst, const char16_t* src, unsigned chars) {
  // The source needs no terminator, and dst must have room for chars + 1 units. A 20-character
  // second name fills indices 0 to 19 and the zero goes to index 20.
  std::memcpy(dst, src, chars * sizeof(wchar));
  dst[chars] = 0;
}

void OnLoginResult(LoginDlg* s, const GcResultPortal& rec) {
  const FrameId id = s->frame;
  // The running mark goes first, whatever the result. If it stayed, StartLogin would drop the next
  // attempt.
  FrameDestroy(Child(id, ACT_DLG_LOGIN_CHILD_NET_CANCEL));
  FrameUnregisterMessage(id, FRAME_MSG_POSTED_DATA);
  if (rec.result != kResultOk) LogMsg(0, u"OnAccountLogin err=%u", rec.result);
  switch (rec.result) {
    case kResultOk: {
      // The buffers start empty and are stored below in either case, so a login with the remember
      // flag off erases names saved earlier.
      wchar account[ACT_CTL_LOGIN_ACCOUNT_CHARS + 1] = {}, second[kSecondNameChars + 1] = {};
      if (PrefGetFlag(kPrefRemember)) {
        CopyField(account, rec.accountName, ACT_CTL_LOGIN_ACCOUNT_CHARS);
        CopyField(second, rec.secondName, kSecondNameChars);
      }
      PrefSetString(kPrefAccount, account);
      PrefSetString(kPrefCharacter, second);
      MissionCliResetChapterMasks();
      // The record and the result it points to live on the stack, so the parent must copy what it
      // wants to keep during the notification.
      const ActDlgLoginDone done{&rec, s->emailStatus};
      // Nothing touches the state after this call, and the dialog is left disabled on success.
      FrameNotifyParent(id, ACT_DLG_LOGIN_NOTIFY_DONE, reinterpret_cast<uintptr_t>(&done), 0);
      return;
    }
    case kResultCancelled:
      Reenable(id);
      return;
    case kResultShownAs247: {
      // Only the copy's code changes, so the box shows 247 while the log line above has already
      // recorded 3039.
      GcResultPortal shown = rec;
      shown.result = kShownCode;
      UiErrorBoxCreate(id, ACT_DLG_LOGIN_CHILD_ERROR_3039, UI_ERROR_KIND_PORTAL, &shown);
      // This box does not hold the dialog back: it has its own child code, and the dialog is
      // enabled at once rather than on a close notification. The validity test covers the frame
      // having gone while the box was being made.
      if (FrameIsValid(id)) Reenable(id);
      return;
    }
    case kResultDropConnection:
      // Logs out first, then falls through so the user still sees the error box.
      GcApiLogout();
      [[fallthrough]];
    default:
      // The dialog stays disabled behind this box until OnNotify receives its closed notification
      // and calls Reenable.
      UiErrorBoxCreate(id, ACT_DLG_LOGIN_CHILD_ERROR, UI_ERROR_KIND_PORTAL, &rec);
      return;
  }
}

void OnPosted(LoginDlg* s, const FrameMsgPostedData* posted) {
  // Word 0 holds the result code and word 2 the size of the data in bytes.
  const uint32_t code = posted->words[0], bytes = posted->words[2];
  switch (code) {
    case GC_RESULT_CODE_PORTAL: {
      // A longer record is accepted and its tail ignored; a shorter one is dropped before the copy
      // could read past its end.
      if (bytes < sizeof(GcResultPortal) || !posted->data) {
        LogMsg(2, u"Login: a login result of %u bytes is too short; ignored.", bytes);
        return;
      }
      GcResultPortal rec;
      std::memcpy(&rec, posted->data, sizeof(rec));
      OnLoginResult(s, rec);
      return;
    }
    case GC_NOTICE_ACCOUNT_KIND:
    case GC_RESULT_CODE_PORTAL_SECONDARY: {
      if (bytes < sizeof(uint32_t) || !posted->data) {
        LogMsg(2, u"Login: a posted value of code %u with %u bytes is too short; ignored.", code,
               bytes);
        return;
      }
      uint32_t value;
      std::memcpy(&value, posted->data, sizeof(value));
      // The account notice is only stored for the later success notification, while a
      // second-factor prompt goes to the parent at once. Neither ends the login, so the net-cancel
      // child stays.
      if (code == GC_NOTICE_ACCOUNT_KIND)
        s->emailStatus = value;
      else
        FrameNotifyParent(s->frame, ACT_DLG_LOGIN_NOTIFY_SECOND_FACTOR, value, 0);
      return;
    }
    default:
      return;
  }
}

void RunNetworkDiagnostics() {
  SndStopAll(kSoundFadeMs);
  wchar dir[kPathChars], path[kPathChars];
  InstallGetUserDataPath(dir, kPathChars);
  // An existing folder counts as success. Any other failure is logged, and the diagnostics still
  // run with the same path.
  const unsigned made = PathCreateDirectory(dir, PATH_CREATE_PARENTS);
  if (made != PATH_CREATE_OK && made != PATH_CREATE_EXISTS)
    LogMsg(2, u"Login: the data folder '%s' cannot be made (%u).", dir, made);
  PathCombine(path, dir, DiagGetLogName(), kPathChars);
  const int result = (s_diagRun ? s_diagRun : DiagRun)(path);
  if (result != 0) LogMsg(2, u"Login: the network diagnostics ended with %i.", result);
}

void OnNotify(LoginDlg* s, const FrameNotifyRecord* n) {
  const FrameId id = s->frame;
  switch (n->childCode) {
    case ACT_DLG_LOGIN_CHILD_LOGIN:
      // value1 carries the completeness flag, so the button follows each change without asking the
      // control again.
      if (n->code == ACT_CTL_LOGIN_NOTIFY_CHANGED)
        if (const FrameId btn = Child(id, ACT_DLG_LOGIN_CHILD_BTN_LOGIN))
          FrameEnable(btn, n->value1 ? 1 : 0);
      break;
    case ACT_DLG_LOGIN_CHILD_BTN_LOGIN:
      if (n->code == CTL_BTN_NOTIFY_CLICKED) StartLogin(s, nullptr);
      break;
    case ACT_DLG_LOGIN_CHILD_BTN_CREATE:
      if (n->code == CTL_TEXTBTN_NOTIFY_CLICKED)
        FrameNotifyParent(id, ACT_DLG_LOGIN_NOTIFY_CREATE_ACCOUNT, 0, 0);
      break;
    case ACT_DLG_LOGIN_CHILD_DRP_TERRITORY:
      if (n->code == CTL_DROPLIST_NOTIFY_SELECTED) {
        const FrameId drop = Child(id, ACT_DLG_LOGIN_CHILD_DRP_TERRITORY);
        const int32_t selected = CtlDropListGetSelection(drop);
        // Ignores a negative or out-of-range selection, so item data is read for an existing entry
        // only.
        if (selected >= 0 && unsigned(selected) < CtlDropListGetCount(drop))
          SendControl(id, ACT_CTL_LOGIN_MSG_SET_TERRITORY,
                      reinterpret_cast<void*>(uintptr_t(CtlDropListGetItemData(drop, selected))));
      }
      break;
    case ACT_DLG_LOGIN_CHILD_BTN_FORGOT:
      if (n->code == CTL_TEXTBTN_NOTIFY_CLICKED) UiLaunchUrl(kForgotUrl);
      break;
    case ACT_DLG_LOGIN_CHILD_BTN_NETDIAG:
      if (n->code == CTL_TEXTBTN_NOTIFY_CLICKED) RunNetworkDiagnostics();
      break;
    case ACT_DLG_LOGIN_CHILD_NET_CANCEL:
      if (n->code == DLG_MSG_NOTIFY_BTN2) {
        // Cancelling does not close the dialog here. It is disabled against a second press, and
        // OnLoginResult destroys it when the result arrives.
        GcApiCancelRequests(kCancelRequestKind);
        if (const FrameId cancel = Child(id, ACT_DLG_LOGIN_CHILD_NET_CANCEL)) FrameEnable(cancel, 0);
      }
      break;
    case ACT_DLG_LOGIN_CHILD_ERROR:
      if (n->code == UI_ERROR_NOTIFY_CLOSED) {
        // Destroyed before the dialog is enabled, because StartLogin refuses to run while this
        // child exists. This path serves both a refused account name and a failed portal login.
        if (const FrameId error = Child(id, ACT_DLG_LOGIN_CHILD_ERROR)) FrameDestroy(error);
        Reenable(id);
      }
      break;
    default:
      break;
  }
}

// Focus or show: nothing while a login runs; losing either clears the
// password, gaining either focuses the control.
void OnFocusOrShow(FrameId id, bool flag) {
  if (Child(id, ACT_DLG_LOGIN_CHILD_NET_CANCEL)) return;
  if (!flag) {
    SendControl(id, ACT_CTL_LOGIN_MSG_CLEAR_PASSWORD);
    return;
  }
  SendControl(id, ACT_CTL_LOGIN_MSG_FOCUS);
  UpdateLoginButton(id);
}

}  // namespace

unsigned ActDlgLoginTerritoryEntryFor(uint32_t textLanguage, int32_t serverTerritory) {
  // The language outranks the server. Language 7 with server territory 6 gives value 5 and so
  // entry 1; another language with 6 gives entry 2; an unknown territory of -1 keeps 7, which is
  // entry 0.
  int32_t value = 7;
  if (textLanguage == kLanguageSimplifiedChinese)
    value = 5;
  else if (serverTerritory == 5 || serverTerritory == 6)
    value = serverTerritory;
  for (unsigned i = 0; i < ACT_DLG_LOGIN_TERRITORY_ENTRIES; ++i)
    if (g_actDlgLoginTerritories[i].serverTerritory == value) return i;
  // Not reached with the present table, which holds all three possible values 5, 6 and 7.
  return 0;
}

bool ActDlgLoginTerritoryShown(int32_t installTerritory, uint32_t textLanguage) {
  // Affects visibility alone. With installation territory 7 and a language other than 7 the list
  // is hidden, yet SelectTerritory still picks an entry.
  return installTerritory == 5 || installTerritory == 6 || textLanguage == kLanguageSimplifiedChinese;
}

bool ActDlgLoginCheckAccount(const wchar* account, const wchar** text) {
  wchar tested[ACT_CTL_LOGIN_ACCOUNT_CHARS];
  // On success *text is left untouched. On failure the validator's output goes into the message;
  // that buffer ends with this function, so the coded text must carry the characters itself.
  if (GmEmailValidate(tested, account, ACT_CTL_LOGIN_ACCOUNT_CHARS, ACT_DLG_LOGIN_EMAIL_FLAGS) ==
      GM_RESULT_OK)
    return true;
  *text = TextEncodeParams(ACT_DLG_LOGIN_TEXT_BAD_ACCOUNT, TEXT_PARAM_LITERAL_1, tested, 0);
  return false;
}

void ActDlgLoginSetDiagRunForTest(ActDlgLoginDiagRunFn fn) { s_diagRun = fn; }

// Frame messages that break out of the switch continue to FrameDefProc, while the owner's own
// messages return 0 and stop here.
uintptr_t ActDlgLoginProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  const FrameId id = hdr->frameId;
  LoginDlg* s = StateOf(hdr);
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      *static_cast<FrameClassInfo*>(param)->baseProc = CtlDefDlgProc;
      break;
    case FRAME_MSG_CREATE:
      ASSERTMSG(!s, "!obj");
      // The pointer is stored in the slot before Create runs, so notifications raised by the new
      // children already find the state.
      s = new LoginDlg{id, 0};
      *hdr->param = reinterpret_cast<uintptr_t>(s);
      Create(s);
      break;
    case FRAME_MSG_DESTROY:
      // Zeroing the slot makes StateOf return null for a message that arrives after this one.
      delete s;
      *hdr->param = 0;
      break;
    case FRAME_MSG_FOCUS:
      if (s && param) {
        // The dialog base hands a gained focus to its first control; the
        // control's own choice comes after it.
        const uintptr_t result = FrameDefProc(hdr, param, reply);
        // The default handling may have destroyed the frame, so the frame and its slot are checked
        // afresh instead of relying on s. Returning the saved result keeps FrameDefProc from
        // running twice.
        if (FrameIsValid(id) && StateOf(hdr)) OnFocusOrShow(id, true);
        return result;
      }
      if (s) OnFocusOrShow(id, false);
      break;
    case FRAME_MSG_SHOW:
      if (s) OnFocusOrShow(id, reinterpret_cast<uintptr_t>(param) != 0);
      break;
    case FRAME_MSG_NOTIFY:
      if (s) OnNotify(s, static_cast<const FrameNotifyRecord*>(param));
      break;
    case FRAME_MSG_LANGUAGE:
      if (s) SelectTerritory(id);
      break;
    case FRAME_MSG_POSTED_DATA:
      if (s) OnPosted(s, static_cast<const FrameMsgPostedData*>(param));
      break;
    case ACT_DLG_LOGIN_MSG_LOGIN:
      if (s) StartLogin(s, static_cast<const wchar*>(param));
      return 0;
    // This and the next two messages need no dialog state. They pass straight to the login control
    // and do nothing if it is absent.
    case ACT_DLG_LOGIN_MSG_CLEAR_ALL:
      SendControl(id, ACT_CTL_LOGIN_MSG_CLEAR_ALL);
      return 0;
    case ACT_DLG_LOGIN_MSG_CLEAR_PASSWORD:
      SendControl(id, ACT_CTL_LOGIN_MSG_CLEAR_PASSWORD);
      return 0;
    case ACT_DLG_LOGIN_MSG_GET_CREDENTIALS:
      SendControl(id, ACT_CTL_LOGIN_MSG_GET_CREDENTIALS, param);
      return 0;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}
