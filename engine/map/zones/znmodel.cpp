// Zone model tables: one measured record per prop model file (radius,
// extent, draw distance, see-through) and the ground-cover texture names with
// their size classes. Names match without letter case.
#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "engine/map/zones/zndef.h"
#include "engine/model/mdlcollide.h"

namespace IZones {

namespace {

// The head is fetched again on each turn and unlinked before deletion, so the loop follows no link
// out of freed memory.
template <class Table>
void DeleteAll(Table* table) {
  while (auto* node = table->Head()) {
    table->Remove(node);
    delete node;
  }
}

// Word 0 is the record's kind, so the measurements are words 1 and 2. Copying the bytes avoids an
// unaligned read.
float RecordFloat(const MdlCollisionRecord& record, unsigned word) {
  float value;
  memcpy(&value, record.bytes + 4 * word, 4);
  return value;
}

}  // namespace

void ZoneModelTablesInit(CModelTable* table) {
  DeleteAll(&table->m_textureNames);
  DeleteAll(&table->m_models);
}

void ZoneModelTablesDestroy(CModelTable* table) {
  DeleteAll(&table->m_textureNames);
  DeleteAll(&table->m_models);
}

Model* ZoneModelGet(CModelTable* table, const wchar* name) {
  if (Model* model = HashFindStrI(&table->m_models, name)) return model;
  return ZoneModelLoad(table, name);
}

// The record joins the table before the file is opened, so after a failed open ZoneModelGet finds
// the record and does not try the file again.
Model* ZoneModelLoad(CModelTable* table, const wchar* name) {
  auto* model = new Model(name);
  table->m_models.Add(model);
  HandleRec* file = ModelOpenCollisionFile(name, nullptr);
  if (!file) return model;
  uint32_t skeletonFlags = 0, geometryFlags = 0;
  TArray<MdlCollisionRecord> shapes;
  TArray<MdlCollisionRecord> sizes(3);
  ModelReadCollisionData(file, &skeletonFlags, &geometryFlags, &shapes, &sizes);
  HandleClose(file);
  for (const MdlCollisionRecord& record : sizes) {
    uint32_t kind;
    memcpy(&kind, record.bytes, 4);
    const float a = RecordFloat(record, 1);
    const float b = RecordFloat(record, 2);
    if (kind == 0) {
      // Kind 1 overwrites the extent while kind 0 only fills a zero one, so a nonzero extent of
      // kind 1 wins in either order.
      if (model->extent == 0) model->extent = b;
      // The factor is about 6.788: a = 500 and b = 600 give 1000 * 6.788, about 6788.
      double distance = double(2 * a > b ? 2 * a : b) * 5.208333492279053 / 0.7673270106315613;
      // The negated test also turns a NaN distance into 3000.
      if (!(distance >= 3000)) distance = 3000;
      if (distance > 16000) distance = 16000;
      model->drawDistance = float(distance);
    } else if (kind == 1) {
      model->radius = a;
      model->extent = b;
    }
  }
  model->noSeeThrough = (geometryFlags >> 6) & 1;
  return model;
}

void ZoneTextureNamesSet(CModelTable* table, unsigned count, const wchar* const* names,
                         const ZoneSizeClass* sizes) {
  DeleteAll(&table->m_textureNames);
  uint32_t made = 0;
  for (unsigned i = 0; i < count; ++i) {
    // A repeated name is skipped together with its sizes, and the numbers stay without gaps: A, a,
    // B give A number 1 and B number 2.
    if (HashFindStrI(&table->m_textureNames, names[i])) continue;
    auto* record = new TextureName(names[i]);
    record->number = ++made;
    record->width = sizes[i].width;
    record->height = sizes[i].height;
    table->m_textureNames.Add(record);
  }
}

// Every name must already be in the table, since its record is read right after the lookup.
void ZoneTextureSizesGet(const CModelTable* table, unsigned count, const wchar* const* names,
                         ZoneSizeClass* sizes) {
  for (unsigned i = 0; i < count; ++i) {
    const TextureName* def = HashFindStrI(&table->m_textureNames, names[i]);
    ASSERTMSG(def, "def");
    sizes[i] = {def->width, def->height};
  }
}

TextureName* ZoneTextureNameFind(const CModelTable* table, const wchar* name) {
  return HashFindStrI(&table->m_textureNames, name);
}

}  // namespace IZones
