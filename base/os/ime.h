// Input-method support: connects the input-method system (platform/ime) to the
// input queue and turns its state into engine input records that carry byte
// blocks (types 4, 5, 6, 8, 9, 10, 11 and 12). Two mechanisms: the classic
// input-method system, and the text-services framework (base/os/tsf.h) when a
// provider is installed; a language change switches between them.
//
// Blocks (OsMsg::data, freed by the consumer with MemFree) hold 32-bit
// little-endian words at fixed offsets:
// - composition (type 12): {start, end, cursor, composing, korean, clauseCount,
//   textBytes, clauseBytes}, the text (2 bytes a character), the clauses
//   ({start, end, attribute}, 12 bytes each);
// - candidates (types 4, 5): 5152 bytes, zero-filled: {listStyle, count,
//   listFlag, selection (-1: none), page start, page size, strings copied,
//   string bytes}, the page's strings from byte 32, each zero-terminated;
// - reading (type 9): {horizontal, count, error index (-1: none), count * 4},
//   then each reading character followed by a 0 character.
//
// Everything runs on the device window's thread.
#pragma once
#include "base/os/osinput.h"

// Language states.
enum : uint32_t {
  IME_LANG_NONE = 0,
  IME_LANG_KOREAN = 1,
  IME_LANG_CHT = 2,
  IME_LANG_CHS = 3,
  IME_LANG_JAPANESE = 4,
};
constexpr uint32_t IME_CANDIDATE_BLOCK_BYTES = 5152;
constexpr uint32_t IME_MAX_CLAUSES = 256;

// Start-up: the text-services framework when a provider starts (and the layout
// is no classic input method), else the classic system.
void ImeInit();
// The device window goes: its earlier context back, the framework stopped.
void ImeShutdown(HWindow window);
// The device window exists: input methods disabled for it until ImeEnable.
void ImeAttachWindow(HWindow window);
void ImeEnable(HWindow window);
void ImeDisable(HWindow window);
// The focused control's whole text, its caret and selection, its text
// rectangle (client coordinates).
void ImeSetText(const wchar* text, unsigned count);
void ImeSetTextRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
void ImeSetSelection(unsigned cursor, unsigned start, unsigned end);
void ImeCandidateSelect(uint32_t list, uint32_t index);
void ImeCandidateSelectAndPage(uint32_t list, uint32_t index);
void ImeCandidateClose();
void ImeCompositionCancel();
void ImeCompositionComplete();
void ImeCandidatePageDown();
void ImeCandidatePageUp();
// Copies text without its characters of code 32 or below (at most 255 looked
// at) and terminates it; characters written with the terminator. out holds
// outChars characters (at least 1).
unsigned ImeCopyCandidate(wchar* out, unsigned outChars, const wchar* text);
// Framework mode: the program's own candidate and reading windows suppressed.
void ImeSetUiHidden(bool hidden);

// Offered every window message before it is queued (it may attach a block to
// the record or queue private records ahead of it); true: consumed.
bool ImeFilter(OsQueuedInput* record);
// The input-method messages, and the private messages 0x8002, 0x8004..0x800A;
// false: nothing for the engine. A block handed on leaves the record.
bool ImeTranslate(OsQueuedInput* record, OsMsg* osMsg);
bool ImeTranslatePrivate(OsQueuedInput* record, OsMsg* osMsg);
// The message loop's take step (eaten: the hot-key check or the keystroke
// manager swallowed it) and its peek without removing.
bool ImeGetMessage(WinMsg* msg, bool* eaten);
bool ImePeekMessage(WinMsg* msg);
void ImeOnSetFocus(HWindow window);
void ImeOnKillFocus(HWindow window);

// --- for tests
struct ImeTestState {
  bool tsfMode;
  bool enabled;
  bool candidateOpen;
  uint32_t lang;
  uint32_t listStyle;
  uint32_t listFlag;
  uint32_t imeId;
};
ImeTestState ImeGetTestState();
// The identifier of the current layout's input method (0: none).
uint32_t ImeGetId();
