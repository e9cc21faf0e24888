// The text service: coded strings and the per-context text state.
//
// Text reaches the player as coded strings: 0-terminated arrays of 16-bit words
// that name a string id of the language string files and carry typed
// parameters (numbers, literal text, nested coded strings). The building
// operations assert that their own results are valid; TextValidateCoded checks
// outside data without asserting.
//
// Every operation works on the text context of the calling thread's event
// context (context slot 6) and runs on that thread only. The coded strings that
// the operations without "Into" return live in the context's scratch buffers
// until the next TextRecycleBuffers (once per rendered frame): keep a copy to
// hold one longer.
#pragma once

#include <type_traits>

#include "base/rtl/array.h"
#include "base/rtl/list.h"
#include "base/rtl/types.h"

// Words of a coded string.
enum : wchar {
  TERM_FINAL = 0,         // ends the whole coded string
  TERM_INTERMEDIATE = 1,  // ends a literal run, a literal parameter or a nested string
  CONCAT_CODED = 2,       // a string reference follows
  CONCAT_LITERAL = 3,     // a literal run follows
  STRING_CHAR_FIRST = 10,  // characters are at least this
};
constexpr wchar WORD_VALUE_BASE = 0x100;  // a digit word's low 15 bits are at least this
constexpr wchar WORD_BIT_MORE = 0x8000;   // more digits follow
constexpr uint32_t WORD_DIGIT_RADIX = 0x7F00;

// Parameter kinds: 1..6 numbers for template slots 1..6; 7..9 literal text for
// slots 7..9; 10..12 nested coded strings for slots 7..9; 13..15 numbers with
// no slot (replaced through TextSubstituteParams before decoding).
enum : uint32_t {
  TEXT_PARAM_NUMBER_1 = 1,
  TEXT_PARAM_LITERAL_1 = 7,
  TEXT_PARAM_SEGMENT_1 = 10,
  TEXT_PARAM_HIDDEN_1 = 13,
  TEXT_PARAM_LAST = 15,
};
inline bool IsParam(wchar word) { return word > WORD_VALUE_BASE && word <= WORD_VALUE_BASE + 15; }
inline bool IsParamSegment(wchar word) {
  return word >= WORD_VALUE_BASE + TEXT_PARAM_SEGMENT_1 && word < WORD_VALUE_BASE + TEXT_PARAM_HIDDEN_1;
}
inline bool IsParamLiteral(wchar word) {
  return word >= WORD_VALUE_BASE + TEXT_PARAM_LITERAL_1 && word < WORD_VALUE_BASE + TEXT_PARAM_SEGMENT_1;
}
inline bool IsParamNumeric(wchar word) {
  return IsParam(word) && !IsParamSegment(word) && !IsParamLiteral(word);
}

// Nested coded strings (segment parameters) deeper than this are invalid.
constexpr unsigned TEXT_MAX_NESTING = 32;

constexpr unsigned LANGUAGES = 18;

// A growable word array for coded strings (growth step 128 words).
struct TextBuffer {
  TArray<wchar> words{128};
  TLink<TextBuffer> link;

  unsigned Count() const { return words.Count(); }
  wchar* Ptr() { return words.Data(); }
  wchar* Term() { return words.Data() + words.Count(); }  // one past the last word
  wchar* Top() { return words.Last(); }                   // the last word
};

// --- building coded strings
//
// Parameter lists are (kind, value, kind, value, ..., 0): a number for numeric
// kinds, a 0-terminated `const wchar*` for literal kinds, a coded string for
// segment kinds. Every argument is widened into a pointer-sized slot.

namespace text_detail {
template <class T>
uintptr_t Slot(T value) {
  if constexpr (std::is_pointer_v<T>)
    return reinterpret_cast<uintptr_t>(value);
  else if constexpr (std::is_null_pointer_v<T>)
    return 0;
  else if constexpr (std::is_enum_v<T>)
    return uintptr_t(std::make_unsigned_t<std::underlying_type_t<T>>(value));
  else
    return uintptr_t(std::make_unsigned_t<T>(value));
}
}  // namespace text_detail

// The cores over widened parameter slots (count includes the final kind 0).
const wchar* TextEncodeParamsV(uint32_t stringId, unsigned count, const uintptr_t* slots);
const wchar* TextEncodeIntoParamsV(TextBuffer* buffer, uint32_t stringId, unsigned count,
                                   const uintptr_t* slots);
const wchar* TextAppendIntoParamsV(TextBuffer* buffer, uint32_t stringId, unsigned count,
                                   const uintptr_t* slots);
const wchar* TextAppendParamsV(const wchar* existing, uint32_t stringId, unsigned count,
                               const uintptr_t* slots);
const wchar* TextReencodeParamsV(const wchar* coded, unsigned count, const uintptr_t* slots);

// Scratch: the id, TERM_FINAL.
const wchar* TextEncode(uint32_t stringId);
template <class... Args>
const wchar* TextEncodeParams(uint32_t stringId, Args... args) {
  const uintptr_t slots[] = {text_detail::Slot(args)...};
  return TextEncodeParamsV(stringId, sizeof...(Args), slots);
}
// Empties the caller's buffer, then encodes into it; returns its data.
const wchar* TextEncodeInto(TextBuffer* buffer, uint32_t stringId);
template <class... Args>
const wchar* TextEncodeIntoParams(TextBuffer* buffer, uint32_t stringId, Args... args) {
  const uintptr_t slots[] = {text_detail::Slot(args)...};
  return TextEncodeIntoParamsV(buffer, stringId, sizeof...(Args), slots);
}
// Appends to an empty or valid buffer (joined with CONCAT_CODED when not empty).
const wchar* TextAppendInto(TextBuffer* buffer, uint32_t stringId);
template <class... Args>
const wchar* TextAppendIntoParams(TextBuffer* buffer, uint32_t stringId, Args... args) {
  const uintptr_t slots[] = {text_detail::Slot(args)...};
  return TextAppendIntoParamsV(buffer, stringId, sizeof...(Args), slots);
}
const wchar* TextAppendCodedInto(TextBuffer* buffer, const wchar* coded);
// Scratch copies of an empty or valid coded string with more appended.
const wchar* TextConcatCoded(const wchar* existing, const wchar* coded);
const wchar* TextAppend(const wchar* existing, uint32_t stringId);
template <class... Args>
const wchar* TextAppendParams(const wchar* existing, uint32_t stringId, Args... args) {
  const uintptr_t slots[] = {text_detail::Slot(args)...};
  return TextAppendParamsV(existing, stringId, sizeof...(Args), slots);
}
// Scratch: the string id and key of the coded string's first reference, then
// new parameters (the old ones are dropped).
template <class... Args>
const wchar* TextReencodeParams(const wchar* coded, Args... args) {
  const uintptr_t slots[] = {text_detail::Slot(args)...};
  return TextReencodeParamsV(coded, sizeof...(Args), slots);
}

// Replaces the numeric parameters of kinds first..last (at most three kinds):
// by a segment parameter holding what callback returns, or by an empty literal
// when it returns null. Outside data is welcome: an invalid input or result
// gives the coded string of id 0 (an invalid input is logged).
using TextSubstituteFunc = const wchar* (*)(uint32_t value);
const wchar* TextSubstituteParams(const wchar* coded, uint32_t firstKind, uint32_t lastKind,
                                  TextSubstituteFunc callback);

// True for a 0-terminated coded string that begins with a string id and is
// valid; never asserts.
bool TextValidateCoded(const wchar* coded);

// The grammar check: the word just past the terminator that ends the top-level
// sequence, or null (checking mode only; asserting mode reports the fault).
// end is one past the TERM_FINAL.
class CParser {
 public:
  static const wchar* Validate(const wchar* data, const wchar* end, bool asserting);
};

// Registers the secure string ids (bit i of bits[i / 32]): encoding one logs and
// encodes id 0 instead. A later call must give the same count. The bits stay
// the caller's.
void TextSetSecureStrings(uint32_t count, const uint32_t* bits);

// --- the text context

uint32_t TextGetLanguage();
void TextSetLanguage(uint32_t language);
void TextSetPlayerSex(uint32_t flag);
// Makes the scratch buffers handed out since the last call free again, keeping
// at most 16 idle ones.
void TextRecycleBuffers();

// --- string files and decoding

// The client's content download: asked once per string file, by file id.
using TextDownloadFunc = void (*)(uint32_t fileId);
void TextSetDownloadFunc(TextDownloadFunc func, uint32_t stringsPerFile);
// The string files of a language: string id n is record n % stringsPerFile of
// file n / stringsPerFile. Paths are copied.
void TextSetLanguageFiles(uint32_t language, uint32_t count, const wchar* const* paths);
// Advances the string cache's clock: evicts strings unused for a minute, polls
// the string files being waited for, and serves the decodes whose strings are
// present. Called once per rendered frame with the frame's milliseconds.
void TextUpdate(uint32_t elapsedMs);

// The 31 characters of packed records' indices 1..31. They must equal those of
// whoever packs the string files: a deployment value, set before the first
// decode (the settings loader hands it over at start-up).
constexpr unsigned TEXT_PACK_TABLE_SIZE = 31;
void TextSetPackTable(const wchar table[TEXT_PACK_TABLE_SIZE]);
const wchar* TextGetPackTable();

// Decodes a coded string in the current language. resultFunc is called exactly
// once with the finished text (valid during the call only), possibly before
// TextDecode returns, unless the decode is cancelled. A malformed coded string
// (they come from servers) is logged and decodes as string id 0.
struct TextDecodeJob;
using TextResultFunc = void (*)(uintptr_t param, const wchar* text);
TextDecodeJob* TextDecode(const wchar* coded, TextResultFunc resultFunc, uintptr_t param);
// Every running decode with this function and parameter stops calling back.
void TextDecodeCancel(TextResultFunc resultFunc, uintptr_t param);
