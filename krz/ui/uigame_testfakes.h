// Recording forms of the "Game" frame's neighbours for ui_gameframe_test: the
// mission client, the connection API, the map, sound, agent views,
// composites, friends, parties, guilds, the languages and the screens the
// frame creates. Linked before the real libraries, whose definitions they
// replace. Every call is one line of g_game.calls, in order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/frame/frame.h"
#include "krz/ui/uiapi.h"

struct GameFakes {
  std::vector<std::string> calls;

  // The mission client.
  bool connected = false, observer = false, pvpMode = false, connecting = false;
  bool reconnectRecord = false, reconnectOk = true;
  uint32_t ownMapId = 877, mapId = 877, mapKind = 0, mapType = 0, summaryValue = 0;
  uint32_t districtLanguage = 0;
  uint8_t characterGuid[16] = {};
  std::u16string characterName, accountName;
  // The connection API.
  int32_t accountTerritory = 0, territory = 0;
  bool loggedIn = true;
  std::vector<uint8_t> authData;
  std::vector<uint8_t> sentSummary;  // GcApiCreateCharacter's bytes
  // The map.
  bool mapCreated = false, mapLoads = true;
  // The languages.
  int32_t language = 0;
  uint32_t languageReason = 0;  // non-zero: not available for that reason
  int32_t installTerritory = 0;
  // The composite summary: none when empty.
  std::vector<uint32_t> composite;
  uint32_t controlledAgent = 0;
  bool agentValid = false;
  uint32_t secondary = 0;
  bool pvpCharacter = false;
  // The character client's summary words: the chapter the Game frame gave it
  // (unknown until it gives one) and the controlled agent's level (0: the
  // client does not know it).
  bool chapterKnown = false;
  uint32_t chapter = 0, level = 0;
  // Guilds.
  uint32_t guildState = 0, flaggedGuild = 0;
  bool guildInfoFlag = false;
  // Flags given on the command line.
  bool resetMap = false;
  // The preferred district.
  int32_t preferredTerritory = 0, preferredLanguage = 0;
  // The error dialogs: kind and the first eight words of their record; the
  // coded texts of UiErrorDlgCreate.
  std::vector<std::vector<uint32_t>> errorBoxes;
  std::vector<std::u16string> errorTexts;
  // The character summary: Unpack succeeds when the first byte is 0xAA and
  // then holds this map, guild hall, chapter and level; Set answers
  // setChanged and records its arguments; Pack writes packBytes bytes.
  uint32_t summaryMap = 0, summaryChapter = 1, summaryLevel = 0;
  uint8_t summaryHall[16] = {};
  bool setChanged = true;
  unsigned packBytes = 10;
  std::string setArgs;
  // The account's characters for GcApiGetCharacter: {status, name}.
  std::vector<std::pair<uint32_t, std::u16string>> characters;
  // The children's state replies (message 78 of the pregame).
  uint32_t pregameState = UI_STATE_PREGAME_CHAR_SELECT;
  // Message 71 of the pregame moves its state to this one (0: no change).
  uint32_t pregameStateAfterPrepare = 0;
};
extern GameFakes g_game;
void GameFakesReset();
// The login record UiGetLoginRecord answers (reset with the fakes).
UiLoginRecord* GameFakesLoginRecord();

// The recording screen: every child of "Game" that is not the frame's own
// dialog is made with this procedure's class (by code: "child<code>"), so
// the calls read "child5 create 0x..." and "child5 msg 83 1".
std::string GameFakesChildName(FrameId frame);
uintptr_t GameFakesRecordingProc(const FrameMsgHeader* hdr, void* param, void* reply);
