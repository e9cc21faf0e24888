// Ground-cover clusters: the sprite atlas of the map's ground cover, the
// cluster model of each 4 x 4 block of level-0 cells, its material, its fade
// with distance and its lighting texture transform.
#include "engine/map/zones/znmapcluster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grimage.h"
#include "engine/gr/grmatconst.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grstage.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/grtransform.h"
#include "engine/map/terrain/terrain.h"
#include "engine/map/zones/znapi.h"
#include "engine/model/mdlcluster.h"

namespace IZones {

namespace {

// Class k holds 64 * 2^k texels, so class 0 is 8 x 8 and class 16 has 4194304 texels. ClassOf puts
// sprites in classes 0 to 12 only; the classes above 12 serve as enclosing nodes and atlas sizes.
constexpr uint32_t kSizeClasses = 17;
constexpr float kBlockUnits = 3072.0f;  // a terrain block: 32 level-0 cells
// Device capabilities (metric 19).
constexpr uint32_t kCapsPixelPrograms = 0x8000;
constexpr uint32_t kCapsVertexPrograms = 0x800000;
constexpr uint32_t kCapsProgramMaterials = 0x200;
// Material flags and sort order of the cluster materials.
constexpr uint32_t kProgramMaterialFlags = 0x810080;
// The same bits as kProgramMaterialFlags without 0x800000.
constexpr uint32_t kFallbackMaterialFlags = 0x10080;
constexpr uint32_t kClusterSortOrder = 10;
// The fallback's one layer: the atlas modulated by the model colour's alpha.
constexpr uint32_t kFallbackTexOp = GR_TEXOP_BLEND_TEXTURE_ALPHA;
constexpr uint32_t kFallbackTexFlags = 18;
// GrModelCreateTransformed's modes with sway: set 1 zero, set 2 the
// placement's (x, y) (the wind program's phase).
constexpr uint32_t kSwayTexCoordModes = 0x120;
constexpr uint32_t kClusterLayer = 8;

// The cluster builds share one scratch list (interactive thread only).
TArray<const Prop*>& Scratch() {
  // The list keeps its storage between builds, so a user clears it first and must be done with it
  // before the next build starts.
  static TArray<const Prop*> scratch(64);
  return scratch;
}

// The class is log2 of the texel count over 64, for power-of-two sizes that are square or twice as
// wide as high: 64 x 32 gives 2048 / 64 = 32, class 5. Any other size, zero included, lands in
// class 0 together with 8 x 8.
uint32_t ClassOf(uint32_t w, uint32_t h) {
  const bool pow2 = w && h && !(w & (w - 1)) && !(h & (h - 1));
  if (!pow2 || h < 8 || h > w || w > 2 * h || w > 512) return 0;
  uint32_t k = 0;
  for (uint32_t texels = w * h / 64; texels > 1; texels >>= 1) ++k;
  return k;
}

// The placeholder of a sprite that did not load: a 32-unit quad standing on
// its base (z grows downward), facing -y.
HandleRec* PlaceholderQuad() {
  struct Vertex {
    float position[3];
    float normal[3];
    float uv[2];
  };
  // The vertices go out as raw bytes, so the struct must match the vertex format without padding:
  // 3 + 3 + 2 floats are 32 bytes.
  static_assert(sizeof(Vertex) == 32);
  const Vertex vertices[4] = {{{-16, 0, 0}, {0, 0, -1}, {0, 1}},
                              {{-16, 0, -32}, {0, 0, -1}, {0, 0}},
                              {{16, 0, 0}, {0, 0, -1}, {1, 1}},
                              {{16, 0, -32}, {0, 0, -1}, {1, 0}}};
  // Two triangles that share the edge between vertices 1 and 2.
  const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
  return GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(1), vertices, 6,
                        indices, 0);
}

// Opaque white DXT3 of the size: every block's alpha bits set, colour 0 white,
// colour 1 black, indices 0.
HandleRec* WhiteDxt3(ZoneSizeClass size) {
  const ImgDims dims{size.width, size.height};
  void** image = GrImageAlloc(GR_FORMAT_DXT3, dims, 1, nullptr);
  auto* blocks = static_cast<uint8_t*>(image[0]);
  // DXT3 packs 4 x 4 texels in 16 bytes, so a 16 x 8 sprite has 4 * 2 = 8 blocks.
  const size_t count = size_t(dims.x / 4) * (dims.y / 4);
  for (size_t b = 0; b < count; ++b) {
    uint8_t* block = blocks + 16 * b;
    memset(block, 0xFF, 8);
    block[8] = block[9] = 0xFF;
    memset(block + 10, 0, 6);
  }
  HandleRec* texture = GrTextureCreate(image, GR_FORMAT_DXT3, dims, 1, 0);
  GrImageFree(image);
  return texture;
}

// Without a device (the expansion, tools) nothing is set and nothing is capable.
uint32_t DeviceCaps() {
  // The mask keeps the low 24 bits; kCapsVertexPrograms is the highest of them.
  return GrDeviceExists() ? GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & 0xFFFFFF : 0;
}

// The constants are set on the device by name, not on a material, so one call serves all cluster
// materials that read these names.
void SetProgramConstants() {
  if (!GrDeviceExists()) return;
  static const float one[4] = {6.2831855f, -3.1415927f, 1.0f, -0.5f};
  static const float two[4] = {-2.5239851e-07f, 2.4760900e-05f, -0.0013888397f, 0.041666642f};
  static const float three[4] = {0.15915494f, 0.25f, 0.001f, 0.0f};
  static const float afs[4] = {0, 0, 0, 0};
  GrDeviceSetConstant(nullptr, GrMatConstGetId("znConst1"), one);
  GrDeviceSetConstant(nullptr, GrMatConstGetId("znConst2"), two);
  GrDeviceSetConstant(nullptr, GrMatConstGetId("znConst3"), three);
  GrDeviceSetConstant(nullptr, GrMatConstGetId("znAfs"), afs);
}

// Creates a new program on each call, and the caller closes it. The first argument of the create
// call is 0 for the two pixel programs and 1 for the vertex programs.
HandleRec* ProgramOf(ZoneClusterProgram which) {
  uint32_t bytes = 0;
  const uint8_t* data = ZoneClusterProgramBytes(which, &bytes);
  return GrMaterialProgramCreate(which == ZONE_CLUSTER_PS || which == ZONE_CLUSTER_PS_DOUBLED ? 0 : 1,
                                 bytes, data, ZONE_CLUSTER_CONSTANTS, kZoneClusterConstantNames);
}

}  // namespace

// Packs the sprites as a binary tree: a node of class k is either one sprite or two nodes of class
// k - 1 side by side. Two 8 x 8 and one 16 x 8 sprite need a class 2 atlas. The 16 x 8 one gets
// (0, 8), and the small ones share the other half at (0, 0) and (8, 0). The width and height of an
// offset are its x and y.
ZoneAtlasSize ZoneAtlasLayout(uint32_t count, const ZoneSizeClass* sizes, ZoneAtlasSize* offsets) {
  if (!count) return {0, 0};
  uint32_t counts[kSizeClasses] = {};
  std::vector<uint32_t> keys(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t k = ClassOf(sizes[i].width, sizes[i].height);
    ++counts[k];
    // Class in the high half, index in the low half, so one integer sort orders by class and the
    // index can be masked out again. This holds for up to 65536 sprites.
    keys[i] = k << 16 | i;
  }
  // From here counts[k] becomes the number of nodes of class k: its own sprites plus one parent
  // for each pair of nodes below, an odd one taking a parent to itself. In the example above the
  // counts become 2, 2, 1, 1 and so on up.
  uint32_t c = counts[0];
  for (uint32_t k = 1; k < kSizeClasses; ++k) {
    c = (c + 1) / 2 + counts[k];
    counts[k] = c;
  }
  // More than one node in the largest class means that no single atlas holds everything. The
  // caller still gets a usable size, but every sprite is placed at the origin.
  if (counts[kSizeClasses - 1] >= 2) {
    LogMsg(2, u"Maximum groundcover texture budget exceeded");
    for (uint32_t i = 0; i < count; ++i) offsets[i] = {0, 0};
    return {ZONE_SIZE_CLASSES[kSizeClasses - 1].width, ZONE_SIZE_CLASSES[kSizeClasses - 1].height};
  }
  // A class with one node below it only wraps that node, so the root moves down while this is the
  // case. In the example it stops at class 2, because class 1 has two nodes.
  uint32_t top = kSizeClasses - 1;
  while (top > 0 && counts[top - 1] == 1) --top;
  // Descending order matches the walk from the root, so the leaves can take the keys one after the
  // other. Within a class the higher index comes first.
  std::sort(keys.begin(), keys.end(), [](uint32_t a, uint32_t b) { return a > b; });
  // Node positions class by class from the root down; the first nodes of a
  // class hold the children of the class below, the others are leaves.
  std::vector<ZoneAtlasSize> nodes = {{0, 0}}, below;
  uint32_t next = 0;
  for (uint32_t k = top + 1; k-- > 0;) {
    // The nodes that hold children, by the same rounding as in the count above; the rest of the
    // class are exactly its own sprites.
    const uint32_t inner = k ? (counts[k - 1] + 1) / 2 : 0;
    ASSERT(nodes.size() == counts[k] && inner <= counts[k]);
    below.assign(k ? counts[k - 1] : 0, ZoneAtlasSize{0, 0});
    const ZoneSizeClass size = ZONE_SIZE_CLASSES[k];
    for (uint32_t j = 0; j < counts[k]; ++j) {
      const ZoneAtlasSize at = nodes[j];
      // An odd class is twice as wide as high and splits in width; an even class is square and
      // splits in height. The last parent may have only one child, hence the size check.
      if (j < inner) {
        below[2 * j] = at;
        if (2 * j + 1 < below.size())
          below[2 * j + 1] = (k & 1) ? ZoneAtlasSize{at.width + size.width / 2, at.height}
                                     : ZoneAtlasSize{at.width, at.height + size.height / 2};
      } else {
        ASSERT(next < count);
        offsets[keys[next++] & 0xFFFF] = at;
      }
    }
    nodes.swap(below);
  }
  ASSERT(next == count);
  return {ZONE_SIZE_CLASSES[top].width, ZONE_SIZE_CLASSES[top].height};
}

// Gives up everything built from the atlas. The clusters themselves stay in the map without a
// model, and both visible lists are emptied along with them.
void ZoneMapReleaseClusters(CZoneMap* map) {
  for (Cluster& cluster : map->clusters) {
    if (cluster.model) HandleClose(cluster.model);
    cluster.model = nullptr;
  }
  for (ClusterTexture& entry : map->clusterTextures)
    if (entry.geoset) HandleClose(entry.geoset);
  map->clusterTextures.Clear();
  if (map->atlas) HandleClose(map->atlas);
  map->atlas = nullptr;
  map->visibleClusters[0].Clear();
  map->visibleClusters[1].Clear();
  map->propsInvalid = 1;
}

// Replaces the atlas and the sprite table. With no usable name the atlas stays null and the table
// empty, and ZoneClusterBuild then builds nothing. Models of existing clusters are not touched
// here; ZoneMapReleaseClusters closes those.
void ZoneAtlasBuild(Zones* zones) {
  CZoneMap* map = &zones->map;
  for (ClusterTexture& entry : map->clusterTextures)
    if (entry.geoset) HandleClose(entry.geoset);
  map->clusterTextures.Clear();
  if (map->atlas) HandleClose(map->atlas);
  map->atlas = nullptr;
  // 1.-2. The referenced ground-cover names and their size classes; a name
  // without a texture-name record has no number to draw under.
  TArray<const wchar*> all;
  ZoneDefGroundTextureNames(&zones->defs, true, &all);
  std::vector<const wchar*> names;
  std::vector<const TextureName*> records;
  for (const wchar* name : all) {
    const TextureName* record = ZoneTextureNameFind(&zones->models, name);
    if (!record) {
      LogMsg(2, u"Zones: ground cover '%s' has no texture name; no sprite", name);
      continue;
    }
    // names and records grow together, so one index serves both and the per-name arrays below.
    names.push_back(name);
    records.push_back(record);
  }
  const uint32_t n = uint32_t(names.size());
  if (!n) return;
  // 3. Sprites, and placeholders for those that did not load.
  std::vector<HandleRec*> geosets(n, nullptr), slots(n, nullptr);
  std::vector<uint32_t> slotOf(n, 0), flags(n, 0);
  uint32_t slotCount = 0;
  // Names may share a texture slot; slotOf leads from a name to its slot. A null geoset marks a
  // name that did not load.
  ModelGetClusterInfo(n, names.data(), geosets.data(), &slotCount, slotOf.data(), slots.data(),
                      flags.data());
  ASSERT(slotCount <= n);
  // Placeholders take empty slots past the loaded ones. If three of five names load and share two
  // slots, the other two get slots 2 and 3, and slotCount becomes 4.
  uint32_t free = slotCount;
  for (uint32_t i = 0; i < n; ++i) {
    if (geosets[i]) continue;
    while (free < n && slots[free]) ++free;
    ASSERT(free < n);
    geosets[i] = PlaceholderQuad();
    slots[free] = WhiteDxt3({records[i]->width, records[i]->height});
    slotOf[i] = free;
    // Without flag bit 0 a placeholder does not ask for sway.
    flags[i] = 0;
    slotCount = std::max(slotCount, free + 1);
  }
  // 4. Each slot takes its names' size class; the layout.
  std::vector<ZoneSizeClass> slotSizes(slotCount, ZoneSizeClass{8, 8});
  // The size comes from the name's record. If several names share a slot, the last one decides; a
  // slot without a name keeps 8 x 8.
  for (uint32_t i = 0; i < n; ++i) {
    ASSERTMSG(slotOf[i] < slotCount, "texIndex[index] < texCount");
    slotSizes[slotOf[i]] = {records[i]->width, records[i]->height};
  }
  std::vector<ZoneAtlasSize> offsets(slotCount);
  const ZoneAtlasSize atlas = ZoneAtlasLayout(slotCount, slotSizes.data(), offsets.data());
  // 5. The atlas.
  map->atlas = GrTextureCreateBlank(GR_FORMAT_DXT3, ImgDims{atlas.width, atlas.height}, 0, 0);
  for (uint32_t s = 0; s < slotCount; ++s)
    if (slots[s])
      GrTextureBltWhole(map->atlas, ImgPoint{offsets[s].width, offsets[s].height},
                        slots[s], 0);
  // 6. Entries by texture number.
  uint32_t largest = 0;
  for (const TextureName* record : records) largest = std::max(largest, record->number);
  // The table is indexed directly by texture number, so numbers 3 and 9 give ten entries. The
  // zeroed gaps have a null geoset, which ZoneClusterBuild takes as no sprite.
  map->clusterTextures.SetCount(largest + 1);
  memset(map->clusterTextures.Data(), 0, map->clusterTextures.Bytes());
  const float aw = float(atlas.width), ah = float(atlas.height);
  for (uint32_t i = 0; i < n; ++i) {
    const ZoneSizeClass size = slotSizes[slotOf[i]];
    const ZoneAtlasSize at = offsets[slotOf[i]];
    ClusterTexture& entry = map->clusterTextures[records[i]->number];
    // If two names carry the same number, the later one replaces the earlier, whose sprite is
    // closed here.
    if (entry.geoset) HandleClose(entry.geoset);
    entry.geoset = geosets[i];
    // The rows map the sprite's own 0..1 coordinates to its atlas rectangle. A 16 x 8 sprite at
    // (0, 8) in a 16 x 16 atlas gets v scale 0.5 and offset 0.5, so its v runs from 0.5 to 1.
    entry.rowU[0] = float(size.width) / aw;
    entry.rowU[1] = 0;
    entry.rowU[2] = float(at.width) / aw;
    entry.rowV[0] = 0;
    entry.rowV[1] = float(size.height) / ah;
    entry.rowV[2] = float(at.height) / ah;
    entry.flags = flags[i];
  }
  // 7. The atlas keeps the texels.
  for (HandleRec* slot : slots)
    if (slot) HandleClose(slot);
}

// Returns a material that the caller closes, and records in the cluster's flags which kind it is.
// ZoneClusterBuild reads the wind flag afterwards, and ZoneClusterSetTexTransform requires the
// multitextured one. Without lighting or program support the result is the single atlas layer.
HandleRec* ZoneClusterMaterialCreate(CZoneMap* map, HandleRec* atlas, HandleRec* lighting,
                                     Cluster* cluster, bool sway) {
  const uint32_t caps = DeviceCaps();
  const bool capable = (caps & kCapsVertexPrograms) && (caps & kCapsPixelPrograms);
  const bool mapBit = (map->mapFlags & 0x20) != 0;
  // 1. The embedded material, on devices without program materials.
  if (lighting && capable && !(caps & kCapsProgramMaterials)) {
    cluster->flags |= CLUSTER_FLAG_MULTITEXTURED | (sway ? CLUSTER_FLAG_WIND : 0);
    uint32_t bytes = 0;
    const uint8_t* data = ZoneClusterBuiltinMaterial(sway, mapBit, &bytes);
    const HGrTexture textures[2] = {lighting, atlas};
    // Its programs read the sine constants too.
    SetProgramConstants();
    return GrMaterialCreateFromData(bytes, data, 2, textures, 0, nullptr, 0);
  }
  // 2. The program material, validated once per zone map.
  if (lighting && capable && map->clusterProgramState) {
    // clusterProgramState has bit 0 while validation is pending and bit 1 once it has succeeded.
    // It goes from 1 to 2 on success and from 1 to 0 on failure; at 0 this whole branch is skipped
    // for later clusters.
    const bool wind = sway && (caps & kCapsVertexPrograms);
    HandleRec* pixel = ProgramOf(mapBit ? ZONE_CLUSTER_PS_DOUBLED : ZONE_CLUSTER_PS);
    HandleRec* vertex = ProgramOf(wind ? ZONE_CLUSTER_VS_WIND : ZONE_CLUSTER_VS);
    const HGrTexture textures[2] = {lighting, atlas};
    const uint32_t textureCount = 2, blend = GR_TEXOP_LOAD;
    HandleRec* material =
        GrMaterialCreateProgram(1, &pixel, &vertex, &textureCount, textures, nullptr, nullptr,
                                nullptr, &blend, kProgramMaterialFlags, kClusterSortOrder);
    // Closed before the first return, so that no path below leaks the programs.
    HandleClose(pixel);
    HandleClose(vertex);
    if (!(map->clusterProgramState & 1)) {
      cluster->flags |= CLUSTER_FLAG_MULTITEXTURED | (wind ? CLUSTER_FLAG_WIND : 0);
      return material;
    }
    // Cleared before the test, so validation runs once whatever its result.
    map->clusterProgramState &= ~1u;
    if (GrDeviceValidateMaterial(nullptr, material)) {
      map->clusterProgramState |= 2;
      cluster->flags |= CLUSTER_FLAG_MULTITEXTURED | (wind ? CLUSTER_FLAG_WIND : 0);
      SetProgramConstants();
      return material;
    }
    // The rejected material is dropped and this cluster goes on to the single layer.
    HandleClose(material);
    map->clusterProgramState &= ~2u;
  }
  // 3. One layer: the atlas.
  cluster->flags &= uint8_t(~CLUSTER_FLAG_MULTITEXTURED);
  const uint32_t op = kFallbackTexOp, texFlags = kFallbackTexFlags;
  return GrMaterialCreate(1, &atlas, &op, &texFlags, nullptr, nullptr, kFallbackMaterialFlags,
                          kClusterSortOrder);
}

// block is x0, y0, x1, y1 in level-0 cells, the upper ends excluded. If no prop has a sprite, or
// there is no atlas, the cluster is left as it was. The model handle is overwritten without a
// close, so an earlier model must be closed beforehand.
void ZoneClusterBuild(Zones* zones, const int32_t block[4], Cluster* cluster) {
  CZoneMap* map = &zones->map;
  const Level& l0 = map->levels[0];
  // 1.-2. The block's props that have a sprite.
  TArray<const Prop*>& props = Scratch();
  props.Clear();
  float sumZ = 0;
  const uint32_t entries = map->clusterTextures.Count();
  for (int32_t y = block[1]; y < block[3]; ++y)
    for (int32_t x = block[0]; x < block[2]; ++x) {
      Prop* run;
      const uint32_t word = ZoneMapGetCell(map, 0, x, y, &run);
      for (uint32_t i = 0; i < ZoneCellCount(word); ++i) {
        // For ground cover the model field holds a texture number. It is compared at full pointer
        // width before it is narrowed to 32 bits.
        const uintptr_t number = run[i].model;
        if (number >= entries || !map->clusterTextures[uint32_t(number)].geoset) continue;
        props.Push(&run[i]);
        sumZ += run[i].position.z;
      }
    }
  if (!props.Count() || !map->atlas) return;
  // 3.-4. Centre, mean height and the terrain block's lighting offset.
  cluster->centre[0] = float(block[0]) * 96.0f + 192.0f;
  cluster->centre[1] = float(block[1]) * 96.0f + 192.0f;
  cluster->meanZ = sumZ / float(props.Count());
  // The low corner of the enclosing 32-cell terrain block; x is counted from the low bound, y from
  // the high one. With bounds[0] = -64 and block[0] = -20, 44 rounds down to 32 and m is -32. With
  // bounds[3] = 64 and block[3] = 20, r is 64 - 32 - 32 = 0.
  const int32_t m = l0.bounds[0] + ((block[0] - l0.bounds[0]) & ~31);
  const int32_t r = l0.bounds[3] - ((l0.bounds[3] - block[3]) & ~31) - 32;
  cluster->texOffset[0] = -96.0f * float(m);
  cluster->texOffset[1] = -96.0f * float(r);
  // 5. Per prop: its sprite, world rows and atlas rows.
  const uint32_t count = props.Count();
  std::vector<const HandleRec*> geosets(count);
  // One allocation for three rows of 4 and two rows of 3 floats per prop, grouped by row. For 5
  // props x starts at 0, y at 20, z at 40, u at 60 and v at 75, ending at 90.
  std::vector<float> rows(size_t(count) * 18);
  auto* xRows = reinterpret_cast<float(*)[4]>(rows.data());
  auto* yRows = xRows + count;
  auto* zRows = yRows + count;
  auto* uRows = reinterpret_cast<float(*)[3]>(rows.data() + 12 * size_t(count));
  auto* vRows = uRows + count;
  uint32_t entryFlags = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const Prop& p = *props[i];
    const ClusterTexture& e = map->clusterTextures[uint32_t(p.model)];
    geosets[i] = e.geoset;
    ZoneClusterWorldRows(p, xRows[i], yRows[i], zRows[i]);
    memcpy(uRows[i], e.rowU, sizeof(e.rowU));
    memcpy(vRows[i], e.rowV, sizeof(e.rowV));
    // The flags are merged, so one swaying sprite makes the whole cluster use the wind material.
    entryFlags |= e.flags;
  }
  // 6. The material over the terrain block's lighting texture.
  HandleRec* lighting = nullptr;
  const ITerrain::CTerrain* terrain = zones->list.m_terrain;
  // Cells from the terrain's low x and high y edge, in 64 bits so that the subtraction cannot
  // overflow. Outside the terrain lighting stays null, which leads to the single-layer material.
  const int64_t sx = int64_t(block[0]) - l0.bounds[0], sy = int64_t(l0.bounds[3]) - block[3];
  if (terrain && sx >= 0 && sy >= 0 && sx < terrain->dims[0] && sy < terrain->dims[1])
    lighting = TerrainGetChunkLightMap(terrain, uint32_t(sx), uint32_t(sy), nullptr);
  HandleRec* material =
      ZoneClusterMaterialCreate(map, map->atlas, lighting, cluster, (entryFlags & 1) != 0);
  if (lighting) HandleClose(lighting);
  // 7.-8. The model.
  cluster->model = GrModelCreateTransformed(
      count, geosets.data(), material, xRows, yRows, zRows, uRows, vRows,
      (cluster->flags & CLUSTER_FLAG_WIND) ? kSwayTexCoordModes : 0);
  HandleClose(material);
  // Must agree with the colour set next, since ZoneClusterFade skips the model when its alpha is
  // unchanged.
  cluster->alpha = 255;
  GrModelSetSubmodelColor(cluster->model, 0, 0xFFFFFFFFu);
  // The prop rows already place the sprites in the world, so the model gets an identity transform.
  // The push and pop keep the caller's matrix.
  GrTransformPush(GR_TRANSFORM_WORLD);
  GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
  GrModelSetWorldTransform(cluster->model, 0);
  GrTransformPop(GR_TRANSFORM_WORLD, 1);
  GrModelSetLayer(cluster->model, kClusterLayer);
}

// Each row gives one world coordinate of a model point, with the position as its fourth term. The
// basis vectors lie along the rows, x and z negated. Forward (0, 1, 0) and up (0, 0, -1) have the
// cross product (-1, 0, 0) and give the identity plus the position.
void ZoneClusterWorldRows(const Prop& p, float x[4], float y[4], float z[4]) {
  const Vec3 f = p.forward, u = p.up;
  const Vec3 s = MathVec3Cross(f, u);
  const float rx[4] = {-s.x, s.y, -s.z, p.position.x};
  const float ry[4] = {-f.x, f.y, -f.z, p.position.y};
  const float rz[4] = {-u.x, u.y, -u.z, p.position.z};
  memcpy(x, rx, sizeof(rx));
  memcpy(y, ry, sizeof(ry));
  memcpy(z, rz, sizeof(rz));
}

// Alpha falls linearly over the last 768 units of the range, by horizontal distance only. Detail 1
// gives b = 20 + 3 and a range of 2208, so the fade starts at 1440; at distance 1632 the opacity
// is 0.75 and alpha 191.
void ZoneClusterFade(const CZoneMap* map, Cluster* cluster) {
  const uint32_t detail = map->detail;
  const uint32_t b = (detail < 2 ? 1920 * detail : 3840 * detail) / 96 + 3;
  const float range = 96.0f * float(b);
  const float dx = cluster->centre[0] - map->eye.x, dy = cluster->centre[1] - map->eye.y;
  const float d2 = dx * dx + dy * dy;
  uint8_t alpha = 0;
  if (d2 <= range * range) {
    const float near = range - 768.0f;
    float o = 1;
    if (d2 > near * near) {
      o = 1 - (std::sqrt(d2) - near) / 768.0f;
      if (o < 0) o = 0;
    }
    alpha = uint8_t(MathRound(o * 255.0f));
  }
  // The model is only touched when the rounded alpha changes.
  if (alpha == cluster->alpha) return;
  cluster->alpha = alpha;
  GrModelSetSubmodelColor(cluster->model, 0, uint32_t(alpha) << 24 | 0xFFFFFFu);
}

// Maps the terrain block to 0..1 of its lighting texture: u is 0 at its low x edge and 1 after
// 3072 units, while v runs the other way, 1 at the low y edge and 0 at the high one.
void ZoneClusterSetTexTransform(Cluster* cluster) {
  ASSERTMSG(cluster->flags & CLUSTER_FLAG_MULTITEXTURED, "cluster->flags & CLUSTER_FLAG_MULTITEXTURED");
  GrTransformPush(GR_TRANSFORM_TEXTURE);
  GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
  GrTransformScaleTranslate(GR_TRANSFORM_TEXTURE, Vec3{1 / kBlockUnits, -1 / kBlockUnits, 1},
                            Vec3{0, 1, 0});
  GrTransformTranslate(GR_TRANSFORM_TEXTURE,
                       Vec3{cluster->texOffset[0], cluster->texOffset[1], 0});
  GrModelSetTextureTransform(cluster->model, 0);
  // The cluster programs read the same rows as named constants.
  const GrMatrix* top = GrTransformGetTop(GR_TRANSFORM_TEXTURE);
  // The ids are looked up on the first call and kept for all later ones.
  static const uint32_t rowIds[2] = {GrMatConstGetId("grTexTrans0T0"), GrMatConstGetId("grTexTrans0T1")};
  GrModelSetSubmodelConstant(cluster->model, 0, rowIds[0], top->m[0]);
  GrModelSetSubmodelConstant(cluster->model, 0, rowIds[1], top->m[1]);
  // Popped last, because top points at the matrix whose rows were just handed over.
  GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
}

}  // namespace IZones
