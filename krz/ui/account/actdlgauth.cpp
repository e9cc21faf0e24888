// The re-authentication dialog (see actdlgauth.h).
#include "krz/ui/account/actdlgauth.h"

#include <cstring>

#include "base/crypt/crypt.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctldef.h"
#include "engine/controls/ctltext.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frform.h"
#include "engine/text/text.h"
#include "krz/net/cli/gcapi.h"
#include "krz/net/cli/gcresults.h"
#include "krz/pref/prapi.h"
#include "krz/ui/account/actctllogin.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/dialog/dlgnetcancel.h"
#include "krz/ui/uierror.h"

namespace {

// Runs the portal login again for a fixed account and tells the parent when it succeeds or the
// player gives up. A press on the login button goes through OnNotify to StartLogin, which disables
// the dialog, puts up the network-cancel child and sends the request. The answer returns as posted
// data through OnPosted to OnLoginResult, which notifies the parent, enables the dialog again or
// opens an error box. The network-cancel child doubles as the state flag: a login counts as
// running while that child exists.
constexpr uint32_t kClassFlags = 0x30;
constexpr uint32_t kTextTitle = 343, kTextLogin = 344, kTextCancel = 345;
constexpr int32_t kTitleTextStyle = 1;
constexpr uint32_t kLoginStyle = 0x7000, kLoginStyleNoCharacter = 0x5000;
constexpr uint32_t kLoginButtonStyle = 0x224002, kCancelButtonStyle = 0x222000;
constexpr uint32_t kPrefCharacter = 2;
constexpr unsigned kCharacterChars = 20;
constexpr uint32_t kCancelRequestKind = 1;
constexpr uint32_t kResultOk = 0, kResultCancelled = 1, kResultDropConnection = 8,
                   kResultBox5 = 11, kResultShownAs247 = 3039, kShownCode = 247;

// Borrowed, not copied, so the table has to outlive the dialog's use of it. The table and each
// entry may be null; both are checked before a call.
const ActDlgAuthCalls* s_calls = nullptr;

FrameId Child(FrameId dlg, int32_t code) { return FrameGetChild(dlg, code); }

// Sends nothing when the login control does not exist, and reply then keeps its old value. Callers
// therefore preset what they read back.
void SendControl(FrameId dlg, uint32_t msg, void* param = nullptr, void* reply = nullptr) {
  if (const FrameId ctl = Child(dlg, ACT_DLG_AUTH_CHILD_LOGIN)) FrameSendMessage(ctl, msg, param, reply);
}

// The local player's character in the current map, cut before a trailing
// bracketed tag; else the remembered character name.
void CharacterName(wchar* out, unsigned chars) {
  out[0] = 0;
  // A false return empties out again, whatever the callback wrote, so that the remembered name
  // below gets its turn.
  if (!s_calls || !s_calls->mapCharacterName || !s_calls->mapCharacterName(out, chars)) out[0] = 0;
  if (!out[0])
    if (const wchar* pref = PrefGetString(kPrefCharacter)) StrCopy(out, pref, chars);
}

void Create(FrameId id) {
  wchar account[ACT_CTL_LOGIN_ACCOUNT_CHARS + 1] = {};
  GcApiGetAccountName(account, ACT_CTL_LOGIN_ACCOUNT_CHARS + 1);
  wchar character[kCharacterChars + 1] = {};
  CharacterName(character, kCharacterChars + 1);
  const FrameId title = FrameCreate(id, 0, ACT_DLG_AUTH_CHILD_TITLE, CtlTextProc,
                                    uintptr_t(TextEncode(kTextTitle)), u"TxtTitle");
  FrameSetTextStyle(title, kTitleTextStyle);
  // The record points at two buffers on this stack, so it is valid only until Create returns.
  ActCtlLoginCreate create{account, character};
  // Without a character name the style loses bit 0x2000: 0x7000 becomes 0x5000.
  FrameCreate(id, character[0] ? kLoginStyle : kLoginStyleNoCharacter, ACT_DLG_AUTH_CHILD_LOGIN,
              ActCtlLoginProc, uintptr_t(&create), u"CtlLogin");
  const FrameId login = FrameCreate(id, kLoginButtonStyle, ACT_DLG_AUTH_CHILD_BTN_LOGIN, UiCtlBtnProc,
                                    uintptr_t(TextEncode(kTextLogin)), u"BtnLogin");
  // Preset to 0, so the login button starts disabled if no reply comes. Later changes arrive in
  // OnNotify.
  uint32_t complete = 0;
  SendControl(id, ACT_CTL_LOGIN_MSG_IS_COMPLETE, nullptr, &complete);
  FrameEnable(login, complete ? 1 : 0);
  FrameCreate(id, kCancelButtonStyle, ACT_DLG_AUTH_CHILD_BTN_CANCEL, UiCtlBtnProc,
              uintptr_t(TextEncode(kTextCancel)), u"BtnCancel");
  FrameSetForm(id, u"ActDlgAuth");
}

void StartLogin(FrameId id) {
  // One login at a time: a press while one runs or its refusal shows is dropped.
  if (Child(id, ACT_DLG_AUTH_CHILD_NET_CANCEL)) return;
  ActCtlLoginCredentials cred;
  // Zeroed first, so no stack garbage reaches the login call if the control fills nothing in.
  std::memset(&cred, 0, sizeof(cred));
  SendControl(id, ACT_CTL_LOGIN_MSG_GET_CREDENTIALS, &cred);
  // The child and the registration are in place before the request goes out, because OnPosted
  // drops a result when the child is absent.
  FrameCreate(id, 0, ACT_DLG_AUTH_CHILD_NET_CANCEL, DlgNetCancelProc, 0, nullptr);
  FrameRegisterMessage(id, FRAME_MSG_POSTED_DATA);
  FrameEnable(id, 0);
  GcApiLoginPortal(cred.account, cred.password, nullptr, u"");
  // Has to follow the login call, which still reads the record. A plain memset on a local about to
  // go out of scope could be optimised away.
  CryptWipe(&cred, sizeof(cred));
}

// Ends the running state first, whatever the result, so a second result finds no child and is
// dropped. Failures that open a box leave the dialog disabled until OnNotify sees the box close.
void OnLoginResult(FrameId id, const GcResultPortal& rec) {
  FrameDestroy(Child(id, ACT_DLG_AUTH_CHILD_NET_CANCEL));
  FrameUnregisterMessage(id, FRAME_MSG_POSTED_DATA);
  if (rec.result != kResultOk) LogMsg(0, u"Re-authentication: the login failed (%u).", rec.result);
  switch (rec.result) {
    case kResultOk:
      if (s_calls && s_calls->resetChapterMasks) s_calls->resetChapterMasks();
      FrameNotifyParent(id, ACT_DLG_AUTH_NOTIFY_DONE, 0, 0);
      return;
    // No box here: the player can try again at once.
    case kResultCancelled:
      FrameEnable(id, 1);
      return;
    case kResultBox5:
      UiErrorBoxCreate(id, ACT_DLG_AUTH_CHILD_ERROR_5, UI_ERROR_KIND_PORTAL, &rec);
      return;
    case kResultShownAs247: {
      // Works on a copy, so only the shown code changes: 3039 opens its box with 247 and the other
      // fields as received.
      GcResultPortal shown = rec;
      shown.result = kShownCode;
      UiErrorBoxCreate(id, ACT_DLG_AUTH_CHILD_ERROR_6, UI_ERROR_KIND_PORTAL, &shown);
      return;
    }
    case kResultDropConnection:
      GcApiLogout();
      [[fallthrough]];
    default:
      UiErrorBoxCreate(id, ACT_DLG_AUTH_CHILD_ERROR_7, UI_ERROR_KIND_PORTAL, &rec);
      return;
  }
}

void OnPosted(FrameId id, const FrameMsgPostedData* posted) {
  if (posted->words[0] != GC_RESULT_CODE_PORTAL) return;
  // Only while a login of ours runs.
  if (!Child(id, ACT_DLG_AUTH_CHILD_NET_CANCEL)) return;
  // words[2] is the byte count of data and is checked before the copy. A short record does not end
  // the login: the network-cancel child stays and a later result can still finish it.
  if (posted->words[2] < sizeof(GcResultPortal) || !posted->data) {
    LogMsg(2, u"Re-authentication: a login result of %u bytes is too short; ignored.",
           posted->words[2]);
    return;
  }
  GcResultPortal rec;
  std::memcpy(&rec, posted->data, sizeof(rec));
  OnLoginResult(id, rec);
}

void OnNotify(FrameId id, const FrameNotifyRecord* n) {
  switch (n->childCode) {
    case ACT_DLG_AUTH_CHILD_LOGIN:
      if (n->code == ACT_CTL_LOGIN_NOTIFY_CHANGED)
        if (const FrameId btn = Child(id, ACT_DLG_AUTH_CHILD_BTN_LOGIN))
          FrameEnable(btn, n->value1 ? 1 : 0);
      break;
    case ACT_DLG_AUTH_CHILD_BTN_LOGIN:
      if (n->code == CTL_BTN_NOTIFY_CLICKED) StartLogin(id);
      break;
    case ACT_DLG_AUTH_CHILD_BTN_CANCEL:
      if (n->code == CTL_BTN_NOTIFY_CLICKED)
        FrameNotifyParent(id, ACT_DLG_AUTH_NOTIFY_CANCELLED, 0, 0);
      break;
    case ACT_DLG_AUTH_CHILD_NET_CANCEL:
      if (n->code == DLG_MSG_NOTIFY_BTN2) {
        // Only asks for the cancel. The child stays, disabled against a second press, until a
        // result arrives and OnLoginResult removes it.
        GcApiCancelRequests(kCancelRequestKind);
        if (const FrameId cancel = Child(id, ACT_DLG_AUTH_CHILD_NET_CANCEL)) FrameEnable(cancel, 0);
      }
      break;
    case ACT_DLG_AUTH_CHILD_ERROR_5:
    case ACT_DLG_AUTH_CHILD_ERROR_6:
    case ACT_DLG_AUTH_CHILD_ERROR_7:
      if (n->code == UI_ERROR_NOTIFY_CLOSED) {
        if (const FrameId box = Child(id, n->childCode)) FrameDestroy(box);
        FrameEnable(id, 1);
        // Result 11 (box 5) leads to FOCUS, the other two boxes to FOCUS_ACCOUNT.
        SendControl(id, n->childCode == ACT_DLG_AUTH_CHILD_ERROR_5 ? ACT_CTL_LOGIN_MSG_FOCUS
                                                                   : ACT_CTL_LOGIN_MSG_FOCUS_ACCOUNT);
      }
      break;
    default:
      break;
  }
}

}  // namespace

void ActDlgAuthSetCalls(const ActDlgAuthCalls* calls) { s_calls = calls; }

uintptr_t ActDlgAuthProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  const FrameId id = hdr->frameId;
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO: {
      auto* info = static_cast<FrameClassInfo*>(param);
      // Adds its bits with OR, which keeps flags already set.
      if (info->baseFlags) *info->baseFlags |= kClassFlags;
      *info->baseProc = CtlDefDlgProc;
      break;
    }
    case FRAME_MSG_CREATE:
      Create(id);
      break;
    case FRAME_MSG_DESTROY:
      // Covers a dialog destroyed while its login still runs.
      FrameUnregisterMessage(id, FRAME_MSG_POSTED_DATA);
      break;
    case FRAME_MSG_NOTIFY:
      OnNotify(id, static_cast<const FrameNotifyRecord*>(param));
      break;
    case FRAME_MSG_POSTED_DATA:
      OnPosted(id, static_cast<const FrameMsgPostedData*>(param));
      break;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}
