// Recording forms of the UI helpers' neighbours for ui_test and ui_pixel_test:
// the download layer's requests and tracker, the map's camera and snapshot,
// the composite pictures, the guild cape and the mission client's connect
// target. Linked before the real libraries, whose definitions they replace.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct HandleRec;

struct HelpFakes {
  // One line per call, in order.
  std::vector<std::string> calls;
  // The download tracker (DownloadPollProgress).
  uint32_t key = 0;
  unsigned percent = 0, phase = 0;
  uint64_t bytes = 0;
  uint32_t rate = 0;
  int32_t remaining = -1;
  // The map.
  bool mapCreated = true;
  float eye[3] = {1, 2, 3}, target[3] = {4, 5, 6};
  // The pending map connection's target (24 bytes; first byte 0: not known).
  uint8_t connectTarget[24] = {};
  // The own guild's cape (GuildCliGetGuildCape(0)); null: none.
  const uint32_t* guildCape = nullptr;
  // The file the composite picture fakes name as the one their picture waits
  // for (0: none, the picture is final).
  uint32_t iconWaitFile = 0;
  // Pictures made and released by the composite fakes' counting textures.
  int texturesMade = 0, texturesReleased = 0;
  // The composite fakes paint real textures (a device exists) instead of
  // counting handles.
  bool realTextures = false;
};
extern HelpFakes g_help;

void HelpFakesReset();
// A handle of a counting object (no texture): closing its last handle counts
// one release in g_help.
HandleRec* HelpCountingTexture();
