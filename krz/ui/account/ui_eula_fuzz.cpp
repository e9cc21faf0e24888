// The user agreement dialog over any bytes as its agreement file: the dialog
// loads the file (locked as text), lays it out in lines, and the text language
// changes twice (to a language whose file is missing, then back), each time
// releasing the text and loading it again. The first byte picks the text
// language entry the file is stored under (0..11, 11 reading entry 0). Nothing
// in the file may assert, crash, hang, leak or read released text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "engine/frame/frame.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frinput_fuzzutil.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "krz/const/constprogram.h"
#include "krz/ui/account/actdlgeula.h"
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

constexpr uint32_t kFile = 0x7E21;
// Languages 0 and 1 read the fuzzed file, language 2 has none.
ConstEula g_row{0, 23, {kFile, kFile}};
const ConstEula* Rows(unsigned) { return &g_row; }

// Once per process: a writable default archive, the graphics device, an
// interactive module context and one string file (never downloaded) for the
// languages the input moves between.
void StartOnce() {
  static const bool started = [] {
    uifuzz::StartOnce("ui_eula_fuzz", 12);
    ActDlgEulaSetRowsForTest(Rows);
    return true;
  }();
  (void)started;
}

void WriteFile(const uint8_t* data, size_t size) {
  FileArchiveDelete(nullptr, kFile);
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(kFile, path);
  unsigned error = 0;
  HFile file = FileOpen(path, FILE_OPEN_WRITE, &error);
  if (!file) abort();
  if (size) FileWrite(file, data, unsigned(size));
  HandleClose(file);
}

void ChangeLanguage(uint32_t language) {
  TextSetLanguage(language);
  FrameMsgLanguage msg{int32_t(language), 0};
  CMsg::Broadcast(FRAME_MSG_LANGUAGE, &msg, nullptr);
  FrRectLayoutPass();
}

void RunInput(const uint8_t* data, size_t size) {
  const uint32_t language = size ? data[0] % 12 : 0;
  // Language 11 and up read entry 0; the entries 0 and 1 hold the file.
  g_row.fileId[0] = kFile;
  g_row.fileId[1] = language == 1 ? kFile : 0;
  WriteFile(size ? data + 1 : data, size ? size - 1 : 0);
  TextSetLanguage(language == 1 ? 1 : language >= 11 ? language : 0);
  IFrame* root = FrameCreateInternal(nullptr, 0, 0, nullptr, 0, nullptr);
  const FrameId rootId = root->msg.m_id;
  const FrameId dialog = FrameCreate(rootId, 0, 10, ActDlgEulaProc, 0, u"Eula");
  FrameSetRect(dialog, {100, 100}, {400 + float(size % 200), 300});
  FrRectLayoutPass();
  ChangeLanguage(2);  // no file: the list empties with the released text
  ChangeLanguage(0);
  FrameDestroy(dialog);
  FrameDestroy(rootId);
  FrameReleaseIds();
  FrStartupTestReset();
  TextSetLanguage(0);
  uifuzz::EndInput();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StartOnce();
  // The process-wide caches are made by a first input, so that the leak
  // check of each input sees only what the input keeps.
  static const bool warmed = [] {
    const uint8_t warm[] = {0, 0xFF, 0xFE, 'A', 0, ' ', 0, 'b', 0, '\n', 0, 'c', 0};
    RunInput(warm, sizeof(warm));
    return true;
  }();
  (void)warmed;
  RunInput(data, size);
  return 0;
}
