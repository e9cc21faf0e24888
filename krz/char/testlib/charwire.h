// Test helpers of the character client's requests and movement (tests only): a
// keyed channel-0 connection without a socket installed as the game connection,
// whose written bytes come back deciphered with the server's mirror cipher, and
// a scripted path data whose queries answer given point lists.
#pragma once

#include <string>
#include <vector>

#include "engine/map/mappath.h"
#include "net/msg/msgconn.h"

class CharWire {
 public:
  // Creates the connection and makes it the game connection.
  CharWire();
  // Takes it away again and destroys it.
  ~CharWire();
  CharWire(const CharWire&) = delete;
  CharWire& operator=(const CharWire&) = delete;
  // Flushes and returns the plain bytes written since the last call.
  std::vector<uint8_t> Take();
  // Delivers plain server bytes to the connection (enciphered with the server's
  // state first); returns MsgConnReceive's result.
  uint32_t Deliver(const std::vector<uint8_t>& plain);

 private:
  static void Write(void* context, const void* data, uint32_t bytes);
  MsgConn* m_conn = nullptr;
  MsgCipher m_fromClient = {};
  MsgCipher m_toClient = {};
  std::vector<uint8_t> m_written;
};

// Installed as the current path data while it lives. WalkDir answers `walk` and
// FindPoints answers `find` (each cut to the caller's maximum); every call is
// recorded as a line.
class CharPathScript : public IMapPathData {
 public:
  CharPathScript();
  ~CharPathScript() override;
  std::vector<MapPoint> walk;
  std::vector<MapPoint> find;
  std::vector<std::string> calls;

  float QueryObstacle(const MapPoint&, const Vec2&, float, const MapSearchRect&, MapPoint*,
                      float*) override;
  bool IsPointValid(const MapPoint&) override { return true; }
  unsigned FindPoints(const MapPoint& from, const MapPoint& to, float maxLength, unsigned maxCount,
                      MapPoint* points) override;
  unsigned WalkDir(const MapPoint& from, const Vec2& unit, float length, uint32_t flags,
                   unsigned maxCount, MapPoint* points) override;
};
