// Player composites from outside values: the input's head gives an appearance
// word, creation flags and resolution, then up to 24 operations (items by
// composite id with colour and material, slot items, appearance words, team
// colour ids, capes, visibility, emblem removal, clearing), each followed by
// the update pass, over a generated data file whose lists hold every kind of
// part and whose entries include ids the lists name beyond the entries. The
// rest of the input is an ordinary-path chunk file read for its picture. None
// of it may assert, leak or read outside.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "engine/gr/grimagecodec.h"
#include "engine/gr/testlib/grtestcodec.h"
#include "engine/model/mdlfvf.h"
#include "engine/model/mdlformat.h"
#include "engine/model/model.h"
#include "engine/model/testlib/mdlfuzzarchive.h"
#include "engine/model/testlib/mdltestlib.h"
#include "krz/composite/composite.h"
#include "krz/composite/cpstest_fakes.h"
#include "krz/composite/cpstex.h"
#include "krz/composite/testlib/cpstestlib.h"

namespace {

constexpr uint32_t SKEL = 0x800, GEO = 0xA00, TEX = 0xC00;
constexpr unsigned ENTRIES = 40;
constexpr unsigned MAX_OPS = 24;

void WriteStream(uint32_t id, uint8_t stream, const MdlBytes& bytes) {
  HFile file = FileOpenArchiveId(nullptr, id, stream, FILE_OPEN_WRITE, nullptr);
  if (!file) abort();
  FileWrite(file, bytes.data(), unsigned(bytes.size()));
  HandleClose(file);
}

void WriteModel(uint32_t id, bool composing) {
  MdlTestExpandedSkeleton s;
  s.bones.resize(1);
  s.finalPops = 1;
  s.sequences.resize(1);
  if (composing) s.flags |= 0x1;
  MdlTestExpandedGeometry g;
  MdlTestGeoset geoset;
  geoset.indices[0] = {0, 1, 2};
  geoset.indices[1] = {0, 1, 2};
  geoset.indices[2] = {0, 1, 2};
  geoset.vertices.assign(3 * MdlFvfGetVertexSize(geoset.fvf), 0);
  g.geosets.push_back(geoset);
  MdlChunkLayout layout;
  WriteStream(id, MDL_STREAM_EXPANDED,
              MdlTestBuildRiff(MDL_RIFF_TYPE,
                               {{MDL_CHUNK_GEOMETRY, MdlTestBuildOneMaterialGeometry(g)},
                                {MDL_CHUNK_SKELETON, MdlTestBuildSkeleton(s, &layout)}}));
  WriteStream(id, 0, MdlBytes(16, 0));
}

// A small image file of the test codec (a full and a half-size copy).
void WriteTexture(uint32_t id, uint32_t side) {
  const std::string bytes = GrTestImageFile(side, side, 0xFF806040u);
  CpsTestWriteFile(std::vector<uint8_t>(bytes.begin(), bytes.end()), id);
}

// Every list type of professions 1..10 in race 0, some in races 1 and 2;
// entries of each class, some naming files that do not exist, and list ids
// past the entries.
std::vector<uint8_t> DataFile() {
  CpsTestData data;
  data.races = 3;
  data.entries.resize(ENTRIES);
  for (unsigned id = 1; id < ENTRIES; ++id) {
    CpsTestEntry& e = data.entries[id];
    const unsigned cls = id % 20;
    e.header = CpsTestHeader(cls, 1 + id % 10, id % 7 == 0 ? COMPOSITE_HEADER_OVERLAY : 0) |
               (id % 11 == 0 ? COMPOSITE_HEADER_COLOR_UNMASKED : 0) |
               (id == 37 ? COMPOSITE_HEADER_DEV : 0);
    e.file[0] = cls == 1 || cls == 2 ? SKEL : GEO;
    e.file[5] = id % 3 ? e.file[0] : 0;
    e.file[1] = TEX;
    e.file[2] = id % 2 ? TEX + 2 : 0;
    e.file[3] = TEX + 4;
    e.file[4] = id % 5 ? 0 : TEX + 6;
    e.file[6] = TEX + 8;  // missing: the cache's placeholder
    if (id % 13 == 0) e.file[10] = GEO;
  }
  for (unsigned profession = 1; profession <= 10; ++profession)
    for (unsigned type = 1; type < COMPOSITE_TYPES; ++type) {
      std::vector<uint16_t> ids;
      for (unsigned id = type; id < ENTRIES + 20; id += 20) ids.push_back(uint16_t(id));
      data.lists.push_back({0, profession, type, ids});
      if (profession % 3 == 0) data.lists.push_back({2, profession, type, {uint16_t(type + 20)}});
    }
  return CpsTestBuild(data);
}

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint32_t Take(unsigned bytes) {
    uint32_t v = 0;
    for (unsigned i = 0; i < bytes; ++i) v |= uint32_t(at < size ? data[at++] : 0) << (8 * i);
    return v;
  }
};

void SetUpOnce() {
  static const bool done = [] {
    MdlFuzzOpenArchive("cps_player_fuzz");
    GrImageSetCodecs(&GrTestCodecs());
    WriteModel(SKEL, true);
    WriteModel(GEO, false);
    for (uint32_t f : {TEX, TEX + 2, TEX + 4, TEX + 6}) {
      WriteTexture(f, 16);
      WriteTexture(f + 1, 8);
    }
    const std::vector<uint8_t> bytes = DataFile();
    if (!CompositeDataParse(bytes.data(), unsigned(bytes.size()))) abort();
    return true;
  }();
  (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  SetUpOnce();
  // Each input on a fresh interactive context (its clock set), torn down at
  // the end with the models' tables.
  PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
  PropContextSet(context);
  TimeSetRealTime(TIME_EPOCH_FILETIME, 5000);
  Reader in{data, size};
  const uint32_t appearance = in.Take(4);
  const uint32_t creationFlags = in.Take(1) & 7;
  const unsigned resolution = in.Take(1) & 1;
  const unsigned ops = in.Take(1) % (MAX_OPS + 1);
  const float origin[3] = {0, 0, 0};
  HModel model = nullptr;
  float scale = 0;
  HCompositePlayer player =
      CompositeCreatePlayer(creationFlags, resolution, appearance, origin, &model, &scale);
  for (unsigned op = 0; op < ops && in.at < size; ++op) {
    switch (in.Take(1) % 9) {
      case 0: {
        const uint32_t id = in.Take(2), color = in.Take(2), material = in.Take(1);
        if (id) CompositeSetItem(player, id, color, material);
        break;
      }
      case 1: {
        // A slot item of the item client: composite or not, any file id.
        const unsigned slot = in.Take(1) % 9;
        const uint32_t item = 1 + in.Take(1) % 4;
        CpsFakes().items[item] = ItemData{in.Take(2), uint8_t(in.Take(1)), uint8_t(in.Take(1)),
                                          uint16_t(in.Take(2)), 0, in.Take(4), 0};
        CompositeSetSlotItem(player, slot, in.Take(1) % 2 ? item : 0, uint16_t(in.Take(2)));
        break;
      }
      case 2: {
        float s = 0;
        CompositeSetAppearance(player, in.Take(4), &s);
        break;
      }
      case 3: {
        const uint32_t team = in.Take(1);
        if (team) CompositeSetTeamColor(player, team);
        break;
      }
      case 4: {
        CompositeTabard tabard;
        uint32_t words[7];
        for (uint32_t& w : words) w = in.Take(in.Take(1) % 2 ? 1 : 4);
        memcpy(&tabard, words, sizeof(tabard));
        CompositeSetTeamTabard(player, &tabard, in.Take(1) % 9);
        break;
      }
      case 5:
        CompositeRemoveEmblem(player);
        break;
      case 6:
        CompositeClearItems(player);
        break;
      case 7:
        CompositeSetVisibility(player, in.Take(1), in.Take(1), in.Take(1), in.Take(1));
        break;
      case 8: {
        CompositeSummary summary;
        CompositeGetSummary(player, &summary);
        CompositeSetControlledPlayer(player);
        HandleCloseSafe(CompositeCreateItemModel(1 + in.Take(1) % 4, origin));
        CompositeGetItemGeometry(in.Take(2));
        CompositeSetControlledPlayer(nullptr);
        break;
      }
    }
    CompositeUpdate();
  }
  HandleClose(player);
  HandleCloseSafe(model);
  CpsFakes().items.clear();

  // The rest: an ordinary-path chunk file and its picture.
  if (in.at < size) {
    static const std::string path = [] {
      const char* base = getenv("XDG_DATA_HOME");
      return std::string(base && *base ? base : "/tmp") + "/cps_player_fuzz_" +
             std::to_string(getpid()) + ".chunk";
    }();
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) abort();
    fwrite(data + in.at, 1, size - in.at, file);
    fclose(file);
    HGrTexture picture = nullptr, mask = nullptr;
    LoadUiImpostor(std::u16string(path.begin(), path.end()).c_str(), &picture, 0, &mask, 0);
    HandleCloseSafe(picture);
    HandleCloseSafe(mask);
  }
  ModelShutdown();
  PropContextSet(nullptr);
  PropContextDestroy(context);
  return 0;
}
