/*
 * Serializes a list of shore chains into the bytes of a shore chunk, each record carrying its own
 * points, and closes the payload with an end tag.
 */
#include "engine/map/testlib/shorebuilder.h"

#include "engine/map/services/mschunk.h"
#include "engine/map/shore/shrapi.h"

MapTestShoreChain MapTestShoreLine(float x0, float y0, float x1, float y1) {
  MapTestShoreChain c;
  c.points = {{x0, y0}, {x1, y1}};
  return c;
}

MapBytes MapTestShorePayload(const std::vector<MapTestShoreChain>& chains, uint32_t count) {
  MapTestWriter w;
  w.U32(SHORE_SIGNATURE).U32(SHORE_VERSION);
  w.U32(count == 0xFFFFFFFF ? uint32_t(chains.size()) : count);
  for (const MapTestShoreChain& c : chains) {
    w.U32(c.flags).F32(c.height).F32(c.opacity).F32(c.frequency);
    // A two-point chain with pointCount 5 writes 5 but still two points, so the count can disagree
    // with the data.
    w.U32(c.pointCount == 0xFFFFFFFF ? uint32_t(c.points.size()) : c.pointCount);
    for (const Vec2& p : c.points) w.F32(p.x).F32(p.y);
    w.U32(c.name);
  }
  MapBytes bytes = w.Get();
  TArray<uint8_t> end;
  MsChunkWriteTag(MAP_STAGE_BLOAT, 255, 0, nullptr, &end);
  bytes.insert(bytes.end(), end.Data(), end.Data() + end.Count());
  return bytes;
}
