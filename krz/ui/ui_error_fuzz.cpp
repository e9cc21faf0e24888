// Result records from arbitrary bytes (as a server fills them) turned into
// the texts an error dialog shows. The first byte picks the request kind among
// those with a text table (and one without, which answers by its code alone);
// the next bytes fill that kind's record, zero-padded to its size, and then
// the mission client's reconnect target, zero-padded to its 24 bytes. Every
// code, sub-code, name field (full to its width, with control characters) and
// address reaches the kind's text and the error frame's text step (the code
// appended as three digits). Each text must be a valid coded string, and
// nothing may crash, assert or read beyond the record of its kind.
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

constexpr uint32_t kKinds[] = {13, 14, 16, 18, 22, 29, 30, 35, 37, 55, 59, 60, 203, 0};
constexpr size_t kTargetBytes = sizeof(g_shell.reconnectTarget);

void Check(const wchar* text) {
  if (text && !TextValidateCoded(text)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // A fresh module context per input, gone before the process ends (the text
  // service logs a refused character once, through the context's clock: give
  // it a real time, as the client's contexts have).
  PropContext* context = PropContextCreate(0);
  PropContextSet(context);
  auto* clock = static_cast<TimeContextClock*>(PropGet(PROP_SLOT_TIME));
  if (clock && !clock->realTime) TimeSetRealTime(TIME_EPOCH_FILETIME, 0);
  const uint32_t kind = kKinds[data[0] % (sizeof(kKinds) / sizeof(kKinds[0]))];
  g_shell.accountTerritory = int32_t(data[0]) - 128;
  ++data;
  --size;
  // The record exactly as large as its kind's (the sanitizer sees a read past it).
  const size_t bytes = UiErrorRecordBytes(kind);
  std::vector<uint8_t> record(bytes, 0);
  const size_t recordBytes = size < bytes ? size : bytes;
  memcpy(record.data(), data, recordBytes);
  data += recordBytes;
  size -= recordBytes;
  memset(g_shell.reconnectTarget, 0, kTargetBytes);
  memcpy(g_shell.reconnectTarget, data, size < kTargetBytes ? size : kTargetBytes);
  uint32_t code = 0;
  const wchar* text = UiErrorGetKindText(kind, record.data(), &code);
  if (!text) abort();
  Check(text);
  Check(UiErrorFrameText(text, code));
  Check(UiErrorGetText(code));
  PropContextSet(nullptr);
  PropContextDestroy(context);
  return 0;
}
