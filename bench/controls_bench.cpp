// Sorting a frame list of 1000 selectable texts in natural order
// (CtlFrameListSort with CtlTextSelectableCompare: the in-place merge sort on
// the child order, each comparison fetching both texts through the items'
// messages) against std::stable_sort of the same names as UTF-8 strings with
// glibc's strverscmp, the natural order a user would otherwise pick. Every
// iteration starts from the same shuffled order. allocs_per_sort counts heap
// allocations (MemAlloc, and operator new through it) inside the sort: the goal is
// none per comparison.
//
// Markup layout: one paint pass of the markup engine (CtlTextMl::Markup) over
// 200 generated chat lines with names, colours and links, and over a 20 KB
// quest text with paragraphs and indents, handing every run to a callback that
// measures it in fixed-width glyphs; the anchor hands the same visible runs to
// the same callback after a plain scan for '<' and '>', the least any markup
// reader must do. allocs_per_pass: the goal is none in the steady state.
#include <benchmark/benchmark.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/os/exe/mem.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctltextbtn.h"
#include "engine/controls/ctltextml_engine.h"
#include "engine/controls/ctltextml_fake.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frscale.h"
#include "engine/gr/grddi.h"
#include "engine/gr/grdevice.h"

namespace {

uint64_t s_allocations = 0;

bool CountAllocation(size_t) {
  ++s_allocations;
  return false;
}

// The hook sees every heap allocation: MemAlloc, and operator new through it.
void StartCounting() { MemSetFailHook(CountAllocation); }
void StopCounting() { MemSetFailHook(nullptr); }

uint32_t NullExecute(uint32_t, uint32_t, const void*) { return DDI_OK; }

// "item" and a number in mixed case, from a fixed generator.
std::vector<std::string> Names(uint32_t count) {
  static const char* const kStems[] = {"item", "Item", "ITEM", "iTem"};
  std::vector<std::string> names;
  uint32_t seed = 12345;
  for (uint32_t i = 0; i < count; ++i) {
    seed = seed * 1664525u + 1013904223u;
    names.push_back(std::string(kStems[(seed >> 8) & 3]) + std::to_string((seed >> 12) % 5000));
  }
  return names;
}

struct SortList {
  HGrDevice device = nullptr;
  FrameId list = 0;
  std::vector<FrameId> shuffled;  // the items in their starting order
  std::vector<std::string> names;

  explicit SortList(uint32_t count) {
    DdiSetExecute(GR_INTERFACE_DIRECT3D9, &NullExecute);
    device = GrDeviceCreate(GR_INTERFACE_DIRECT3D9, 0, nullptr);
    FrameSetScreenSize(1024, 768);
    FrameCreateInternal(nullptr, 0, 0, nullptr, 0, nullptr);
    list = FrameCreate(0, 0, 1, CtlFrameListSelectionProc, 0, nullptr);
    names = Names(count);
    for (uint32_t i = 0; i < count; ++i) {
      FrameId item = CtlFrameListAddItem(list, 0, int32_t(i + 1), CtlTextSelectableProc, 0);
      std::u16string text(names[i].begin(), names[i].end());
      CtlTextSelectableSetText(item, text.c_str());
      shuffled.push_back(item);
    }
    CtlFrameListSetSortFunc(list, CtlTextSelectableCompare);
  }
  void Restore() {
    for (FrameId item : shuffled) FrameSetChildOrder(item, 1, 0);
  }
};

SortList& TheList() {
  static SortList* list = new SortList(1000);
  return *list;
}

void BM_FrameListSort(benchmark::State& state) {
  SortList& sl = TheList();
  uint64_t sorts = 0;
  s_allocations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    sl.Restore();
    state.ResumeTiming();
    StartCounting();
    CtlFrameListSort(sl.list);
    StopCounting();
    ++sorts;
  }
  state.SetItemsProcessed(int64_t(sorts) * state.range(0));
  state.counters["allocs_per_sort"] = sorts ? double(s_allocations) / double(sorts) : 0.0;
}

void BM_FrameListSort_strverscmp(benchmark::State& state) {
  const std::vector<std::string> names = Names(uint32_t(state.range(0)));
  std::vector<const char*> order;
  uint64_t sorts = 0;
  s_allocations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    order.clear();
    for (const std::string& name : names) order.push_back(name.c_str());
    state.ResumeTiming();
    StartCounting();
    std::stable_sort(order.begin(), order.end(),
                     [](const char* a, const char* b) { return strverscmp(a, b) < 0; });
    StopCounting();
    benchmark::DoNotOptimize(order.data());
    ++sorts;
  }
  state.SetItemsProcessed(int64_t(sorts) * state.range(0));
  state.counters["allocs_per_sort"] = sorts ? double(s_allocations) / double(sorts) : 0.0;
}

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// 200 chat lines: a coloured name, words, now and then a link and bold text.
std::u16string ChatText() {
  static const char* const kWords[] = {"anyone", "for",     "the",    "dungeon", "run",
                                       "need",   "a",       "healer", "and",     "two",
                                       "more",   "selling", "cheap",  "now"};
  std::string out;
  uint32_t seed = 777;
  for (int line = 0; line < 200; ++line) {
    seed = seed * 1664525u + 1013904223u;
    out += "<c=@CinName>Player" + std::to_string((seed >> 8) % 1000) + "</c>: ";
    for (int w = 0; w < 10; ++w) {
      seed = seed * 1664525u + 1013904223u;
      const uint32_t r = seed >> 16;
      if (r % 17 == 0) {
        out += "<a=" + std::to_string(r % 5000) +
               " color=#ffcc00 text=item:" + std::to_string(r % 5000) + ">[Sword of Ages]</a> ";
      } else if (r % 13 == 0) {
        out += "<b>" + std::string(kWords[r % 14]) + "</b> ";
      } else {
        out += std::string(kWords[r % 14]) + " ";
      }
    }
    out += "<br>";
  }
  return Wide(out);
}

// About 20 KB of quest text: paragraphs, indents with line breaks, some bold.
std::u16string LongText() {
  static const char* const kWords[] = {"the",  "old",     "keeper", "of",    "the",  "northern",
                                       "gate", "asks",    "you",    "to",    "find", "his",
                                       "lost", "lantern", "beyond", "river", "and",  "return"};
  std::string out;
  uint32_t seed = 99;
  while (out.size() < 20000) {
    for (int s = 0; s < 6; ++s) {
      for (int w = 0; w < 12; ++w) {
        seed = seed * 1664525u + 1013904223u;
        const uint32_t r = seed >> 16;
        out += r % 29 == 0 ? "<b>" + std::string(kWords[r % 18]) + "</b>" : kWords[r % 18];
        out += ' ';
      }
      out += ". ";
    }
    out += "<p><indent>Step one of the task.<br>Step two of the task.<br></indent><p>";
  }
  return Wide(out);
}

const std::u16string& MarkupInput(int which) {
  static const std::u16string chat = ChatText();
  static const std::u16string longText = LongText();
  return which ? longText : chat;
}

constexpr FrameRect kMarkupRect{0, 0, 400, 1e6f};

// A fake that lays out over the whole rectangle and records nothing.
MarkupFake QuietMarkupFake() {
  MarkupFake fake;
  fake.caller = kMarkupRect;
  fake.record = false;
  return fake;
}

// Characters per second, and per pass the allocations and the characters laid out.
void ReportMarkup(benchmark::State& state, uint64_t passes, size_t chars, const MarkupFake& fake) {
  state.SetItemsProcessed(int64_t(passes) * int64_t(chars));
  state.counters["allocs_per_pass"] = passes ? double(s_allocations) / double(passes) : 0.0;
  state.counters["chars_drawn"] = passes ? double(fake.charsLaidOut) / double(passes) : 0.0;
}

void BM_MarkupLayout(benchmark::State& state, int which) {
  const std::u16string& text = MarkupInput(which);
  CtlTextMlStyle base{};
  base.textStyle = -1;
  MarkupFake fake = QuietMarkupFake();
  uint64_t passes = 0;
  s_allocations = 0;
  for (auto _ : state) {
    StartCounting();
    FrameRect bounds;
    CtlTextMl::Markup(&base, 16, &kMarkupRect, &bounds, text.c_str(), nullptr, 0, nullptr,
                      MarkupFake::Run, &fake);
    StopCounting();
    benchmark::DoNotOptimize(bounds);
    ++passes;
  }
  ReportMarkup(state, passes, text.size(), fake);
}

// The visible runs found by a plain scan for '<' and '>', laid out by the same
// callback line after line.
void BM_MarkupLayout_Scan(benchmark::State& state, int which) {
  const std::u16string& text = MarkupInput(which);
  const std::u16string_view view(text);
  CtlTextMlStyle base{};
  base.textStyle = -1;
  MarkupFake fake = QuietMarkupFake();
  uint64_t passes = 0;
  s_allocations = 0;
  for (auto _ : state) {
    StartCounting();
    Vec2 pen{0, 0};
    FrameRect bounds{0, 0, 0, 0};
    size_t at = 0;
    while (at < view.size()) {
      const size_t open = view.find(u'<', at);
      const size_t end = open == std::u16string_view::npos ? view.size() : open;
      if (end > at) {
        unsigned count = unsigned(end - at);
        FrameRect item{0, 0, 0, 0};
        MarkupFake::Run(&base, &kMarkupRect, &pen, &item, &count, view.data() + at, &fake);
        if (item.x1 > item.x0) bounds.y0 = std::min(bounds.y0, item.y0);
      }
      if (open == std::u16string_view::npos) break;
      const size_t close = view.find(u'>', open);
      at = close == std::u16string_view::npos ? view.size() : close + 1;
    }
    StopCounting();
    benchmark::DoNotOptimize(bounds);
    ++passes;
  }
  ReportMarkup(state, passes, text.size(), fake);
}

BENCHMARK_CAPTURE(BM_MarkupLayout, chat, 0);
BENCHMARK_CAPTURE(BM_MarkupLayout, longtext, 1);
BENCHMARK_CAPTURE(BM_MarkupLayout_Scan, chat, 0);
BENCHMARK_CAPTURE(BM_MarkupLayout_Scan, longtext, 1);

BENCHMARK(BM_FrameListSort)->Arg(1000);
BENCHMARK(BM_FrameListSort_strverscmp)->Arg(1000);

}  // namespace
BENCHMARK_MAIN();
