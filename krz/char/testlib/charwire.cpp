/*
 * Runs the game connection in memory for tests, without a socket. What the client writes is
 * gathered by a callback and deciphered when taken; what a test delivers is enciphered and passed
 * to the receive call. One cipher state serves each direction, both started from the connection's
 * key, so bytes must pass through them in order. A second helper stands in as the current path
 * data, answers two queries from preset lists and logs them as text.
 */
#include "krz/char/testlib/charwire.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "krz/net/cli/gcgamecmd.h"

namespace {

constexpr uint8_t kKey[20] = {0x6B, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};

std::string Point(const MapPoint& p) {
  char text[64];
  snprintf(text, sizeof(text), "(%g %g %u)", p.x, p.y, p.plane);
  return text;
}

unsigned Answer(const std::vector<MapPoint>& list, unsigned maxCount, MapPoint* points) {
  // The smaller of both counts wins: 5 points with a maximum of 3 copy 3, and an empty list writes
  // nothing and returns 0.
  unsigned count = unsigned(list.size()) < maxCount ? unsigned(list.size()) : maxCount;
  for (unsigned n = 0; n < count; ++n) points[n] = list[n];
  return count;
}

}  // namespace

CharWire::CharWire() {
  // The traffic counters of an interactive context read its clock.
  auto* clock = static_cast<TimeContextClock*>(PropGet(PROP_SLOT_TIME));
  if (clock && !clock->realTime) TimeSetRealTime(TIME_EPOCH_FILETIME, 0);
  // Without key agreement the connection secret is zero and the key record's
  // payload is the key itself.
  m_conn = MsgConnCreate(nullptr, 0, [](uintptr_t, uint32_t) -> uint32_t { return 1; }, 0, nullptr,
                         20, kKey);
  // Type and total length come first, then the key: 2 + 20 = 22 bytes.
  uint8_t record[22] = {MSGCONN_RECORD_KEY, 22};
  memcpy(record + 2, kKey, 20);
  MsgConnReceive(m_conn, record, 22, 0);
  MsgCipherInit(&m_fromClient, 20, kKey);
  MsgCipherInit(&m_toClient, 20, kKey);
  // Set after the key record, so m_written starts with what is sent from here on.
  MsgConnSetWriteProc(m_conn, &CharWire::Write, this);
  GcGameCmdSetConnectionForTest(m_conn);
}

CharWire::~CharWire() {
  GcGameCmdSetConnectionForTest(nullptr);
  MsgConnDestroy(m_conn, 0, 0);
}

void CharWire::Write(void* context, const void* data, uint32_t bytes) {
  auto* self = static_cast<CharWire*>(context);
  const auto* p = static_cast<const uint8_t*>(data);
  self->m_written.insert(self->m_written.end(), p, p + bytes);
}

std::vector<uint8_t> CharWire::Take() {
  // Flushing first sends pending messages through Write, so the swap catches them and leaves
  // m_written empty for the next call.
  MsgConnFlush(m_conn);
  std::vector<uint8_t> bytes;
  bytes.swap(m_written);
  MsgCipherProcess(&m_fromClient, uint32_t(bytes.size()), bytes.data(), bytes.data());
  return bytes;
}

uint32_t CharWire::Deliver(const std::vector<uint8_t>& plain) {
  // A copy, because the cipher works in place and the argument stays plain.
  std::vector<uint8_t> bytes = plain;
  MsgCipherProcess(&m_toClient, uint32_t(bytes.size()), bytes.data(), bytes.data());
  return MsgConnReceive(m_conn, bytes.data(), uint32_t(bytes.size()), 0);
}

CharPathScript::CharPathScript() { MapPathSetCurrent(this); }
CharPathScript::~CharPathScript() { MapPathSetCurrent(nullptr); }

float CharPathScript::QueryObstacle(const MapPoint&, const Vec2&, float, const MapSearchRect&,
                                    MapPoint* centre, float* radius) {
  *centre = {INFINITY, INFINITY, 0, 0};
  *radius = 0;
  return INFINITY;
}

unsigned CharPathScript::FindPoints(const MapPoint& from, const MapPoint& to, float maxLength,
                                    unsigned maxCount, MapPoint* points) {
  char text[32];
  snprintf(text, sizeof(text), " %g %u", maxLength, maxCount);
  calls.push_back("FindPoints " + Point(from) + " " + Point(to) + text);
  return Answer(find, maxCount, points);
}

unsigned CharPathScript::WalkDir(const MapPoint& from, const Vec2& unit, float length, uint32_t flags,
                                 unsigned maxCount, MapPoint* points) {
  char text[64];
  snprintf(text, sizeof(text), " (%g %g) %g %u %u", unit.x, unit.y, length, flags, maxCount);
  calls.push_back("WalkDir " + Point(from) + text);
  return Answer(walk, maxCount, points);
}
