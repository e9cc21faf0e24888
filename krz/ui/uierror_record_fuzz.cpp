// Result records from arbitrary bytes (as a server fills them) turned into
// error texts: every kind, code, sub-code, name field (full to its width, with
// control characters), address and the mission client's reconnect target. The
// text must always be a valid coded string, and nothing may crash, assert or
// read beyond the record of its kind.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "engine/text/text.h"
#include "krz/ui/uierror.h"
#include "krz/ui/uishell_testfakes.h"

namespace {

constexpr uint32_t kKinds[] = {0, 13, 14, 16, 18, 22, 29, 30, 35, 37, 55, 59, 60, 203, 1000};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 + 24 + 4) return 0;
  // A fresh module context per input, gone before the process ends (the text
  // service logs a refused character once, through the context's clock: give
  // it a real time, as the client's contexts have).
  PropContext* context = PropContextCreate(0);
  PropContextSet(context);
  auto* clock = static_cast<TimeContextClock*>(PropGet(PROP_SLOT_TIME));
  if (clock && !clock->realTime) TimeSetRealTime(TIME_EPOCH_FILETIME, 0);
  const uint32_t kind = kKinds[data[0] % (sizeof(kKinds) / sizeof(kKinds[0]))];
  memcpy(g_shell.reconnectTarget, data + 1, 24);
  g_shell.accountTerritory = int32_t(data[0]) - 128;
  data += 25;
  size -= 25;
  // The record exactly as large as its kind's (the sanitizer sees a read past it).
  const size_t bytes = UiErrorRecordBytes(kind);
  std::vector<uint8_t> record(bytes, 0);
  memcpy(record.data(), data, size < bytes ? size : bytes);
  uint32_t code = 0;
  const wchar* text = UiErrorGetKindText(kind, record.data(), &code);
  if (!TextValidateCoded(text)) abort();
  if (!TextValidateCoded(UiErrorGetText(code))) abort();
  PropContextSet(nullptr);
  PropContextDestroy(context);
  return 0;
}
