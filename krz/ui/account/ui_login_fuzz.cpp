// The login frame with a running login, driven by the fuzzer's bytes: posted
// events (codes 10, 14, 15, 16, 17, 51, 191, 205 and others, with any byte
// count and any bytes, as a recorded playback file can hold them),
// notifications of its children in any order, and notifications inside the
// follow-up dialogs that are open. A login result of any bytes (e-mail status,
// agreement version, matrix flag and cells) with any account territory walks
// the follow-up road: validation error, change of e-mail, agreement, matrix
// card, account choice and portal code. The connection API and the module
// clients the dialogs call are the target's own and send nothing. Beside it
// the account creation wizard walks its pages (the create choice, next, back,
// the e-mail page's fields valid or not, create, cancel, its dialogs'
// notifications) and receives posted results 13 of any bytes, while a request
// waits or not. Nothing the server sends may assert, crash or leak.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "base/os/install/install.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctledit.h"
#include "engine/frame/frame.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frinput_fuzzutil.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "krz/net/cli/gcapi.h"
#include "krz/net/cli/gcconn.h"
#include "krz/net/cli/gcresults.h"
#include "krz/pref/prapi.h"
#include "krz/ui/account/actcreate.h"
#include "krz/ui/account/actcremail.h"
#include "krz/ui/account/actctllogin.h"
#include "krz/ui/account/actdlglogin.h"
#include "krz/ui/account/actfrlogin.h"
#include "krz/ui/uiapicalls.h"
#include "krz/ui/uifuzz_util.h"
#include "krz/ui/uishell_testfakes.h"

const UiApiCalls& UiApiGetCalls() {
  static const UiApiCalls calls = [] {
    UiApiCalls c{};
    c.sndPlay = [](const wchar*, uint32_t) -> HandleRec* { return nullptr; };
    return c;
  }();
  return calls;
}

namespace {
uint32_t g_greeting = NET_PENDING;
}  // namespace

uint32_t GcApiGetGreeting(uint32_t* out) {
  *out = g_greeting;
  return g_greeting == NET_PENDING ? NET_PENDING : 0;
}
void GcApiLoginPortal(const wchar*, const wchar*, const wchar*, const wchar*) {}
void GcApiLogout() {}
void GcApiCancelRequests(uint32_t) {}
uint32_t GcApiSendAnswer(uint8_t) { return 0; }
void GcApiSendLoginCode(const wchar*) {}
void GcApiPortalChooseAccount(const wchar*) {}
void GcApiPortalSecondaryAuth(uint32_t, const wchar*) {}
void GcApiRequestValidation() {}
void GcApiChangeEmail(const wchar*, const wchar*) {}
void GcApiCreateAccount(const wchar*, const wchar*) {}
void FriendListReset() {}
void MissionCliResetChapterMasks() {}
void SndStopAll(uint32_t) {}

namespace {

struct Bytes {
  const uint8_t* pos;
  const uint8_t* end;
  bool More() const { return pos < end; }
  uint8_t U8() { return pos < end ? *pos++ : 0; }
  uint32_t U32() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= uint32_t(U8()) << (8 * i);
    return value;
  }
  void Fill(void* out, size_t count) {
    for (size_t i = 0; i < count; ++i) static_cast<uint8_t*>(out)[i] = U8();
  }
};

// Once per process: a writable default archive, the graphics device, an
// interactive context on its own clock, one string file that was never
// downloaded, the installation's registry folder and the preferences.
void StartOnce() {
  static const bool started = [] {
    const std::string name = uifuzz::StartOnce("ui_login_fuzz");
    for (const char* var : {"HOME", "XDG_CONFIG_HOME"}) setenv(var, name.c_str(), 1);
    const char* texts[INSTALL_TEXT_COUNT] = {};
    const uint8_t gameId[16] = {};
    InstallInit(texts, gameId);
    PrefServices* services = PrefGetServices();
    services->sendAccount = [](unsigned, const uint8_t*) {};
    services->sendCharacter = [](unsigned, const uint8_t*) {};
    services->timerAdd = [](float, uintptr_t) {};
    services->timerCancel = [](uintptr_t) {};
    PrefInitialize();
    return true;
  }();
  (void)started;
}

// A posted event as the frames receive it: the record cut to its byte count.
void Posted(Bytes& in) {
  static const uint32_t kCodes[] = {GC_NOTICE_GREETING, 14, GC_NOTICE_ACCOUNT_KIND,
                                    GC_NOTICE_DATA_FILE, 205, 16, 17, 191, 0};
  const uint8_t pick = in.U8();
  const uint32_t code = pick < 9 * 24 ? kCodes[pick % 9] : in.U32();
  // Mostly the sizes the records have, else anything up to 400 bytes.
  static const uint32_t kSizes[] = {0, 1, 3, 4, 8, sizeof(GcResultPortal) - 1,
                                    sizeof(GcResultPortal)};
  const uint8_t sizePick = in.U8();
  const uint32_t bytes = sizePick < 7 * 30 ? kSizes[sizePick % 7] : in.U8() + in.U8();
  std::vector<uint8_t> record(bytes);
  in.Fill(record.data(), record.size());
  FrameMsgPostedData posted{{code, 0, bytes}, record.empty() ? nullptr : record.data()};
  CMsg::Broadcast(FRAME_MSG_POSTED_DATA, &posted, nullptr);
}

// A child's notification as the login frame receives it (message 46). The
// notifications that carry a record or a text get one of their own with any
// bytes: the login dialog's success, the changed address, the matrix answer
// and the chosen account.
void ChildNotify(FrameId frame, Bytes& in) {
  static const int32_t kChildren[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const int32_t child = kChildren[in.U8() % 17];
  const uint32_t code = 5 + in.U8() % 7;
  GcResultPortal result{};
  ActDlgLoginDone done{&result, 0};
  GcResultChangeEmail changed{};
  wchar text[80] = {};
  uintptr_t value = in.U8();
  if (child == ACT_FR_LOGIN_CHILD_LOGIN && code == ACT_DLG_LOGIN_NOTIFY_DONE) {
    in.Fill(&result, sizeof(result));
    // Mostly the statuses and territories the road knows, else any value.
    const uint8_t status = in.U8();
    done.emailStatus = status < 200 ? status % 4 : in.U32();
    const uint8_t territory = in.U8();
    g_shell.accountTerritory = territory < 200 ? int32_t(territory % 9) - 1 : int32_t(in.U32());
    value = uintptr_t(&done);
  } else if (child == ACT_FR_LOGIN_CHILD_CHANGE_EMAIL && code == 6) {
    in.Fill(&changed, sizeof(changed));
    value = uintptr_t(&changed);
  } else if ((child == ACT_FR_LOGIN_CHILD_MATRIX && code == 7) ||
             (child == ACT_FR_LOGIN_CHILD_CHOOSE_ACCOUNT && code == 6)) {
    const size_t chars = in.U8() % std::size(text);
    for (size_t i = 0; i < chars; ++i) text[i] = wchar(in.U8() | in.U8() << 8);
    text[std::size(text) - 1] = 0;
    value = uintptr_t(text);
  }
  FrameNotifyRecord rec{FrameGetChild(frame, child), child, code, value, 0};
  FrameLookup(frame)->msg.Send(FRAME_MSG_NOTIFY, &rec, nullptr);
}

// A notification inside an open follow-up dialog, as its buttons, links and
// edits send them (no parameter).
void DialogNotify(FrameId frame, Bytes& in) {
  static const int32_t kDialogs[] = {6, 7, 8, 10, 12, 13, 14, 15, 16};
  const FrameId dialog = FrameGetChild(frame, kDialogs[in.U8() % std::size(kDialogs)]);
  const int32_t child = in.U8() % 12;
  const uint32_t code = 5 + in.U8() % 8;
  if (!dialog) return;
  const FrameId source = FrameGetChild(dialog, child);
  if (!source) return;
  FrameNotifyRecord rec{source, child, code, 0, 0};
  FrameLookup(dialog)->msg.Send(FRAME_MSG_NOTIFY, &rec, nullptr);
}

// A posted result 13 as the wizard receives it: mostly a 4-byte record with a
// code the wizard knows, else any code and any byte count.
void PostedCreateResult(Bytes& in) {
  const uint8_t sizePick = in.U8();
  const uint32_t bytes = sizePick < 200 ? 4 : sizePick % 9;
  std::vector<uint8_t> record(bytes);
  in.Fill(record.data(), record.size());
  if (bytes >= 4 && record[0] < 200) {
    const uint32_t codes[] = {0, 1, 5, 7, 14, 0xFFFFFFFF};
    const uint32_t code = codes[record[0] % std::size(codes)];
    memcpy(record.data(), &code, 4);
  }
  FrameMsgPostedData posted{{GC_RESULT_CODE_CREATE_ACCOUNT, 0, bytes},
                            record.empty() ? nullptr : record.data()};
  CMsg::Broadcast(FRAME_MSG_POSTED_DATA, &posted, nullptr);
}

// One step of the creation wizard as the player and its children drive it.
void WizardStep(FrameId wizard, Bytes& in) {
  if (!FrameIsValid(wizard)) return;
  const auto click = [wizard](int32_t code) {
    if (const FrameId button = FrameGetChild(wizard, code))
      FrameNotifyParent(button, CTL_BTN_NOTIFY_CLICKED, 0, 0);
  };
  switch (in.U8() % 6) {
    case 0:
      PostedCreateResult(in);
      break;
    case 1:
      if (const FrameId intro = FrameGetChild(wizard, ACT_CREATE_CHILD_INTRO))
        if (const FrameId choice = FrameGetChild(intro, ACT_CREATE_INTRO_CHILD_BTN_CREATE))
          FrameNotifyParent(choice, CTL_BTN_NOTIFY_CLICKED, 0, 0);
      click(ACT_CREATE_CHILD_BTN_NEXT);
      break;
    case 2: {
      // The e-mail page's four fields: a valid set or the fuzzer's characters.
      const FrameId page = FrameGetChild(wizard, ACT_CREATE_CHILD_EMAIL);
      if (!page) break;
      const int32_t edits[] = {ACT_CR_EMAIL_CHILD_EMAIL, ACT_CR_EMAIL_CHILD_EMAIL_VERIFY,
                               ACT_CR_EMAIL_CHILD_PASSWORD, ACT_CR_EMAIL_CHILD_PASSWORD_VERIFY};
      const bool valid = in.U8() < 160;
      for (int32_t code : edits) {
        const FrameId edit = FrameGetChild(page, code);
        if (!edit) continue;
        wchar text[128] = {};
        if (valid) {
          StrCopy(text, code < ACT_CR_EMAIL_CHILD_PASSWORD ? u"a@b.cd" : u"1234567", 128);
        } else {
          const size_t chars = in.U8() % 127;
          for (size_t i = 0; i < chars; ++i) text[i] = wchar(in.U8() | in.U8() << 8);
        }
        CtlEditSetText(edit, text);
        FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
        if (!FrameIsValid(wizard)) return;
      }
      break;
    }
    case 3: {
      static const int32_t kButtons[] = {ACT_CREATE_CHILD_BTN_CREATE, ACT_CREATE_CHILD_BTN_PREV,
                                         ACT_CREATE_CHILD_BTN_NEXT, ACT_CREATE_CHILD_BTN_CANCEL};
      click(kButtons[in.U8() % std::size(kButtons)]);
      break;
    }
    default: {
      // Any notification of any child (the dialogs 15, 17 and 18 included).
      const int32_t child = in.U8() % 19;
      const uint32_t code = FRAME_NOTIFY_EX + in.U8() % 6;
      FrameNotifyRecord rec{FrameGetChild(wizard, child), child, code, in.U8(), 0};
      FrameLookup(wizard)->msg.Send(FRAME_MSG_NOTIFY, &rec, nullptr);
      break;
    }
  }
}

void RunInput(const uint8_t* data, size_t size) {
  Bytes in{data, data + size};
  g_greeting = in.U8() % 3 == 0 ? NET_PENDING : in.U8() % 9;
  g_shell.accountTerritory = 0;
  IFrame* root = FrameCreateInternal(nullptr, 0, 0, nullptr, 0, nullptr);
  const FrameId rootId = root->msg.m_id;
  const FrameId frame = FrameCreate(rootId, 128, 0, ActFrLoginProc, 0, u"Login");
  FrameSetRect(frame, {0, 0}, {1024, 768});
  // The running login: credentials typed, the login button pressed.
  const FrameId dialog = FrameGetChild(frame, ACT_FR_LOGIN_CHILD_LOGIN);
  if (const FrameId control = FrameGetChild(dialog, ACT_DLG_LOGIN_CHILD_LOGIN)) {
    CtlEditSetText(FrameGetChild(control, ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT), u"me@example.org");
    CtlEditSetText(FrameGetChild(control, ACT_CTL_LOGIN_CHILD_EDIT_PASSWORD), u"secret");
    FrameNotifyParent(FrameGetChild(dialog, ACT_DLG_LOGIN_CHILD_BTN_LOGIN), CTL_BTN_NOTIFY_CLICKED,
                      0, 0);
  }
  const int32_t territory = int32_t(in.U8()) - 2;
  const FrameId wizard =
      FrameCreate(rootId, 0, 1, ActCreateProc, in.U8() & 1 ? uintptr_t(&territory) : 0, nullptr);
  unsigned steps = 0;
  while (in.More() && ++steps < 100 && FrameIsValid(frame)) {
    const uint8_t kind = in.U8();
    if (kind >= 224) {
      WizardStep(wizard, in);
      FrRectLayoutPass();
      continue;
    }
    switch (kind % 5) {
      case 0:
      case 1: Posted(in); break;
      case 2: ChildNotify(frame, in); break;
      case 3: DialogNotify(frame, in); break;
      default: {
        const uint32_t shown = in.U8() & 1;
        FrameShow(frame, int32_t(shown));
        break;
      }
    }
    FrRectLayoutPass();
  }
  if (FrameIsValid(frame)) FrameDestroy(frame);
  if (FrameIsValid(wizard)) FrameDestroy(wizard);
  FrameDestroy(rootId);
  FrameReleaseIds();
  FrStartupTestReset();
  uifuzz::EndInput();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StartOnce();
  static const bool warmed = [] {
    const uint8_t warm[] = {1, 2, 0, 0, 4, 5, 0, 0, 0, 2, 9, 6, 3, 1, 1, 8, 1, 0, 0, 0};
    RunInput(warm, sizeof(warm));
    return true;
  }();
  (void)warmed;
  RunInput(data, size);
  return 0;
}
