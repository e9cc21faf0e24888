// The input-method windows an edit control shows next to its caret while the
// player composes text:
//
// - the candidate window (CtlImeCandProc): one page of numbered candidates as
//   selectable texts, page buttons (horizontal row) or a scroll bar (vertical
//   list), and a page text; a pick, a page button or the scroll bar tells the
//   input method through the device's input-method commands or the platform's
//   page keys;
// - the reading window (CtlImeReadingProc, on CtlDefProc): up to 20 reading
//   strings drawn across or down.
//
// Both are fed with message 70 and the input-method records of the frame
// system (FrameMsgImeCandidates, FrameMsgImeReading). The records come from the
// platform and from replayed record files, so they are taken with bounds: at
// most ten candidates a page, strings only within the record's byte count.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// Input-method commands of the device (GrDeviceImeCommand).
enum : uint32_t {
  CTL_IME_CMD_OFF = 0,              // switch the input method off for the game window
  CTL_IME_CMD_ON = 1,               // switch it on
  CTL_IME_CMD_CLOSE_CANDIDATES = 2, // close the candidate list
  CTL_IME_CMD_SELECT = 3,           // value: the candidate's index in the whole list
  CTL_IME_CMD_SHOW_PAGE = 4,        // value: the index the page begins at
  CTL_IME_CMD_CANCEL = 5,           // cancel the composition
  CTL_IME_CMD_COMPLETE = 6,         // complete the composition
};
// Sends an input-method command to the current device. Input, focus and
// control messages only: never from a paint, draw-element or render handler.
void CtlImeCommand(uint32_t command, uint32_t value = 0);

// The platform's input-method text store, as the edit reaches it: its whole
// text (with the terminator), its selection (cursor, cursor, selection end)
// and its caret rectangle (window pixels, y down).
struct CtlImeStore {
  void (*setText)(const wchar* text, unsigned count);
  void (*setSelection)(unsigned cursor, unsigned start, unsigned end);
  void (*setRect)(int32_t left, int32_t top, int32_t right, int32_t bottom);
};
// The forwarders of base/os/osinput.h, unless a test put its own in place.
const CtlImeStore& CtlImeGetStore();
void CtlImeSetStoreForTest(const CtlImeStore* store);  // null: the forwarders again

// Messages of both windows.
enum : uint32_t {
  CTL_IME_MSG_UPDATE = 70,          // candidate: const FrameMsgImeCandidates*; reading: const FrameMsgImeReading*
  CTL_IME_CAND_MSG_METRICS = 71,    // candidate, to itself: CtlImeCandMetrics* reply, preset
  CTL_IME_READING_MSG_DRAW_TEXT = 71,  // reading, to itself: FrameTextRecord*
};

// Child codes of the candidate window.
enum : int32_t {
  CTL_IME_CAND_CHILD_NEXT = 0,
  CTL_IME_CAND_CHILD_PREV = 1,
  CTL_IME_CAND_CHILD_CANDIDATE_FIRST = 2,
  CTL_IME_CAND_CHILD_CANDIDATE_TERM = 12,
  CTL_IME_CAND_CHILD_SCROLL = 13,
  CTL_IME_CAND_CHILD_PAGE_TEXT = 14,
};
constexpr uint32_t CTL_IME_CAND_MAX_PAGE = 10;
constexpr uint32_t CTL_IME_READING_MAX_STRINGS = 20;

// The words of the candidate record (FrameMsgImeCandidates::words).
enum : uint32_t {
  CTL_IME_CAND_WORD_VERTICAL = 0,
  CTL_IME_CAND_WORD_COUNT = 1,
  CTL_IME_CAND_WORD_FIRST_NUMBER = 2,
  CTL_IME_CAND_WORD_SELECTION = 3,  // -1: none
  CTL_IME_CAND_WORD_PAGE_START = 4,
  CTL_IME_CAND_WORD_PAGE_SIZE = 5,
  CTL_IME_CAND_WORD_CUR_PAGE_SIZE = 6,
  CTL_IME_CAND_WORD_STRING_BYTES = 7,
};
// The words of the reading record (FrameMsgImeReading::words).
enum : uint32_t {
  CTL_IME_READING_WORD_HORIZONTAL = 0,
  CTL_IME_READING_WORD_COUNT = 1,
  CTL_IME_READING_WORD_SELECTED = 2,
  CTL_IME_READING_WORD_BYTES = 3,
};

// Message 71's reply of the candidate window, preset with the defaults below
// so that a skin may change any of it.
struct CtlImeCandMetrics {
  FrameProc nextProc;
  FrameProc prevProc;
  FrameProc itemProc;
  FrameProc scrollProc;
  FrameProc pageTextProc;
  float prevGap;          // 2
  float scrollGap;        // 0
  float pageTextGap;      // 6
  float horzNumberWidth;  // 16
  float vertMinWidth;     // 60
  float vertNumberWidth;  // 24
};

// The draw elements of the reading window.
enum : uint32_t {
  CTL_IME_READING_DRAW_BACKGROUND = 0,  // 0x80000000
  CTL_IME_READING_DRAW_SELECTED = 1,    // 0xC8C83232, layer 4
};
constexpr uint32_t CTL_IME_CAND_BACKGROUND = 0x80000000;
constexpr uint32_t CTL_IME_READING_BACKGROUND = 0x80000000;
constexpr uint32_t CTL_IME_READING_SELECTED = 0xC8C83232;

uintptr_t CtlImeCandProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t CtlImeReadingProc(const FrameMsgHeader* hdr, void* param, void* reply);
// The candidate window's default children: page buttons on CtlBtnProc with the
// captions ">" and "<", and items on CtlTextSelectableProc whose number is laid
// out with layout flag 1.
uintptr_t CtlImeCandNextPageProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t CtlImeCandPrevPageProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t CtlImeCandItemProc(const FrameMsgHeader* hdr, void* param, void* reply);
