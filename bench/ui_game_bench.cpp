// The agent status control's tick: 48 controls with both bars in bar mode
// (the party window's and the commanders' look) over agents whose health
// changes every tick; one tick (frame message 61 to every subscriber) makes
// each control read the agent view's health and energy records, convert them
// and send its two bars their six messages each. The anchor sends the same
// 576 bar messages with values computed before the timing straight to the
// same bars: the least a tick can cost. Items per second = controls ticked.
#include "bench/benchmain.h"

#include <stdio.h>
#include <stdlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "engine/controls/ctlprogress.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frscale.h"
#include "engine/gr/grddi.h"
#include "engine/gr/grdevice.h"
#include "engine/text/text.h"
#include "krz/agentview/avcharview.h"
#include "krz/ui/controls/uictlprogress.h"
#include "krz/ui/game/gmagentstatus.h"

namespace {

constexpr uint32_t kFirstAgent = 1000;
constexpr uint32_t kStyles = AGENT_STATUS_STYLE_THIN | AGENT_STATUS_STYLE_SHOW_ENERGY |
                             AGENT_STATUS_STYLE_SHOW_HEALTH | AGENT_STATUS_STYLE_BAR_MODE;
// Health steps through this many fractions, one per tick.
constexpr unsigned kHealthSteps = 16;

struct World {
  PropContext* context = nullptr;
  FrameId root = 0;
  FrameId owner = 0;
  std::vector<FrameId> controls;
};

float HealthAt(unsigned step, unsigned agent) {
  return float((step + agent) % kHealthSteps + 1) / float(kHealthSteps + 1);
}

// The agents' character records: level, health of 480 regenerating, energy
// of 30; health changes every tick.
void SetHealth(unsigned count, unsigned step) {
  for (unsigned i = 0; i < count; ++i) {
    IAgentView::CCharData* data = IAgentView::AvCharDataGet(kFirstAgent + i);
    data->health.value = data->health.pending = HealthAt(step, i);
  }
}

uint32_t NullExecute(uint32_t, uint32_t, const void*) { return DDI_OK; }

// What the controls need of the program: a default archive in a fresh
// folder, a graphics device that draws nothing, an interactive module
// context and a string file of one empty string.
PropContext* Start() {
  std::string folder = "/tmp/ui_game_bench_XXXXXX";
  if (!mkdtemp(folder.data())) abort();
  const std::string archivePath = folder + "/content.dat";
  unsigned error = 0;
  HArchive archive = FileArchiveOpen(std::u16string(archivePath.begin(), archivePath.end()).c_str(),
                                     FILE_OPEN_WRITE, &error);
  if (!archive) abort();
  FileArchiveSetDefault(archive);
  DdiSetExecute(GR_INTERFACE_DIRECT3D9, &NullExecute);
  if (!GrDeviceCreate(GR_INTERFACE_DIRECT3D9, 0, nullptr)) abort();
  FrameSetScreenSize(1024, 768);
  PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
  PropContextSet(context);
  TimeUseContextClock();
  TimeSetRealTime(TIME_EPOCH_FILETIME, 5000);
  const std::string file = folder + "/0.dat";
  FILE* out = fopen(file.c_str(), "wb");
  const uint8_t record[6] = {6, 0, 0, 0, 0, 0};
  if (!out || fwrite(record, 1, sizeof record, out) != sizeof record) abort();
  fclose(out);
  static const std::u16string strings(file.begin(), file.end());
  TextSetDownloadFunc([](uint32_t) {}, 1);
  const wchar* files[] = {strings.c_str()};
  TextSetLanguageFiles(0, 1, files);
  return context;
}

World* g_world = nullptr;

World& TheWorld(unsigned count) {
  static World* world = [] {
    auto* w = new World;
    w->context = Start();
    IFrame* root = FrameCreateInternal(nullptr, 0, 0, nullptr, 0, nullptr);
    w->root = root->msg.m_id;
    w->owner = FrameCreate(w->root, 0, 1, FrameDefProc, 0, u"Owner");
    FrameSetRect(w->owner, {0, 0}, {1024, 768});
    g_world = w;
    return w;
  }();
  while (world->controls.size() < count) {
    const uint32_t agent = kFirstAgent + uint32_t(world->controls.size());
    IAgentView::CCharData* data = IAgentView::AvCharDataGet(agent);
    data->level = 20;
    data->health.maximum = 480;
    data->health.pendingRate = 0.01f;
    data->energy.maximum = 30;
    data->energy.value = data->energy.pending = 0.5f;
    data->energy.pendingRate = 0.022f;
    const FrameId control = FrameCreate(world->owner, kStyles, int32_t(world->controls.size() + 1),
                                        GmAgentStatusProc, agent, nullptr);
    FrameSetRect(control, {0, float(world->controls.size() * 8)}, {200, 8});
    world->controls.push_back(control);
  }
  return *world;
}

// One tick, and the text encoder's scratch buffers back to its pool as
// every rendered frame gives them back.
void Tick() {
  FrameMsgTick tick{1.0f / 60, 1.0f / 60};
  CMsg::Broadcast(FRAME_MSG_TICK, &tick, nullptr);
  TextRecycleBuffers();
}

void BM_AgentStatusTick(benchmark::State& state) {
  const unsigned count = unsigned(state.range(0));
  World& world = TheWorld(count);
  unsigned step = 0;
  for (auto _ : state) {
    SetHealth(count, step++);
    Tick();
  }
  benchmark::DoNotOptimize(CtlProgressGetPos(FrameGetChild(world.controls[0], AGENT_STATUS_CHILD_HEALTH)));
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(count));
}
BENCHMARK(BM_AgentStatusTick)->Arg(48);

// One bar's six messages, as the control sends them.
struct BarSends {
  FrameId bar;
  uintptr_t value, cap, pips, color, skin;
  std::u16string text;
};

void Send(FrameId bar, uint32_t msg, uintptr_t value) {
  FrameSendMessage(bar, msg, reinterpret_cast<void*>(value), nullptr);
}

void BM_AgentStatusTick_Bare(benchmark::State& state) {
  const unsigned count = unsigned(state.range(0));
  World& world = TheWorld(count);
  // The values of every tick of the cycle, computed before the timing.
  std::vector<std::vector<BarSends>> ticks(kHealthSteps);
  for (unsigned step = 0; step < kHealthSteps; ++step) {
    for (unsigned i = 0; i < count; ++i) {
      for (int32_t code : {AGENT_STATUS_CHILD_ENERGY, AGENT_STATUS_CHILD_HEALTH}) {
        const bool health = code == AGENT_STATUS_CHILD_HEALTH;
        const AvCharBarRecord record = health ? AvCharBarRecord{HealthAt(step, i), 480, 0.01f, 1, 0}
                                              : AvCharBarRecord{0.5f, 30, 0.022f, 1, 0};
        const GmAgentStatusBarValues v =
            GmAgentStatusBarCompute(record, health ? 2.0f : 0.33f, health ? 1 : 0, 0, true);
        ticks[step].push_back({FrameGetChild(world.controls[i], code), v.value, v.cap,
                               uintptr_t(intptr_t(v.pips)), 8, health ? 5u : 3u,
                               TextEncodeParams(4, 1, v.number, 0)});
      }
    }
  }
  unsigned step = 0;
  for (auto _ : state) {
    for (const BarSends& b : ticks[step++ % kHealthSteps]) {
      Send(b.bar, CTL_PROGRESS_MSG_SET_POS, b.value);
      FrameSendMessage(b.bar, CTL_PROGRESS_MSG_SET_CODED_TEXT, const_cast<char16_t*>(b.text.c_str()),
                       nullptr);
      Send(b.bar, UI_CTL_PROGRESS_STAT_MSG_MARKER, b.cap);
      Send(b.bar, UI_CTL_PROGRESS_STAT_MSG_ARROWS, b.pips);
      Send(b.bar, UI_CTL_PROGRESS_STAT_MSG_COLOR_ID, b.color);
      Send(b.bar, UI_CTL_PROGRESS_STAT_MSG_SKIN, b.skin);
    }
    TextRecycleBuffers();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(count));
}
BENCHMARK(BM_AgentStatusTick_Bare)->Arg(48);

// The controls and the module context go before the process's own shutdown,
// which wants no timer or idle work left.
void Release() {
  World* world = g_world;
  if (!world) return;
  FrameDestroy(world->root);
  FrameReleaseIds();
  PropContextSet(nullptr);
  PropContextDestroy(world->context);
}

}  // namespace

int main(int argc, char** argv) { return BenchMain(argc, argv, Release); }
