// Fuzz target: the zone population and drawing over fuzzed polygons. Input: a
// mode byte (bit 0: the payload is Stripped and is converted first; bit 1: the
// map's corner lies on the 384-unit grid, else on a 100-unit one; bits 2-3:
// the recording device's capabilities, none, the embedded cluster materials'
// or the program materials'; bit 4: the terrain's chunks have light maps),
// two signed corner bytes, then the zones payload. The map is 2 x 2 chunks
// with a flat default terrain; its dependency names are 64 model names that
// do not exist. The target loads the payload (the ground-cover atlas is built
// from the fuzzed texture names, every sprite a placeholder), walks the whole
// map for placements at minimum level 1, then updates the rings once around
// the map's centre with every visibility bit set, which builds the clusters
// and gathers the visible lists, and draws both passes twice: that runs the
// coverage, the BSP queries, the spacing and terrain tests, the prop pools,
// the cluster builds and materials and the fades over whatever the payload
// holds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/rtl/handle.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/testlib/grrecorder.h"
#include "engine/map/mapparts.h"
#include "engine/map/mapvis.h"
#include "engine/map/terrain/terrain.h"
#include "engine/map/zones/znapi.h"

namespace {
const std::u16string& Names() {
  static const std::u16string names = [] {
    std::u16string block;
    for (int i = 0; i < 64; ++i) {
      for (char c : "/nonexistent/zone" + std::to_string(i) + ".mdl") block.push_back(char16_t(c));
      block.push_back(0);
    }
    block.push_back(0);
    return block;
  }();
  return names;
}

// A recording device for the whole run; the capabilities change per input.
struct RecordingDevice {
  CGrRecorder recorder;
  HGrDevice device = nullptr;
  HandleRec* lightMap = nullptr;
  RecordingDevice() {
    device = GrDeviceCreate(GR_INTERFACE_DIRECT3D9, 0, nullptr);
    GrDeviceValidate(device);
    GrDeviceSetCurrent(device);
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    lightMap = GrTextureCreateBlank(GR_FORMAT_ARGB8888, ImgDims{4, 4}, 0, 0);
  }
};
RecordingDevice* Recording() {
  static RecordingDevice* recording = new RecordingDevice;  // lives for the run
  return recording;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint8_t mode = data[0];
  RecordingDevice* recording = Recording();
  const uint32_t caps[4] = {0, 0x808000, 0x808200, 0x8000};
  GrDeviceSetModeMetric(recording->device, GR_MODE_WINDOWED, GR_METRIC_CAPS, caps[(mode >> 2) & 3]);
  const float unit = (mode & 2) ? 384.0f : 100.0f;
  const float x0 = float(int8_t(data[1])) * unit, y0 = float(int8_t(data[2])) * unit;
  const float rect[4] = {x0, y0, x0 + 6144, y0 + 6144};
  const uint8_t* payload = data + 3;
  unsigned bytes = unsigned(size - 3);
  TArray<uint8_t> bloated;
  if (mode & 1) {
    if (!ZonesBloat(rect, 0, bytes, payload, Names().data(), nullptr, &bloated)) return 0;
    payload = bloated.Data();
    bytes = bloated.Count();
  }
  Zones* zones = ZonesLoad(rect, 0, bytes, payload, Names().data());
  if (!zones) return 0;
  ITerrain::CTerrain* terrain = TerrainCreate(rect, 0);
  if (mode & 16)
    for (uint32_t y = 0; y < 2; ++y)
      for (uint32_t x = 0; x < 2; ++x)
        ITerrain::ChunkSetLightMap(ITerrain::ChunkMgrAcquire(&terrain->chunkMgr, x, y),
                                   recording->lightMap);
  ZonesSetTerrain(zones, terrain);
  TArray<IZones::Placement> placements;
  ZonesGetPlacements(zones, 1, true, &placements);
  for (const IZones::Placement& p : placements)
    if (!(p.position.x >= rect[0] && p.position.x < rect[2])) __builtin_trap();
  MapVisSetAllVisible();
  ZonesUpdate(zones, Vec3{x0 + 3072, y0 + 3072, 0}, Vec3{x0 + 3100, y0 + 3000, 0});
  TArray<HandleRec*> models;
  for (uint32_t frame = 1; frame <= 2; ++frame) {
    ZonesRender(zones, 0, 0.25f, 1.5f, frame, &models);
    ZonesRender(zones, 1, 0.25f, 1.5f, frame, &models);
    models.Clear();
  }
  // A second place: the rings scroll, clusters are released and built again.
  ZonesUpdate(zones, Vec3{x0 + 1000, y0 + 5000, -50}, Vec3{x0 + 1100, y0 + 5000, 0});
  ZonesRender(zones, 0, 0.25f, 1.5f, 3, &models);
  ZonesDestroy(zones);
  TerrainDestroy(terrain);
  return 0;
}
