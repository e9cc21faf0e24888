// The formatter against the C library's snprintf on the same formats and
// arguments, and the ANSI (UTF-8) text conversion against iconv on the same BMP
// text in both directions.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/os/osstr.h"
#include "base/rtl/str.h"

namespace {

// --- Formatting: one call formats one line of each kind.

enum Line { kIntegers, kFloats, kStrings, kLogLine };

// Indexed by Line, so the order must follow the enum. A changed format needs the same change in
// the argument lists of both Ours and Theirs.
const char* kFormats[] = {
    "%d %5u %x %08X %-6d|%+d",
    "%f %.3f %e %g %.10g",
    "%s=%-12s|%.5s|%20s",
    "%s(%d): %s read %u bytes in %.2f ms (%x)",
};

// The numeric arguments depend on i, so successive calls format different values. The unsigned
// products wrap modulo 2^32: for i = 2 the %x field prints 3c6ef362.
unsigned Ours(char* buf, unsigned size, Line line, int i) {
  switch (line) {
    case kIntegers:
      return StrPrintfA(buf, size, kFormats[line], i, unsigned(i) * 7u, unsigned(i) * 2654435761u,
                        unsigned(i), -i, i);
    case kFloats:
      return StrPrintfA(buf, size, kFormats[line], i * 0.37, i / 7.0, i * 1234.5678, i / 3.0,
                        1.0 / (i + 1));
    case kStrings:
      // Exercises padding and precision: value is padded on the right to 12 columns, the third
      // string is cut to "trunc", and right is padded on the left to 20 columns.
      return StrPrintfA(buf, size, kFormats[line], "key", "value", "truncated text", "right");
    case kLogLine:
      // For i = 3 the line reads "base/rtl/file.cpp(3): archive read 3 bytes in 0.75 ms (3)".
      return StrPrintfA(buf, size, kFormats[line], "base/rtl/file.cpp", i, "archive", unsigned(i),
                        i * 0.25, unsigned(i));
  }
  return 0;
}

// Must pass exactly the arguments Ours passes, or the two timings no longer measure the same work.
int Theirs(char* buf, unsigned size, Line line, int i) {
  switch (line) {
    case kIntegers:
      return snprintf(buf, size, kFormats[line], i, unsigned(i) * 7u, unsigned(i) * 2654435761u,
                      unsigned(i), -i, i);
    case kFloats:
      return snprintf(buf, size, kFormats[line], i * 0.37, i / 7.0, i * 1234.5678, i / 3.0,
                      1.0 / (i + 1));
    case kStrings:
      return snprintf(buf, size, kFormats[line], "key", "value", "truncated text", "right");
    case kLogLine:
      return snprintf(buf, size, kFormats[line], "base/rtl/file.cpp", i, "archive", unsigned(i),
                      i * 0.25, unsigned(i));
  }
  return 0;
}

// The choice of formatter is a compile-time constant, so the timed loop carries no branch for it.
template <bool kOurs>
void Printf(benchmark::State& state, Line line) {
  char buf[512];
  int i = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    // Incremented before use, so the first line is formatted with i = 1.
    ++i;
    bytes += kOurs ? Ours(buf, sizeof(buf), line, i) : size_t(Theirs(buf, sizeof(buf), line, i));
    benchmark::DoNotOptimize(buf);
  }
  // The total of the returned lengths over the whole run, not a per-iteration figure, because line
  // length varies with i.
  state.SetBytesProcessed(int64_t(bytes));
  state.SetItemsProcessed(state.iterations());
}

void BM_Printf(benchmark::State& state, Line line) { Printf<true>(state, line); }
void BM_Printf_snprintf(benchmark::State& state, Line line) { Printf<false>(state, line); }

BENCHMARK_CAPTURE(BM_Printf, integers, kIntegers);
BENCHMARK_CAPTURE(BM_Printf_snprintf, integers, kIntegers);
BENCHMARK_CAPTURE(BM_Printf, floats, kFloats);
BENCHMARK_CAPTURE(BM_Printf_snprintf, floats, kFloats);
BENCHMARK_CAPTURE(BM_Printf, strings, kStrings);
BENCHMARK_CAPTURE(BM_Printf_snprintf, strings, kStrings);
BENCHMARK_CAPTURE(BM_Printf, logline, kLogLine);
BENCHMARK_CAPTURE(BM_Printf_snprintf, logline, kLogLine);

// --- ANSI conversion on BMP text

enum Text { kEnglish, kWestern, kCjk };

// The GPL text where the machine has it, else generated English-like text.
std::string EnglishText() {
  // If the file can't be opened, nothing reaches the stream and the text stays empty, which
  // selects the fallback: 45 bytes repeated 2000 times, or 90,000 bytes.
  std::ifstream f("/usr/share/common-licenses/GPL-3");
  std::stringstream s;
  s << f.rdbuf();
  std::string text = s.str();
  if (text.empty()) {
    for (int i = 0; i < 2000; ++i) text += "the quick brown fox jumps over the lazy dog. ";
  }
  return text;
}

// Deterministic text from a character set (UTF-8 words separated by blanks).
std::string Generated(const std::vector<std::string>& letters, size_t bytes) {
  // Only whole letters are appended, so no UTF-8 sequence is ever cut; the result may pass the
  // requested size by a few bytes.
  std::string text;
  uint32_t x = 12345;
  while (text.size() < bytes) {
    // The product wraps modulo 2^32. Letter and blank are picked from the higher bits, since the
    // low bits of such a generator repeat quickly. The first step gives x = 3554416254: x >> 16 is
    // 54236, index 0 of 14 letters, and (x >> 8) % 6 is 0, so the western text starts with "a" and
    // a blank.
    x = x * 1103515245 + 12345;
    text += letters[(x >> 16) % letters.size()];
    if ((x >> 8) % 6 == 0) text += ' ';
  }
  return text;
}

// All three texts are built on the first call, whichever is asked for, and live until exit, so the
// returned reference stays valid. The generated ones take their size from the English text, so
// english must come first.
const std::string& Utf8(Text t) {
  static const std::string english = EnglishText();
  static const std::string western =
      Generated({"a", "e", "r", "s", "t", "\xC3\xA9", "\xC3\xA8", "\xC3\xBC", "\xC3\x9F", "n", "o",
                 "\xC3\xA7", "l", "\xE2\x82\xAC"},
                english.size());
  static const std::string cjk = Generated(
      {"\xE4\xB8\x80", "\xE4\xBA\xBA", "\xE5\xA4\xA7", "\xE6\x97\xA5", "\xE6\x9C\xAC",
       "\xE8\xAA\x9E", "\xE3\x81\x82", "\xE3\x81\x8B"},
      english.size());
  return t == kEnglish ? english : t == kWestern ? western : cjk;
}

std::vector<wchar> Wide(Text t) {
  const std::string& u = Utf8(t);
  // One element more than the text length leaves room for the terminator; BM_WideToAnsi_iconv
  // takes it off again.
  std::vector<wchar> w(StrAnsiToWideLen(u.c_str()) + 1);
  StrAnsiToWide(w.data(), u.c_str(), unsigned(w.size()));
  return w;
}

void BM_AnsiToWide(benchmark::State& state, Text t) {
  const std::string& in = Utf8(t);
  // UTF-16 never needs more units than UTF-8 needs bytes, so the input size plus a terminator is
  // enough.
  std::vector<wchar> out(in.size() + 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(StrAnsiToWide(out.data(), in.c_str(), unsigned(out.size())));
  }
  state.SetBytesProcessed(int64_t(state.iterations() * in.size()));
}

void BM_AnsiToWide_iconv(benchmark::State& state, Text t) {
  const std::string& in = Utf8(t);
  std::vector<wchar> out(in.size() + 1);
  // iconv_open takes the target encoding first. Naming the byte order also keeps a byte order mark
  // out of the output.
  iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
  for (auto _ : state) {
    // iconv advances both pointers and counts down both sizes, so all four are set afresh in each
    // iteration. The const_cast only satisfies its signature; the input isn't written.
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = reinterpret_cast<char*>(out.data());
    size_t dstLeft = out.size() * sizeof(wchar);
    // A call with null buffers resets the descriptor to its initial state before each conversion.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    *reinterpret_cast<wchar*>(dst) = 0;  // terminated as ours is
    benchmark::DoNotOptimize(dst);
  }
  iconv_close(cd);
  state.SetBytesProcessed(int64_t(state.iterations() * in.size()));
}

void BM_WideToAnsi(benchmark::State& state, Text t) {
  std::vector<wchar> in = Wide(t);
  // A BMP unit takes at most three bytes in UTF-8, hence the factor of 3.
  std::vector<char> out(in.size() * 3 + 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(StrWideToAnsi(out.data(), in.data(), unsigned(out.size())));
  }
  // Counted in UTF-8 bytes although the input is UTF-16, so rates in both directions share one
  // measure.
  state.SetBytesProcessed(int64_t(state.iterations() * Utf8(t).size()));
}

void BM_WideToAnsi_iconv(benchmark::State& state, Text t) {
  std::vector<wchar> in = Wide(t);
  std::vector<char> out(in.size() * 3 + 1);
  iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
  for (auto _ : state) {
    char* src = reinterpret_cast<char*>(in.data());
    // Leaves out the terminator, which is written by hand after the conversion.
    size_t srcLeft = (in.size() - 1) * sizeof(wchar);
    char* dst = out.data();
    size_t dstLeft = out.size();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    *dst = 0;
    benchmark::DoNotOptimize(dst);
  }
  iconv_close(cd);
  state.SetBytesProcessed(int64_t(state.iterations() * Utf8(t).size()));
}

BENCHMARK_CAPTURE(BM_AnsiToWide, english, kEnglish);
BENCHMARK_CAPTURE(BM_AnsiToWide_iconv, english, kEnglish);
BENCHMARK_CAPTURE(BM_AnsiToWide, western, kWestern);
BENCHMARK_CAPTURE(BM_AnsiToWide_iconv, western, kWestern);
BENCHMARK_CAPTURE(BM_AnsiToWide, cjk, kCjk);
BENCHMARK_CAPTURE(BM_AnsiToWide_iconv, cjk, kCjk);
BENCHMARK_CAPTURE(BM_WideToAnsi, english, kEnglish);
BENCHMARK_CAPTURE(BM_WideToAnsi_iconv, english, kEnglish);
BENCHMARK_CAPTURE(BM_WideToAnsi, western, kWestern);
BENCHMARK_CAPTURE(BM_WideToAnsi_iconv, western, kWestern);
BENCHMARK_CAPTURE(BM_WideToAnsi, cjk, kCjk);
BENCHMARK_CAPTURE(BM_WideToAnsi_iconv, cjk, kCjk);

}  // namespace

BENCHMARK_MAIN();
