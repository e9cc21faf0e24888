// Mannequins: numbered player composites standing in the world, drawn with the
// agent views.
#include "krz/agentview/avmannequin.h"

#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/model/mdlplace.h"
#include "engine/model/mdlrender.h"
#include "engine/model/mdlseq.h"
#include "krz/agentview/avmodules.h"
#include "krz/composite/composite.h"
#include "krz/download/dnapi.h"

namespace {

// Keeps a sparse array of heap records, each owning a composite handle and a model handle, and
// turns them into models for the frame. Placement is only stored; building a mannequin reads it,
// so the placement has to be set before the build for the model to stand there. Rendering then
// picks the stored models by distance. Clearing closes the handles but leaves the record and its
// placement for a later build, while shutdown deletes the records themselves.
struct Mannequin {
  Vec2 facing = {1, 0};
  Vec3 position = {0, 0, 0};
  HandleRec* composite = nullptr;
  HandleRec* model = nullptr;
};
TArray<Mannequin*> s_mannequins;

constexpr uint32_t kCreationFlags = 2;
constexpr unsigned kResolution = 0;
constexpr uint32_t kManifestFlags = 16;
constexpr unsigned kManifestGrowth = 64;
constexpr float kDrawDistanceSq = 25000000.0f;

// Indices come from outside: 64 and more are refused (logged once).
bool IndexValid(uint32_t index) {
  if (index < AV_MANNEQUINS) return true;
  static bool s_logged = false;
  if (!s_logged) {
    s_logged = true;
    LogMsg(2, u"Mannequin %u out of range, ignored", index);
  }
  return false;
}

// Grows the array with nulls up to the index, so index 5 on an empty array gives six entries, of
// which only the last gets a record. Callers check the index first, which bounds the growth at 64.
Mannequin* Need(uint32_t index) {
  while (s_mannequins.Count() <= index) s_mannequins.Add(nullptr);
  if (!s_mannequins[index]) s_mannequins[index] = new Mannequin;
  return s_mannequins[index];
}

// Nulls both handles after closing them, so closing twice is harmless and the record reads as
// empty.
void Close(Mannequin* m) {
  HandleCloseSafe(m->composite);
  m->composite = nullptr;
  HandleCloseSafe(m->model);
  m->model = nullptr;
}

}  // namespace

void AvMannequinSetPlacement(uint32_t index, const Vec3& position, const Vec2& facing) {
  if (!IndexValid(index)) return;
  Mannequin* m = Need(index);
  m->position = position;
  m->facing = facing;
}

void AvMannequinSet(uint32_t index, uint32_t appearance, unsigned count, const uint32_t* ids,
                    const uint32_t* colors, const uint32_t* materials) {
  if (!IndexValid(index)) return;
  // 1.
  Mannequin* m = Need(index);
  // The old handles go first, because the creation below overwrites both fields and would leak
  // them.
  Close(m);
  // 2.
  const float at[3] = {m->position.x, m->position.y, m->position.z};
  float scale = 1;
  m->composite =
      CompositeCreatePlayer(kCreationFlags, kResolution, appearance, at, &m->model, &scale);
  // 3.
  for (unsigned i = 0; i < count; ++i)
    CompositeSetItem(m->composite, ids[i], colors[i], materials[i]);
  // 4.
  TArray<uint32_t> files(kManifestGrowth);
  CompositeGetManifestFiles(count, ids, &files);
  if (files.Count()) DownloadRequest(files.Count(), files.Data(), kManifestFlags);
  files.Free();
  // 5.
  if (!m->model) return;
  const float forward[3] = {m->facing.x, m->facing.y, 0};
  ModelSetPositionForward(m->model, at, forward);
  ModelPlaySequence(m->model, AV_MANNEQUIN_SEQUENCE, 0);
  ModelSetScale(m->model, AV_MANNEQUIN_SCALE);
}

void AvMannequinClear(uint32_t index) {
  if (!IndexValid(index) || index >= s_mannequins.Count()) return;
  if (Mannequin* m = s_mannequins[index]) Close(m);
}

void AvMannequinsRender(const Vec3& eye, TArray<HandleRec*>* models) {
  for (Mannequin* m : s_mannequins) {
    // Skips padding entries and records that were cleared or only placed.
    if (!m || !m->model) continue;
    const float dx = m->position.x - eye.x, dy = m->position.y - eye.y,
                dz = m->position.z - eye.z;
    if (!(dx * dx + dy * dy + dz * dz < kDrawDistanceSq)) continue;
    ModelRender(m->model, 0, models, 0);
  }
}

void AvMannequinsShutdown() {
  for (Mannequin*& m : s_mannequins) {
    if (!m) continue;
    Close(m);
    ASSERT(!m->composite);
    ASSERT(!m->model);
    delete m;
    // The loop variable is a reference, so this clears the array's own entry and no deleted
    // pointer remains in it.
    m = nullptr;
  }
  s_mannequins.Free();
}

unsigned AvMannequinCount() { return s_mannequins.Count(); }

bool AvMannequinIsEmpty(uint32_t index) {
  return index >= s_mannequins.Count() || !s_mannequins[index] ||
         (!s_mannequins[index]->composite && !s_mannequins[index]->model);
}

HandleRec* AvMannequinGetModel(uint32_t index) {
  return index < s_mannequins.Count() && s_mannequins[index] ? s_mannequins[index]->model
                                                             : nullptr;
}
