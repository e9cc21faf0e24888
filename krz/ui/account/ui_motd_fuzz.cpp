// The message-of-the-day panel over any bytes as archive file 10 (the file
// the authentication server writes): the panel is created (a reload), the
// file is announced again (posted result 51, a second reload), then every
// entry is toggled and its body asked for links. The server territory moves
// with the first byte, the clock with the second. Nothing in the file may
// assert, crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctltextml.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/frame.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frinput_fuzzutil.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "krz/net/cli/gcapi.h"
#include "krz/ui/account/actmotd.h"
#include "krz/ui/uiapicalls.h"
#include "krz/ui/uifuzz_util.h"

const UiApiCalls& UiApiGetCalls() {
  static const UiApiCalls calls = [] {
    UiApiCalls c{};
    c.sndPlay = [](const wchar*, uint32_t) -> HandleRec* { return nullptr; };
    return c;
  }();
  return calls;
}

namespace {
uint32_t g_greeting = 2;
}  // namespace

// The server territory the panel asks for.
uint32_t GcApiGetGreeting(uint32_t* out) {
  *out = g_greeting;
  return 0;
}

namespace {

uint64_t g_now = 0;
uint64_t Clock() { return g_now; }

// Once per process: a writable default archive, the graphics device, an
// interactive module context and one string file that was never downloaded.
void StartOnce() {
  static const bool started = [] {
    uifuzz::StartOnce("ui_motd_fuzz");
    ActMotdSetClockForTest(Clock);
    return true;
  }();
  (void)started;
}

void WriteFile10(const uint8_t* data, size_t size) {
  FileArchiveDelete(nullptr, ACT_MOTD_FILE);
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(ACT_MOTD_FILE, path);
  unsigned error = 0;
  HFile file = FileOpen(path, FILE_OPEN_WRITE, &error);
  if (!file) abort();
  if (size) FileWrite(file, data, unsigned(size));
  HandleClose(file);
}

void Notify(FrameId entry, int32_t child, uint32_t code, uintptr_t v1, uintptr_t v2) {
  const FrameId childId = FrameGetChild(entry, child);
  if (!childId) return;
  FrameNotifyRecord rec{childId, child, code, v1, v2};
  FrameLookup(entry)->msg.Send(FRAME_MSG_NOTIFY, &rec, nullptr);
}

void RunInput(const uint8_t* data, size_t size) {
  g_greeting = size > 0 ? uint32_t(int32_t(int8_t(data[0])) % 9) : 2;
  // A day of the year 2020..2035 picked by the second byte.
  g_now = TIME_EPOCH_FILETIME +
          uint64_t(19 * 365 + (size > 1 ? data[1] : 0) * 23) * 86400 * TIME_FILETIME_PER_SECOND;
  WriteFile10(data, size);
  IFrame* root = FrameCreateInternal(nullptr, 0, 0, nullptr, 0, nullptr);
  const FrameId rootId = root->msg.m_id;
  const FrameId panel = FrameCreate(rootId, 0, 4, ActMotdProc, 0, u"Motd");
  FrameSetRect(panel, {600, 100}, {380, 500});
  FrameMsgPostedData posted{{GC_NOTICE_DATA_FILE, 0, 0}, nullptr};
  CMsg::Broadcast(FRAME_MSG_POSTED_DATA, &posted, nullptr);
  FrRectLayoutPass();
  if (const FrameId page = CtlViewGetPageFrame(FrameGetChild(panel, ACT_MOTD_CHILD_LIST))) {
    TArray<FrameId> items;
    CtlFrameListCollectItems(page, &items);
    FrameMsgMouse press{};
    for (unsigned i = 0; i < items.Count(); ++i) {
      const FrameId entry = items[i];
      Notify(entry, ACT_MOTD_ENTRY_CHILD_HEADER, FRAME_NOTIFY_MOUSE_DOWN, FRAME_MSG_MOUSE_DOWN,
             uintptr_t(&press));
      for (uint32_t link = 0; link < 3; ++link)
        Notify(entry, ACT_MOTD_ENTRY_CHILD_BODY, CTL_TEXTML_NOTIFY_CLICKED, link, 0);
    }
    FrRectLayoutPass();
  }
  FrameDestroy(panel);
  FrameDestroy(rootId);
  FrameReleaseIds();
  FrStartupTestReset();
  uifuzz::EndInput();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StartOnce();
  // The process-wide caches are made by a first input, so that the leak
  // check of each input sees only what the input keeps.
  static const bool warmed = [] {
    const char warm[] = "\x02\x10[A]\nheader = a\ntext = b\n";
    RunInput(reinterpret_cast<const uint8_t*>(warm), sizeof(warm) - 1);
    return true;
  }();
  (void)warmed;
  RunInput(data, size);
  return 0;
}
