// The cell map: the world cut into 2048-unit cells, each holding per link the
// bit set of agent ids whose rectangle of that link covers it.
#include "engine/agent/agentpriv.h"

// Casting to uint8_t first keeps a negative coordinate from spreading its sign over the other
// bytes: {-1, -1, 6, 6} packs to 0x0606FFFF.
uint32_t AgentCellRectPack(const AgentCellRect& rect) {
  return uint32_t(uint8_t(rect.x0)) | uint32_t(uint8_t(rect.y0)) << 8 |
         uint32_t(uint8_t(rect.x1)) << 16 | uint32_t(uint8_t(rect.y1)) << 24;
}

AgentCellRect AgentCellRectUnpack(uint32_t packed) {
  return {int8_t(uint8_t(packed)), int8_t(uint8_t(packed >> 8)), int8_t(uint8_t(packed >> 16)),
          int8_t(uint8_t(packed >> 24))};
}

namespace {
// A cell coordinate as a signed byte: saturates instead of wrapping around.
int8_t CellByte(int value) {
  return int8_t(value < -128 ? -128 : value > 127 ? 127 : value);
}
// A cell quotient kept inside the rounding's range (far beyond any cell byte).
float CellQuotient(float value) {
  value *= 1.0f / CELL_SIZE;
  return value < -1024.0f ? -1024.0f : value > 1024.0f ? 1024.0f : value;
}
}  // namespace

// The far edges are exclusive. For x 2048 and radius 48 the circle spans 2000 to 2096, giving x0 =
// 1 - 1 = 0 and x1 = 1 + 1 = 2, cells 0 and 1. A circle that just touches a border also takes the
// cell beyond it.
AgentCellRect AgentMapCircleRect(const AgentPoint& point, float radius) {
  return {CellByte(MathCeilInt(CellQuotient(point.x - radius)) - 1),
          CellByte(MathCeilInt(CellQuotient(point.y - radius)) - 1),
          CellByte(MathFloorInt(CellQuotient(point.x + radius)) + 1),
          CellByte(MathFloorInt(CellQuotient(point.y + radius)) + 1)};
}

void CAgentMap::SetDims(uint32_t packed) {
  m_dims = AgentCellRectUnpack(packed);
  ASSERT(m_dims.x1 >= m_dims.x0);
  ASSERT(m_dims.y1 >= m_dims.y0);
  size_t count = size_t(m_dims.y1 - m_dims.y0) * size_t(m_dims.x1 - m_dims.x0);
  for (auto& cells : m_cells) {
    cells.resize(count);
    cells.shrink_to_fit();
  }
}

void CAgentMap::Free() {
  // Swapping with an empty vector releases the storage, which clear() would not promise.
  for (auto& cells : m_cells) std::vector<CBitArray>().swap(cells);
}

// A rectangle wholly outside the map collapses to an empty one: with cells 0 to 6, 8 to 10 becomes
// 6 to 6. The loops over it then touch nothing.
void CAgentMap::ClampRect(AgentCellRect* rect) const {
  ASSERT(rect->x1 >= rect->x0);
  ASSERT(rect->y1 >= rect->y0);
  auto clamp = [](int8_t v, int8_t low, int8_t high) { return v < low ? low : v > high ? high : v; };
  rect->x0 = clamp(rect->x0, m_dims.x0, m_dims.x1);
  rect->x1 = clamp(rect->x1, m_dims.x0, m_dims.x1);
  rect->y0 = clamp(rect->y0, m_dims.y0, m_dims.y1);
  rect->y1 = clamp(rect->y1, m_dims.y0, m_dims.y1);
  ASSERT(rect->x1 >= rect->x0);
  ASSERT(rect->y1 >= rect->y0);
}

void CAgentMap::CheckRect(unsigned link, const AgentCellRect& rect) const {
  ASSERT(link < LINKS);
  ASSERT(rect.x1 >= rect.x0);
  ASSERT(rect.y1 >= rect.y0);
  ASSERT(rect.x0 >= m_dims.x0);
  ASSERT(rect.y0 >= m_dims.y0);
  ASSERT(rect.x1 <= m_dims.x1);
  ASSERT(rect.y1 <= m_dims.y1);
}

void CAgentMap::SetBits(unsigned link, uint32_t agent, const AgentCellRect& rect) {
  CheckRect(link, rect);
  for (int cy = rect.y0; cy < rect.y1; ++cy)
    for (int cx = rect.x0; cx < rect.x1; ++cx) m_cells[link][Index(cx, cy)].SetBit(agent);
}

void CAgentMap::ClearBits(unsigned link, uint32_t agent, const AgentCellRect& rect) {
  CheckRect(link, rect);
  for (int cy = rect.y0; cy < rect.y1; ++cy)
    for (int cx = rect.x0; cx < rect.x1; ++cx) m_cells[link][Index(cx, cy)].ClearBit(agent);
}

// storedRect is the record of which cells carry the agent's bit, so it must change together with
// the bits. The comparison comes after clamping, so a move beyond the map's edge that ends in the
// same clamped rectangle costs nothing and returns false.
bool CAgentMap::Move(unsigned link, uint32_t agent, AgentCellRect* storedRect,
                     AgentCellRect newRect) {
  ClampRect(&newRect);
  if (newRect == *storedRect) return false;
  // An empty rectangle covers no cell (the initial one may lie outside the range).
  auto covers = [](const AgentCellRect& r) { return r.x1 > r.x0 && r.y1 > r.y0; };
  // The old bits go first, so cells shared by both rectangles end up set.
  if (covers(*storedRect)) ClearBits(link, agent, *storedRect);
  if (covers(newRect)) SetBits(link, agent, newRect);
  *storedRect = newRect;
  return true;
}

// Merges the covered cells, so an agent spanning several cells appears once. It finds agents that
// share a cell, and callers still have to check distances.
CBitArray* CAgentMap::Query(CBitArray* out, unsigned link, AgentCellRect rect) const {
  ASSERT(link < LINKS);
  ClampRect(&rect);
  out->Clear();
  for (int cy = rect.y0; cy < rect.y1; ++cy)
    for (int cx = rect.x0; cx < rect.x1; ++cx) BitArrayOr(out, m_cells[link][Index(cx, cy)]);
  return out;
}

const CBitArray& CAgentMap::Cell(unsigned link, int cx, int cy) const {
  ASSERT(link < LINKS);
  ASSERT(cx >= m_dims.x0 && cx < m_dims.x1 && cy >= m_dims.y0 && cy < m_dims.y1);
  return m_cells[link][Index(cx, cy)];
}

// Unlike a cell index, a point may lie exactly on the far border, so both ends are inclusive.
void CAgentMap::CheckPoint(const AgentPoint& point) const {
  ASSERT(point.x >= m_dims.x0 * CELL_SIZE);
  ASSERT(point.x <= m_dims.x1 * CELL_SIZE);
  ASSERT(point.y >= m_dims.y0 * CELL_SIZE);
  ASSERT(point.y <= m_dims.y1 * CELL_SIZE);
}
