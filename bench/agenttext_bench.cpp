// The overhead labels' avoidance pass: AtAvoidLayout over labels already
// sorted by vertical centre (each pushed up until no lower label overlaps it,
// then every origin applied to its frame), against std::stable_sort of the
// same rectangles by vertical centre with the origins written: the least any
// such pass does. Inputs: crowd200, 200 labels spread over a 1024 x 768 screen
// with the overlaps of a town square; stack50, 50 labels on one anchor.
// Both sides start each iteration from the same rectangles, copied in; the
// labels' list is linked once per run (the pass never reorders it), so that
// neither side pays a reload the other does not. Items are labels.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/frame/frameint.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frscale.h"
#include "krz/ui/game/agenttext/atavoid.h"
#include "krz/ui/game/agenttext/atavoidcrowd.h"
#include "krz/ui/game/gmview.h"

// The labels' screen is the benchmark's, without a game view (only the
// position update, which the timed pass does not run, asks for it).
void GmViewGetScreenSize(float* width, float* height) {
  *width = 1024;
  *height = 768;
}

namespace {

struct Input {
  std::vector<FrameRect> rects;  // in sorted order
};

uint32_t Next(uint32_t* state) { return AtAvoidCrowdNext(state); }

Input MakeInput(bool stack) { return {AtAvoidMakeCrowd(stack)}; }

// The labels and their frames under one root, made once per process.
struct Labels {
  std::vector<AtAvoid*> labels;
  AtAvoidList list;
  FrameId root = 0;

  Labels() {
    FrameSetScreenSize(1024, 768);
    root = FrameCreateInternal(nullptr, 0, 0, nullptr, 0, nullptr)->msg.m_id;
    AtAvoidStartup();
    for (uint32_t i = 0; i < 200; ++i) {
      const FrameId frame = FrameCreate(root, 0, int32_t(i), FrameDefProc, 0, nullptr);
      labels.push_back(new AtAvoid(frame));
    }
    FrRectLayoutPass();
  }
  // The input's labels in its order (the pass keeps the order).
  void Link(const Input& input) {
    list.UnlinkAll();
    for (size_t i = 0; i < input.rects.size(); ++i) list.InsertTail(labels[i]);
  }
  // The input's rectangles and origins, as the anchor reloads its rectangles.
  void Load(const Input& input) {
    for (size_t i = 0; i < input.rects.size(); ++i) {
      AtAvoid* label = labels[i];
      label->rect = input.rects[i];
      label->origin = {label->rect.x0, label->rect.y0};
    }
  }
};

Labels& GetLabels() {
  static Labels* labels = new Labels();
  return *labels;
}

void BM_AtAvoid(benchmark::State& state, bool stack) {
  const Input input = MakeInput(stack);
  Labels& labels = GetLabels();
  labels.Link(input);
  for (auto _ : state) {
    labels.Load(input);
    AtAvoidLayout(&labels.list);
    benchmark::DoNotOptimize(labels.labels[0]->origin);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(input.rects.size()));
}

struct Plain {
  FrameRect rect;
  Vec2 origin;
};

void BM_AtAvoid_Sort(benchmark::State& state, bool stack) {
  Input input = MakeInput(stack);
  // The anchor sorts from registry order, so shuffle the input once.
  uint32_t seed = 99;
  for (size_t i = input.rects.size(); i > 1; --i) std::swap(input.rects[i - 1], input.rects[Next(&seed) % i]);
  std::vector<Plain> plain(input.rects.size());
  for (auto _ : state) {
    for (size_t i = 0; i < plain.size(); ++i) plain[i].rect = input.rects[i];
    std::stable_sort(plain.begin(), plain.end(), [](const Plain& a, const Plain& b) {
      return (a.rect.y0 + a.rect.y1) / 2 < (b.rect.y0 + b.rect.y1) / 2;
    });
    for (Plain& p : plain) p.origin = {p.rect.x0, p.rect.y0};
    benchmark::DoNotOptimize(plain.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(input.rects.size()));
}

BENCHMARK_CAPTURE(BM_AtAvoid, crowd200, false);
BENCHMARK_CAPTURE(BM_AtAvoid, stack50, true);
BENCHMARK_CAPTURE(BM_AtAvoid_Sort, crowd200, false);
BENCHMARK_CAPTURE(BM_AtAvoid_Sort, stack50, true);

}  // namespace

BENCHMARK_MAIN();
