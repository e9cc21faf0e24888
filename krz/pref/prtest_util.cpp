/*
 * Swaps the preference module's services for functions that write into one shared recorder, and
 * drives its flush timers from a millisecond clock that moves only when a test asks.
 * PrefTestInstall comes first: it resets the module, keeps a copy of the services it finds and
 * clears recorder and clock. The module's timer requests then land in the recorder's due times,
 * which PrefTestRunUntil fires in order. The archive and module context outlive single tests until
 * PrefTestCloseArchive.
 */
#include "krz/pref/prtest_util.h"

#include <string>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "engine/event/event.h"
#include "testing/testdir.h"

namespace {

PrefRecorder g_rec;
PrefServices g_defaults;
HArchive g_archive = nullptr;
PropContext* g_context = nullptr;
uint32_t g_now = 0;

void Broadcast(uint32_t msg, const PrefNotice* n) { g_rec.notices.push_back({msg, n->pref, n->value}); }
void SendAccount(unsigned bytes, const uint8_t* data) {
  g_rec.accountBlob.assign(data, data + bytes);
  ++g_rec.accountSends;
}
void SendCharacter(unsigned bytes, const uint8_t* data) {
  g_rec.characterBlob.assign(data, data + bytes);
  ++g_rec.characterSends;
}
uint32_t Territory() { return g_rec.territory; }
bool Adapter(uint32_t* caps, uint64_t* mem) {
  *caps = g_rec.adapterKnown ? g_rec.caps : 0;
  *mem = g_rec.adapterKnown ? g_rec.videoMemory : 0;
  return g_rec.adapterKnown;
}
bool Device(PrefHardwareMetrics* m) {
  *m = {};
  return false;
}
void KeyRemap(unsigned, const uint32_t*) {}
void TimerAdd(float seconds, uintptr_t location) {
  // The added 0.5 rounds to the nearest millisecond: 1.5 seconds asked for at 200 are due at 1700.
  // Arming a location again overwrites its earlier due time.
  g_rec.due[location] = g_now + uint32_t(seconds * 1000.0f + 0.5f);
  ++g_rec.timerAdds;
}
void TimerCancel(uintptr_t location) { g_rec.due[location] = ~0u; }
bool Playback() { return g_rec.playback; }

}  // namespace

PrefRecorder& PrefTestInstall() {
  PrefTestReset();
  // Copied before the table is overwritten below, since PrefTestUseGraphicsDevice takes two
  // entries back from here.
  g_defaults = *PrefGetServices();
  g_rec = PrefRecorder{};
  g_now = 0;
  if (!g_archive) {
    // A content archive for the local profile (the default archive belongs to
    // the default module context).
    PropContextSet(nullptr);
    unsigned error = 0;
    // Each archive opened in the process gets a directory of its own: prefarchive0, then
    // prefarchive1 after a close.
    static unsigned serial = 0;
    std::string dir = TestMakeDir("prefarchive" + std::to_string(serial++));
    g_archive =
        FileArchiveOpen(TestWidePath(dir + "/content.dat").c_str(), FILE_OPEN_WRITE, &error);
    if (g_archive) FileArchiveSetDefault(g_archive);
    if (g_context) PropContextSet(g_context);
  }
  if (!g_context) {
    g_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(g_context);
    TimeUseContextClock();
    TimeSetRealTime(TIME_EPOCH_FILETIME, 100000);
  }
  *PrefGetServices() = PrefServices{SendAccount, SendCharacter, Territory, Adapter, Device,
                                    KeyRemap,    Broadcast,     TimerAdd,  TimerCancel, Playback};
  return g_rec;
}

void PrefTestUseGraphicsDevice() {
  PrefGetServices()->getAdapterInfo = g_defaults.getAdapterInfo;
  PrefGetServices()->getDeviceMetrics = g_defaults.getDeviceMetrics;
}

uint32_t PrefTestNow() { return g_now; }

// Each round fires the earliest timer due by t, the lower location first on a tie, then searches
// again because the handler may have armed another. With due times 500 and 300 and t = 400, only
// the second fires, at 300, and the clock ends at 400. t must not lie before PrefTestNow, as the
// differences are unsigned.
void PrefTestRunUntil(uint32_t t) {
  for (;;) {
    unsigned next = PREF_LOCATION_COUNT;
    for (unsigned l = 0; l < PREF_LOCATION_COUNT; ++l)
      if (g_rec.due[l] != ~0u && g_rec.due[l] <= t && (next == PREF_LOCATION_COUNT || g_rec.due[l] < g_rec.due[next]))
        next = l;
    if (next == PREF_LOCATION_COUNT) break;
    TimeAdvance(g_rec.due[next] - g_now);
    g_now = g_rec.due[next];
    // Disarmed before the handler runs, so that a timer it adds for the same location stays armed.
    g_rec.due[next] = ~0u;
    EventTimerInfo info{next, 0, 0};
    PrefOnFlushTimer(nullptr, &info);
  }
  TimeAdvance(t - g_now);
  g_now = t;
}

void PrefTestCloseArchive() {
  // The archive was opened with no context set, so it is closed that way too.
  PropContextSet(nullptr);
  if (g_archive) HandleClose(g_archive);
  g_archive = nullptr;
  if (g_context) {
    TimeUseOsClock();
    PropContextDestroy(g_context);
  }
  g_context = nullptr;
}
