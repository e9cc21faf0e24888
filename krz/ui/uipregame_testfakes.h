// Recording forms of the pregame's neighbours for ui_pregame_test: sound,
// post-processing, composites, downloads, the chat log, the authentication
// connection, the character client's appearance slots, the character model
// and the login, character-select, choice-pane and download-indicator frames.
// Linked before the real libraries, whose definitions they replace.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/rtl/types.h"

class UiChModel;

struct PregameFakes {
  // One line per call, in order.
  std::vector<std::string> calls;
  // Composites: item ids, classes, (id, profession) pairs of class 17.
  std::set<uint32_t> items;
  std::map<uint32_t, uint32_t> classes;
  std::set<std::pair<uint32_t, unsigned>> itemFor;
  // Content files present in the archive.
  std::set<uint32_t> present;
  // Every model's measures and marker action point.
  float measurePair[2] = {0, 0};
  float measureTotal = 0;
  std::vector<float> markerPositions, markerDirections;
  // The character-select frame's answer to message 70.
  uint32_t selectReply = uint32_t(-1);
  // The UI state answered to 0x10000170 (10: no answer).
  uint32_t uiState = 10;
  // The password the login frame received.
  std::u16string password;
  bool passwordReceived = false;
  // Models alive and their names ("m1", ...).
  int liveModels = 0;
  int modelsMade = 0;
  std::map<const UiChModel*, std::string> modelNames;

  void Reset();
  // The calls since the last Take whose text starts with one of the prefixes
  // (all when none are given); empties the log.
  std::vector<std::string> Take(std::initializer_list<const char*> prefixes = {});
};
extern PregameFakes g_fakes;

// The composite's manifest file of an item composite (one per item).
constexpr uint32_t FakeManifestFile(uint32_t compositeId) { return compositeId + 50000; }
// The fake appearance layout: slot s is the 4 bits at 4 * s.
constexpr uint32_t FakeAppearance(uint32_t profession, uint32_t slot4) {
  return (profession << 12) | (slot4 << 16);
}
