// The props object: creation and destruction, the operations by prop index
// (keys, textures, sequences, colour and callback tables), the data the path
// and line-of-sight builds read, the per-frame update of the visible lists and
// the cycling of the display modes.
#include <cmath>
#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "base/rtl/str.h"
#include "engine/map/props/props.h"
#include "engine/map/visdata.h"
#include "engine/model/mdlseq.h"
#include "engine/model/mdltex.h"

using IProps::Prop;

namespace {

// Shared by all props objects of the process and read in PropsCreate, so a new factor takes effect
// with the next one created.
float s_rangeFactor = 1.0f;

// The index must be below the count, but the slot may still be null; callers test the result.
Prop* PropAt(const Props* props, uint32_t index) {
  ASSERTMSG(props, "props");
  ASSERTMSG(index < props->propArray.Count(), "propIndex < props->propArray.Count()");
  return props->propArray[index];
}

uint32_t FloatBits(float value) {
  uint32_t bits;
  memcpy(&bits, &value, 4);
  return bits;
}

}  // namespace

Props* PropsCreate(const float rect[4]) {
  auto* props = new Props;
  props->range = std::min(s_rangeFactor * PROPS_RANGE_BASE, PROPS_RANGE_MAX);
  // Entry 0 of both tables is a blank placeholder, so an index of 0 can mean none, and the
  // searches below start at 1.
  props->colorTable.Push(PropsColorEntry{});
  props->callbackTable.Push(PropsCallbackEntry{});
  PartitionInit(&props->partition);
  props->partition.m_entryOffset = uint32_t(offsetof(Prop, entry));
  props->partition.m_queryStamp = 0;
  PartitionCreate(&props->partition, rect, PROPS_CHUNK_TILES);
  // A radius in cells, rounded up so that a partly reached cell is included: a range of 2.5 cells
  // gives 3.
  props->queryRadius = MathCeilUnsigned(props->partition.m_invCellSize * props->range);
  return props;
}

void PropsDestroy(Props* props) {
  ASSERTMSG(props, "props");
  // The partition's tags point at the props, so it is emptied before they are deleted; the pools
  // go last, after their objects have been returned.
  PartitionClear(&props->partition);
  PartitionDestroy(&props->partition);
  for (Prop* prop : props->propArray) {
    if (!prop) continue;
    HandleCloseSafe(prop->model);
    FREE(prop->textureName);
    props->propPool.Delete(prop);
  }
  while (PropsKeyEntry* entry = props->keyTable.Head()) {
    // Removed before the deletion, so that Head does not return a freed entry.
    props->keyTable.Remove(entry);
    props->keyPool.Delete(entry);
  }
  while (PropModelData* data = props->modelData.Head()) {
    props->modelData.Remove(data);
    delete data;
  }
  props->propPool.Destroy();
  props->keyPool.Destroy();
  delete props;
}

// Zero puts the factor back to 1, as a factor of 0 would leave no range.
void PropsSetRangeFactor(float factor) { s_rangeFactor = factor != 0 ? factor : 1.0f; }

void PropsEnableFading(Props* props, bool enabled) {
  ASSERTMSG(props, "props");
  props->fadingDisabled = enabled ? 0 : 1;
}

uint32_t PropsGetCount(const Props* props) {
  ASSERTMSG(props, "props");
  return props->propArray.Count();
}

// Null until the model has been created, even though the name is already known. The string belongs
// to the model data, so the caller must not free it.
const wchar* PropsGetModelName(const Props* props, uint32_t index) {
  const Prop* prop = PropAt(props, index);
  return prop && prop->model ? prop->modelData->GetString() : nullptr;
}

// The caller gets a handle of its own and has to close it.
HModel PropsGetModel(const Props* props, uint32_t index) {
  const Prop* prop = PropAt(props, index);
  return prop && prop->model ? HandleDuplicate(prop->model) : nullptr;
}

int32_t PropsFindByKey(const Props* props, uint32_t key) {
  ASSERTMSG(props, "props");
  const PropsKeyEntry* entry = props->keyTable.Find(THashKeyVal<uint32_t>(key));
  return entry ? int32_t(entry->propIndex) : -1;
}

void PropsBlitTexture(Props* props, uint32_t index, uint32_t blitId) {
  Prop* prop = PropAt(props, index);
  if (prop && prop->model) ModelBlitTexture(prop->model, blitId);
}

void PropsPlaySequence(Props* props, uint32_t index, uint32_t sequenceId, uint32_t flags) {
  Prop* prop = PropAt(props, index);
  if (!prop) return;
  // Kept on the prop before the model is looked at, so the choice is not lost when the model does
  // not exist yet.
  prop->sequenceId = sequenceId;
  prop->sequenceFlags = flags;
  if (prop->model) ModelPlaySequence(prop->model, sequenceId, flags);
}

void PropsSetColorAdjust(Props* props, uint32_t index, const float values[5]) {
  Prop* prop = PropAt(props, index);
  if (!prop) return;
  uint32_t hash = 0;
  // XOR ignores order, so (1,0,0,0,0) and (0,1,0,0,0) share a hash; it is a quick filter, and the
  // comparison of the values below decides.
  for (unsigned i = 0; i < 5; ++i) hash ^= FloatBits(values[i]);
  uint32_t found = 0;
  for (uint32_t i = 1; i < props->colorTable.Count() && !found; ++i) {
    const PropsColorEntry& entry = props->colorTable[i];
    if (entry.hash != hash) continue;
    bool same = true;
    for (unsigned k = 0; k < 5; ++k) same = same && entry.values[k] == values[k];
    if (same) found = i;
  }
  if (!found) {
    // Checked before the push, so the highest index handed out is PROPS_TABLE_MAX, which has to
    // fit the prop's 16-bit colorIndex.
    if (props->colorTable.Count() > PROPS_TABLE_MAX) {
      LOG_MSG_ONCE_A(2, "Props: the colour table is full; prop %u keeps its colour", index);
      return;
    }
    PropsColorEntry entry{hash, {values[0], values[1], values[2], values[3], values[4]}};
    found = props->colorTable.Push(entry);
  }
  if (prop->colorIndex == found) return;
  prop->colorIndex = uint16_t(found);
  if (prop->model) IProps::PropApplyColorAdjust(props, prop);
}

void PropsSetBlitCallback(Props* props, uint32_t index, PropsBlitCallback callback,
                          uintptr_t userValue) {
  Prop* prop = PropAt(props, index);
  if (!prop) return;
  // A null callback leaves this at 0, which detaches the prop from its entry; the entry itself
  // stays in the table.
  uint32_t found = 0;
  if (callback) {
    // One entry per (callback, user value): the game module registers one
    // callback with a different token per team.
    for (uint32_t i = 1; i < props->callbackTable.Count() && !found; ++i)
      if (props->callbackTable[i].callback == callback &&
          props->callbackTable[i].userValue == userValue)
        found = i;
    if (!found) {
      if (props->callbackTable.Count() > PROPS_TABLE_MAX) {
        if (!props->callbackTableFullLogged)
          LogMsgA(2, "Props: the texture callback table is full; prop %u keeps its callback",
                  index);
        props->callbackTableFullLogged = true;
        return;
      }
      found = props->callbackTable.Push(PropsCallbackEntry{callback, userValue});
    }
  }
  prop->callbackIndex = uint16_t(found);
  if (prop->model) IProps::PropApplyBlitCallback(props, prop);
}

void PropsCycleVisMode(Props* props) {
  ASSERTMSG(props, "props");
  const uint32_t old = props->visMode;
  ASSERTMSG(old < PROPS_VIS_MODES, "No valid case for switch variable 'props->visMode'");
  props->visMode = (old + 1) % PROPS_VIS_MODES;
  for (Prop* prop : props->propArray)
    if (prop && prop->model) IProps::PropApplyVisMode(prop, props->visMode, int32_t(old));
}

// Appends to the array without clearing it. Empty slots are skipped, so a position in the array
// need not equal the prop's index; the record carries the index for that.
void PropsGetPlacements(const Props* props, TArray<PropsPlacement>* placements) {
  ASSERTMSG(props, "props");
  ASSERTMSG(placements, "placements");
  for (const Prop* prop : props->propArray) {
    if (!prop) continue;
    placements->Push(PropsPlacement{prop->modelData->GetString(), prop->position, prop->forward,
                                    prop->up, prop->scale,
                                    prop->keyEntry ? int32_t(prop->keyEntry->m_value) : -1,
                                    prop->flags, prop->index});
  }
}

void PropsGetCollisionPoints(const Props* props, TArray<MapCollisionPoint>* collisionPoints,
                             TArray<Vec2>* portalPoints) {
  ASSERTMSG(props, "props");
  ASSERTMSG(collisionPoints, "collisionPoints");
  ASSERTMSG(portalPoints, "portalPoints");
  for (const MapCollisionPoint& point : props->collisionPoints) collisionPoints->Push(point);
  for (const Vec2& point : props->portalPoints) portalPoints->Push(point);
}

// The pointer leads into the props object and is indexed by outline id; copy what must survive
// PropsDestroy.
const uint16_t* PropsGetOutlineOwners(const Props* props, uint32_t* count) {
  ASSERTMSG(props, "props");
  ASSERTMSG(count, "count");
  *count = props->outlineOwners.Count();
  return props->outlineOwners.Data();
}

void PropsUpdate(Props* props, const Vec3& eye, const Vec3& target, float viewDistance) {
  ASSERTMSG(props, "props");
  // 1. The camera. A camera whose eye is its target keeps the previous
  // direction; its zero-length segment then blocks no prop.
  props->eye = eye;
  MathVec3Sub(&props->eyeToTarget, target, eye);
  const float length = std::sqrt(MathVec3Dot(props->eyeToTarget, props->eyeToTarget));
  // A NaN or infinite camera position gives distance 0 and is then handled like an eye that lies
  // on its target.
  props->eyeDistance = std::isfinite(length) ? length : 0;
  if (props->eyeDistance > 0) {
    const Vec3& v = props->eyeToTarget;
    props->unitDirection = {v.x / length, v.y / length, v.z / length};
  } else {
    props->eyeToTarget = {0, 0, 0};
  }
  // 2. The query radius.
  float reach = std::min(props->range, viewDistance);
  // A negative view distance becomes 0. A NaN one has already given way to range, since std::min
  // returns its first argument when the comparison fails.
  if (!(reach >= 0)) reach = 0;
  props->queryRadius = MathCeilUnsigned(props->partition.m_invCellSize * reach);
  // 3.-6. The visible cells and their props.
  props->mainList.Clear();
  props->reflectionList.Clear();
  CPartition* partition = &props->partition;
  PartitionQueryVisible(partition, eye.x, eye.y, props->queryRadius, props->visLevel,
                        MapVisGetLevelData(0, props->visLevel, nullptr),
                        MapVisGetLevelData(1, props->visLevel, nullptr));
  // A prop can carry tags in several cells, so a fresh stamp marks those already listed in this
  // update. Each list has a mark of its own: a cell with visCode 3 puts its prop into both, once
  // each.
  const uint32_t stamp = ++partition->m_queryStamp;
  for (PartitionCell* cell : partition->m_result)
    for (PartitionTag* tag = cell->tags.Head(); tag; tag = cell->tags.Next(tag)) {
      auto* prop = static_cast<Prop*>(tag->object);
      if ((cell->visCode & 1) && prop->entry.queryMark != stamp) {
        prop->entry.queryMark = stamp;
        props->mainList.Push(prop);
      }
      if ((cell->visCode & 2) && prop->entry.secondMark != stamp) {
        prop->entry.secondMark = stamp;
        props->reflectionList.Push(prop);
      }
    }
  // 7. The props always shown.
  for (Prop* prop : props->alwaysVisible) {
    // These bypass the marks, so a prop that also had a tag in a visible cell would be listed
    // twice.
    props->mainList.Push(prop);
    props->reflectionList.Push(prop);
  }
}
