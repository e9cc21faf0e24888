// Decoding a cached coded string whose English template formats a number with
// digit separators and a plural suffix ("1,234,567 items"), against ICU's
// MessageFormat over a pattern prepared once.
#include <benchmark/benchmark.h>
#include <unicode/msgfmt.h>
#include <unicode/unistr.h>

#include <string>

#include "base/os/exe/mem.h"
#include "base/rtl/prop.h"
#include "bench/benchmain.h"
#include "engine/text/textint.h"

namespace {

unsigned s_allocations = 0;
// Counts the call and always returns false; the counter is reset and this hook installed only
// around the timed loop.
bool CountAllocation(size_t) {
  ++s_allocations;
  return false;
}

// Packs text as a six-byte header followed by its UTF-16 units, low byte first. Bytes 0 and 1 hold
// the total size, header included, so u"b" gives 8 bytes: 08 00 00 00 10 00 62 00. The size has 16
// bits, which limits the text to 32764 units.
std::string Record(const std::u16string& text) {
  std::string record(6, '\0');
  unsigned bytes = unsigned(6 + 2 * text.size());
  record[0] = char(bytes & 0xFF);
  record[1] = char(bytes >> 8);
  record[4] = 16;
  for (char16_t ch : text) {
    record += char(ch & 0xFF);
    record += char(ch >> 8);
  }
  return record;
}

// An event context whose cache holds string 0: "<number slot 1> item<plural s>".
// Made at the first use and released before the program ends.
PropContext* s_context = nullptr;
// Safe to call repeatedly, which matters because the benchmark library may run a benchmark
// function several times. The strings come from records built in memory, not from the path.
void SetUpText() {
  if (s_context) return;
  s_context = PropContextCreate(0);
  PropContextSet(s_context);
  TextSetDownloadFunc([](uint32_t) {}, 4);
  const wchar* path = u"\\nonexistent\\strings.dat";
  TextSetLanguageFiles(0, 1, &path);
  std::string data = Record(u"%GIIB\u1934% item[HOHC\ubf0d]") + Record(u"b") + Record(u"c") +
                     Record(u"d");
  TextContext* context = TextGetContext();
  TextCacheWalkFile(context, context->cache.files[0][0],
                    reinterpret_cast<const uint8_t*>(data.data()), unsigned(data.size()));
}

// Measures the decoded text up to its terminating null; param carries the address of the caller's
// size_t.
void Take(uintptr_t param, const wchar* text) {
  auto* length = reinterpret_cast<size_t*>(param);
  *length = 0;
  while (text[*length]) ++*length;
}

void BM_TextDecode(benchmark::State& state) {
  SetUpText();
  const wchar* coded = TextEncodeParams(0, 1, 1234567u, 0);
  // Copied before the recycling below, which gives the encoder's buffers back.
  std::u16string kept(coded);
  TextRecycleBuffers();
  size_t length = 0;
  // Warm up: buffers and jobs reach their steady state.
  TextDecode(kept.c_str(), Take, reinterpret_cast<uintptr_t>(&length));
  // "1,234,567 items" is 9 + 1 + 5 = 15 units. A callback that had not run yet would leave length
  // at 0 and fail here too.
  if (length != 15) state.SkipWithError("unexpected text");
  s_allocations = 0;
  MemSetFailHook(CountAllocation);
  for (auto _ : state) {
    TextDecode(kept.c_str(), Take, reinterpret_cast<uintptr_t>(&length));
    benchmark::DoNotOptimize(length);
  }
  MemSetFailHook(nullptr);
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.counters["allocs_per_decode"] =
      benchmark::Counter(double(s_allocations) / double(state.iterations()));
}

void BM_TextDecode_icu(benchmark::State& state) {
  UErrorCode status = U_ZERO_ERROR;
  icu::MessageFormat format(icu::UnicodeString(u"{0,plural,one{# item} other{# items}}"),
                            icu::Locale::getEnglish(), status);
  if (U_FAILURE(status)) state.SkipWithError("MessageFormat");
  icu::Formattable args[1] = {icu::Formattable(int32_t(1234567))};
  icu::UnicodeString out;
  for (auto _ : state) {
    // format() appends to out, so without this the text would grow with every iteration and fail
    // the comparison after the loop.
    out.remove();
    icu::FieldPosition position;
    format.format(args, 1, out, position, status);
    benchmark::DoNotOptimize(out.length());
  }
  if (out != icu::UnicodeString(u"1,234,567 items")) state.SkipWithError("unexpected text");
  state.SetItemsProcessed(int64_t(state.iterations()));
}

}  // namespace

BENCHMARK(BM_TextDecode)->Name("BM_TextDecode/number-plural");
BENCHMARK(BM_TextDecode_icu)->Name("BM_TextDecode_icu/number-plural");

int main(int argc, char** argv) {
  return BenchMain(argc, argv, [] {
    // The context is missing when a filter left out BM_TextDecode. Otherwise it is unset as the
    // current one before being destroyed.
    if (!s_context) return;
    PropContextSet(nullptr);
    PropContextDestroy(s_context);
    s_context = nullptr;
  });
}
