// The login control and its account edit (see actctllogin.h).
#include "krz/ui/account/actctllogin.h"

#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frform.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "engine/text/text.h"
#include "krz/net/cli/gcapi.h"
#include "krz/net/cli/gcconn.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictleditbox.h"
#include "net/gamelib/gmemail.h"

namespace {

// Runs the account and password entry as two cooperating frame procedures. ActCtlLoginProc builds
// the children, turns edit notifications into a completeness notification for the owner, and
// answers the owner's messages by reading the children afresh, keeping no record of its own.
// ActCtlLoginAccountProc extends the product edit box with an AccountEdit record and a suffix
// child. UpdateSuffix decides whether that child exists and what it says, and LayoutSuffix places
// it, so a text change runs them in that order. The child's user data holds the suffix territory
// from which the full account name is later put together.
constexpr uint32_t kTextAccount = 171, kTextPassword = 172, kTextRemember = 175;
constexpr uint32_t kPrefRemember = 45;
constexpr int32_t kLabelTextStyle = 8;
constexpr uint32_t kLabelStyles = 0x20000;
constexpr uint32_t kRememberStyles = CTL_BTN_STYLE_CHECK;
// Text languages and server territories the suffix follows.
constexpr uint32_t kLanguageKorean = 1, kLanguageTraditionalChinese = 6, kLanguageJapanese = 8;
constexpr float kSuffixGap = 4;

// Folds only A to Z; every other character comes back unchanged.
wchar Lower(wchar c) { return c >= u'A' && c <= u'Z' ? wchar(c - u'A' + u'a') : c; }

// The connection API's server territory, or -1 while it is not known.
int32_t ServerTerritory() {
  // Starting from NET_PENDING makes a failed call and a greeting still pending both end as -1,
  // which matches no server territory that ActLoginSuffixTerritory tests.
  uint32_t value = NET_PENDING;
  if (GcApiGetGreeting(&value) != 0 || value == NET_PENDING) return -1;
  return int32_t(value);
}

// ---------------------------------------------------------------------------
// The account edit

struct AccountEdit {
  FrameId frame;
  uint32_t territory;  // login territory 0..2, 3 none
  // Taken from the last FRAME_MSG_REMEASURED. Both are 0 until the first one, and LayoutSuffix
  // then gives the suffix zero width.
  float clientWidth, clientHeight;
};

// hdr->param points at the word in which the account edit keeps its record. The result is null
// before creation has stored the record and after FRAME_MSG_DESTROY has zeroed the word.
AccountEdit* AccountOf(const FrameMsgHeader* hdr) {
  return hdr->param ? reinterpret_cast<AccountEdit*>(*hdr->param) : nullptr;
}

// The typed text (at most the field's characters).
void TypedText(FrameId edit, wchar (&text)[ACT_CTL_LOGIN_ACCOUNT_CHARS]) {
  text[0] = 0;
  CtlEditGetText(edit, text, ACT_CTL_LOGIN_ACCOUNT_CHARS);
}

// Creates, rewords or destroys the suffix child from the typed text, login territory, language and
// server territory. It does not place the child; that is left to LayoutSuffix.
void UpdateSuffix(AccountEdit* a, bool forced) {
  wchar text[ACT_CTL_LOGIN_ACCOUNT_CHARS];
  TypedText(a->frame, text);
  const FrameId old = FrameGetChild(a->frame, ACT_CTL_LOGIN_ACCOUNT_CHILD_SUFFIX);
  // A typed '@' means the name brings its own domain: "me@x" loses the suffix, and deleting the
  // '@' brings it back.
  const uint32_t territory = StrChr(text, u'@')
                                 ? ACT_LOGIN_SUFFIX_NONE
                                 : ActLoginSuffixTerritory(a->territory, TextGetLanguage(),
                                                           ServerTerritory());
  if (territory == ACT_LOGIN_SUFFIX_NONE) {
    if (old) FrameDestroy(old);
    return;
  }
  FrameId suffix = old;
  if (!suffix) {
    suffix = FrameCreate(a->frame, ACT_LOGIN_SUFFIX_STYLES, ACT_CTL_LOGIN_ACCOUNT_CHILD_SUFFIX,
                         CtlTextProc, 0, nullptr);
    const uint32_t color = ACT_LOGIN_SUFFIX_COLOR;
    CtlTextSetColor(suffix, &color);
    // No territory that gets this far equals ACT_LOGIN_SUFFIX_NONE, so the test below always gives
    // a new child its text.
    FrameSetUserData(suffix, ACT_LOGIN_SUFFIX_NONE);
  }
  // With forced set, the text is written again even when the territory stays the same.
  if (FrameGetUserData(suffix) != territory || forced) {
    CtlTextSetText(suffix, ActLoginGetDomainSuffix(territory));
    FrameSetUserData(suffix, territory);
  }
}

// The suffix stands right of the typed text, over the full height.
void LayoutSuffix(AccountEdit* a) {
  const FrameId suffix = FrameGetChild(a->frame, ACT_CTL_LOGIN_ACCOUNT_CHILD_SUFFIX);
  if (!suffix) return;
  wchar text[ACT_CTL_LOGIN_ACCOUNT_CHARS];
  TypedText(a->frame, text);
  const unsigned length = StrLen(text);
  float x = kSuffixGap;
  if (length) {
    // The width of 100000 keeps the edit's own width out of the measurement. An empty text is not
    // measured and leaves the suffix at the gap of 4.
    const FrameRect unbounded{0, 0, 100000, a->clientHeight > 0 ? a->clientHeight : 100000};
    x += FrameMeasureText(a->frame, text, length, unbounded, 0, FRAME_TEXT_STYLE_DEFAULT, 0,
                          nullptr)
             .x;
  }
  // Text 30 wide in an edit 300 wide gives x = 34 and a width of 266. Text that fills the edit
  // gives 0, never a negative width.
  const float width = a->clientWidth > x ? a->clientWidth - x : 0;
  FrameSetRect(suffix, {x, 0}, {width, a->clientHeight});
}

// Marks every character whose lower-case form cannot be in an account name.
void MarkInvalid(FrameId edit) {
  wchar text[ACT_CTL_LOGIN_ACCOUNT_CHARS];
  TypedText(edit, text);
  // One mark per character, 1 for a refused one: "A!;" gives 0, 1, 0. The text itself is left as
  // typed, and capitals pass because they are lowered before the check.
  uint32_t marks[ACT_CTL_LOGIN_ACCOUNT_CHARS] = {};
  const unsigned length = StrLen(text);
  for (unsigned i = 0; i < length; ++i)
    marks[i] = ValidateEmailChar(Lower(text[i]), GM_EMAIL_FLAG_DOMAIN_LOGIN) ? 0 : 1;
  CtlEditSetMarks(edit, length, marks);
}

// ---------------------------------------------------------------------------
// The control

FrameId Child(FrameId control, int32_t code) { return FrameGetChild(control, code); }

// The account name with its suffix.
void AccountWithSuffix(FrameId control, wchar* out, uint32_t chars) {
  // Emptied first, so that a missing account edit yields an empty name.
  out[0] = 0;
  if (const FrameId edit = Child(control, ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT)) {
    ActCtlLoginAccountText query{chars, out};
    FrameSendMessage(edit, ACT_CTL_LOGIN_ACCOUNT_MSG_GET_TEXT, &query, nullptr);
  }
}

// Applies the rule of ActCtlLoginIsComplete to the live fields. The full name is only fetched when
// there is account text but no password, since only then does a '\' decide.
uint32_t Complete(FrameId control) {
  const FrameId account = Child(control, ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT);
  const FrameId password = Child(control, ACT_CTL_LOGIN_CHILD_EDIT_PASSWORD);
  if (!account || !CtlEditGetTextLength(account)) return 0;
  if (password && CtlEditGetTextLength(password)) return 1;
  wchar name[ACT_CTL_LOGIN_ACCOUNT_CHARS];
  AccountWithSuffix(control, name, ACT_CTL_LOGIN_ACCOUNT_CHARS);
  return StrChr(name, u'\\') ? 1 : 0;
}

void NotifyChanged(FrameId control) {
  FrameNotifyParent(control, ACT_CTL_LOGIN_NOTIFY_CHANGED, Complete(control), 0);
}

void ClearPassword(FrameId control) {
  // Setting the text does not by itself tell the owner, so the callers follow this with
  // NotifyChanged.
  if (const FrameId password = Child(control, ACT_CTL_LOGIN_CHILD_EDIT_PASSWORD))
    CtlEditSetText(password, u"");
}

bool AccountFixed(FrameId control) {
  return FrameTestStyles(control, ACT_CTL_LOGIN_STYLE_FIXED_ACCOUNT);
}

// The password when the account has text or is fixed, else the account.
void Focus(FrameId control) {
  const FrameId account = Child(control, ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT);
  // A fixed account is disabled and cannot be typed into, so the password takes the focus even
  // when the account is empty.
  const bool toPassword = AccountFixed(control) || (account && CtlEditGetTextLength(account));
  FrameSetFocus(Child(control, toPassword ? ACT_CTL_LOGIN_CHILD_EDIT_PASSWORD
                                          : ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT));
}

void Create(FrameId id, uint32_t styles, const ActCtlLoginCreate* create) {
  FrameSetMouseFlags(id, 0, ~0u);
  FrameId label = FrameCreate(id, kLabelStyles, ACT_CTL_LOGIN_CHILD_TXT_ACCOUNT, CtlTextProc,
                              uintptr_t(TextEncode(kTextAccount)), u"TxtAccount");
  FrameSetTextStyle(label, kLabelTextStyle);
  const FrameId account =
      FrameCreate(id, 0, ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT, ActCtlLoginAccountProc, 0, u"EditAccount");
  if (styles & ACT_CTL_LOGIN_STYLE_FIXED_ACCOUNT) FrameEnable(account, 0);
  // A null record, a null name and an empty name all count as no name, and the focus then starts
  // on the account.
  const bool named = create && create->account && create->account[0];
  // This passes through the CTL_EDIT_MSG_SET_TEXT case of ActCtlLoginAccountProc, so a given name
  // with an '@' already removes the suffix here.
  if (named) CtlEditSetText(account, create->account);
  if (!(styles & ACT_CTL_LOGIN_STYLE_NO_REMEMBER)) {
    const FrameId remember = FrameCreate(id, kRememberStyles, ACT_CTL_LOGIN_CHILD_BTN_REMEMBER,
                                         UiCtlBtnProc, uintptr_t(TextEncode(kTextRemember)),
                                         u"BtnRemember");
    // The box only starts from the preference; later clicks are written back by OnNotify.
    CtlBtnSetChecked(remember, PrefGetFlag(kPrefRemember) != 0);
  }
  label = FrameCreate(id, kLabelStyles, ACT_CTL_LOGIN_CHILD_TXT_PASSWORD, CtlTextProc,
                      uintptr_t(TextEncode(kTextPassword)), u"TxtPassword");
  FrameSetTextStyle(label, kLabelTextStyle);
  const FrameId password = FrameCreate(id, ACT_CTL_LOGIN_PASSWORD_STYLE,
                                       ACT_CTL_LOGIN_CHILD_EDIT_PASSWORD, UiCtlEditProc, 0,
                                       u"EditPassword");
  // The same constant sizes the password array in ActCtlLoginCredentials, into which
  // GetCredentials copies the field.
  CtlEditSetMaxChars(password, ACT_CTL_LOGIN_PASSWORD_CHARS);
  FrameSetFocus(named ? password : account);
  FrameSetForm(id, u"ActCtlLogin");
}

void OnEnable(FrameId id, bool enable) {
  const FrameId account = Child(id, ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT);
  const FrameId password = Child(id, ACT_CTL_LOGIN_CHILD_EDIT_PASSWORD);
  // Enabling the whole control must not unlock an account that the style keeps fixed.
  if (account) FrameEnable(account, enable && !AccountFixed(id) ? 1 : 0);
  if (password) FrameEnable(password, enable ? 1 : 0);
  if (enable)
    FrameSetFocus(account && CtlEditGetTextLength(account) ? password : account);
  else
    FrameSetFocus(0);
}

// Handles the edits and the remember box. ActCtlLoginProc still passes each notification on to
// FrameDefProc afterwards.
void OnNotify(FrameId id, const FrameNotifyRecord* n) {
  switch (n->childCode) {
    case ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT:
    case ACT_CTL_LOGIN_CHILD_EDIT_PASSWORD:
      if (n->code == CTL_EDIT_NOTIFY_CHANGED) {
        NotifyChanged(id);
      } else if (n->code == CTL_EDIT_NOTIFY_TAB) {
        FrameSetFocus(Child(id, n->childCode == ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT
                                    ? ACT_CTL_LOGIN_CHILD_EDIT_PASSWORD
                                    : ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT));
      }
      break;
    case ACT_CTL_LOGIN_CHILD_BTN_REMEMBER:
      // The preference changes at the click, not when the login is submitted.
      if (n->code == CTL_BTN_NOTIFY_CHECKED) PrefSetFlag(kPrefRemember, 1);
      if (n->code == CTL_BTN_NOTIFY_UNCHECKED) PrefSetFlag(kPrefRemember, 0);
      break;
    default:
      break;
  }
}

void GetCredentials(FrameId id, ActCtlLoginCredentials* out) {
  ASSERTMSG(out, "credentials");
  // Clears whatever the caller's memory held, so the bytes behind both texts are zero and the
  // password is empty if its edit is missing.
  std::memset(out, 0, sizeof(*out));
  AccountWithSuffix(id, out->account, ACT_CTL_LOGIN_ACCOUNT_CHARS);
  if (const FrameId password = Child(id, ACT_CTL_LOGIN_CHILD_EDIT_PASSWORD))
    CtlEditGetText(password, out->password, ACT_CTL_LOGIN_PASSWORD_CHARS);
}

}  // namespace

// Null counts as empty for both arguments. "a" without a password is incomplete, while "a\b"
// without one is complete.
bool ActCtlLoginIsComplete(const wchar* account, const wchar* password) {
  if (!account || !account[0]) return false;
  return (password && password[0]) || StrChr(account, u'\\') != nullptr;
}

uint32_t ActLoginSuffixTerritory(uint32_t loginTerritory, uint32_t textLanguage,
                                 int32_t serverTerritory) {
  // The login territory wins over the language, and the language over the server. Login 2 with
  // Korean text gives 6; login 0 or 3 with Korean gives 1; login 3 with language 0 and server 3
  // gives 3, but with server 2 gives 7.
  uint32_t territory = ACT_LOGIN_SUFFIX_NONE;
  if (loginTerritory == 2)
    territory = 6;
  else if (loginTerritory == 1)
    territory = 5;
  else if (textLanguage == kLanguageKorean)
    territory = 1;
  else if (textLanguage == kLanguageTraditionalChinese)
    territory = 3;
  else if (textLanguage == kLanguageJapanese)
    territory = 4;
  else if (serverTerritory == 1 || serverTerritory == 3 || serverTerritory == 4)
    territory = uint32_t(serverTerritory);
  // A territory whose domain the deployment did not configure has none.
  if (territory != ACT_LOGIN_SUFFIX_NONE && !ActLoginGetDomainSuffix(territory)[0])
    territory = ACT_LOGIN_SUFFIX_NONE;
  // There is no second choice: Korean text with suffix 1 unset gives 7 even when the server
  // territory is 3.
  return territory;
}

uintptr_t ActCtlLoginAccountProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  const FrameId id = hdr->frameId;
  AccountEdit* a = AccountOf(hdr);
  switch (hdr->msgId) {
    // Naming UiCtlEditProc as the base makes this class an edit box with additions, to which
    // FrameDefProc hands on what is not answered here.
    case FRAME_MSG_CLASS_INFO: {
      auto* info = static_cast<FrameClassInfo*>(param);
      *info->baseProc = UiCtlEditProc;
      *info->styles |= ACT_CTL_LOGIN_ACCOUNT_STYLE;
      break;
    }
    case FRAME_MSG_CREATE: {
      ASSERTMSG(!a, "!obj");
      // The base edit must be created first, because UpdateSuffix below reads its text and adds a
      // child to it.
      const uintptr_t result = FrameDefProc(hdr, param, reply);
      // LOGIN_TERRITORIES (3) stands for no choice, so language and server decide until the owner
      // sends a territory.
      a = new AccountEdit{id, LOGIN_TERRITORIES, 0, 0};
      *hdr->param = reinterpret_cast<uintptr_t>(a);
      CtlEditSetMaxChars(id, ACT_CTL_LOGIN_ACCOUNT_CHARS);
      UpdateSuffix(a, false);
      FrameRegisterMessage(id, FRAME_MSG_LANGUAGE);
      return result;
    }
    case FRAME_MSG_DESTROY:
      // The word is zeroed before the base class sees the message, so AccountOf cannot return the
      // deleted record during the rest of the teardown.
      delete a;
      *hdr->param = 0;
      break;
    case FRAME_MSG_NOTIFY_SELF:
      if (a && static_cast<const FrameNotifyRecord*>(param)->code == CTL_EDIT_NOTIFY_CHANGED) {
        MarkInvalid(id);
        // Update comes before layout, since the suffix child may only now come into being.
        UpdateSuffix(a, false);
        LayoutSuffix(a);
      }
      break;
    case FRAME_MSG_REMEASURED:
      if (a) {
        const auto* m = static_cast<const FrameMsgRemeasured*>(param);
        a->clientWidth = m->clientWidth;
        a->clientHeight = m->clientHeight;
        LayoutSuffix(a);
      }
      break;
    case FRAME_MSG_LANGUAGE:
      if (a) UpdateSuffix(a, false);
      break;
    case CTL_EDIT_MSG_SET_TEXT: {
      // The base stores the new text first; the suffix is then worked out from it.
      const uintptr_t result = FrameDefProc(hdr, param, reply);
      // Handling in the base may have destroyed the frame and its record, so the pointer taken on
      // entry is not reused until the frame proves valid and the record is fetched again.
      if (FrameIsValid(id) && (a = AccountOf(hdr))) {
        UpdateSuffix(a, false);
        LayoutSuffix(a);
      }
      return result;
    }
    case ACT_CTL_LOGIN_ACCOUNT_MSG_GET_TEXT: {
      const auto* q = static_cast<const ActCtlLoginAccountText*>(param);
      ASSERTMSG(q && q->buffer && q->chars, "buffer");
      CtlEditGetText(id, q->buffer, q->chars);
      const FrameId suffix = FrameGetChild(id, ACT_CTL_LOGIN_ACCOUNT_CHILD_SUFFIX);
      if (suffix) {
        const unsigned used = StrLen(q->buffer);
        const wchar* text = ActLoginGetDomainSuffix(uint32_t(FrameGetUserData(suffix)));
        // Appends only if at least one suffix character and the terminator fit. With 64 characters
        // and 60 typed, "@cn6.example" is cut to "@cn".
        if (used + 1 < q->chars) StrCopy(q->buffer + used, text, q->chars - used);
      }
      return 0;
    }
    case ACT_CTL_LOGIN_ACCOUNT_MSG_SET_TERRITORY: {
      const auto territory = uint32_t(reinterpret_cast<uintptr_t>(param));
      ASSERTMSG(territory < LOGIN_TERRITORIES, "territory < LOGIN_TERRITORIES");
      if (a) {
        a->territory = territory;
        UpdateSuffix(a, true);
      }
      return 0;
    }
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

uintptr_t ActCtlLoginProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  const FrameId id = hdr->frameId;
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
      // On creation param points at a word that itself holds the ActCtlLoginCreate pointer, hence
      // the double step. That word may be 0.
      Create(id, hdr->styles,
             reinterpret_cast<const ActCtlLoginCreate*>(*static_cast<const uintptr_t*>(param)));
      break;
    case FRAME_MSG_ENABLE:
      OnEnable(id, reinterpret_cast<uintptr_t>(param) != 0);
      break;
    case FRAME_MSG_NOTIFY:
      OnNotify(id, static_cast<const FrameNotifyRecord*>(param));
      break;
    case ACT_CTL_LOGIN_MSG_GET_CREDENTIALS:
      GetCredentials(id, static_cast<ActCtlLoginCredentials*>(param));
      return 0;
    case ACT_CTL_LOGIN_MSG_CLEAR_ALL:
      ClearPassword(id);
      NotifyChanged(id);
      // The owner may destroy the control while handling the notification, so the children are not
      // touched before this check.
      if (!FrameIsValid(id)) return 0;
      if (const FrameId account = Child(id, ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT)) {
        CtlEditSetText(account, u"");
        FrameSetFocus(account);
      }
      // A second notification, because the first went out while the account still had its text.
      NotifyChanged(id);
      return 0;
    case ACT_CTL_LOGIN_MSG_CLEAR_PASSWORD:
      ClearPassword(id);
      NotifyChanged(id);
      return 0;
    case ACT_CTL_LOGIN_MSG_IS_COMPLETE:
      ASSERTMSG(reply, "reply");
      *static_cast<uint32_t*>(reply) = Complete(id);
      return 0;
    case ACT_CTL_LOGIN_MSG_FOCUS_ACCOUNT:
      FrameSetFocus(Child(id, ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT));
      return 0;
    case ACT_CTL_LOGIN_MSG_FOCUS:
      Focus(id);
      return 0;
    case ACT_CTL_LOGIN_MSG_SET_TERRITORY:
      // The territory travels in param as a plain number; the account edit checks its range.
      if (const FrameId account = Child(id, ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT))
        FrameSendMessage(account, ACT_CTL_LOGIN_ACCOUNT_MSG_SET_TERRITORY, param, nullptr);
      return 0;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}
