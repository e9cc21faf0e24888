// The score slots of the mission client (private to it): what the score box
// shows, one slot per number the server sets, with texts, colours and an
// optional timer on the millisecond clock. Filled by messages 0x1a4-0x1a7,
// read by MissionCliGetScoreTimer, emptied by the mission client's reset.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "krz/mission/missionclinotice.h"

// Slot flags: the message's byte plus the client's running bit.
enum : uint32_t {
  SCORE_FLAG_TIMED = 0x2,
  SCORE_FLAG_TOOLTIP = 0x4,
  SCORE_FLAG_RUNNING = 0x8,
};

struct MissionScoreSlot {
  uint32_t flags;
  uint32_t limit;  // ms
  uint32_t time;   // running: the ms clock at the start; stopped: the elapsed ms
  uint32_t color, color2;
  uint32_t byte1, byte2;
  std::u16string text, text2;
};

// Slots by number (the message's byte), growing as needed; null: none.
using MissionScoreTable = std::vector<std::unique_ptr<MissionScoreSlot>>;

// The message bodies: null when taken, else the reason of the refusal.
const char* MissionScoreSet(MissionScoreTable* table, uint32_t slot, uint32_t flags,
                            uint32_t limit, const wchar* text, uint32_t color,
                            const wchar* text2, uint32_t color2, uint32_t byte1,
                            uint32_t byte2);                                    // 0x1a4
const char* MissionScoreRemove(MissionScoreTable* table, uint32_t slot);       // 0x1a5
const char* MissionScoreStart(MissionScoreTable* table, uint32_t slot);        // 0x1a6
const char* MissionScoreStop(MissionScoreTable* table, uint32_t slot, uint32_t elapsed);  // 0x1a7
// The timer of a timed slot (0 for an absent or untimed one).
uint32_t MissionScoreTimer(const MissionScoreTable* table, uint32_t slot);
