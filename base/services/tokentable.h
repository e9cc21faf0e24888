// Token tables (keywords to numbers, ignoring ASCII case), letter classes and
// Unicode blocks, colour conversions and conversion chains.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/types.h"

struct TokenDef {
  const wchar* name;
  uint32_t value;
};

// Names are not copied: the definition table must outlive the token table.
// Among tokens sharing their first (shortest name length) characters the one
// listed first wins a prefix match, so list longer tokens before their prefixes.
class CTokenTable {
 public:
  CTokenTable() = default;
  ~CTokenTable();
  CTokenTable(const CTokenTable&) = delete;
  CTokenTable& operator=(const CTokenTable&) = delete;

  void Build(unsigned count, const TokenDef* entries);
  // The value of the token equal to the whole text; false with value -1.
  bool Find(const wchar* text, uint32_t* value) const;
  // When the text begins with a token, advances the cursor past it.
  bool MatchPrefix(const wchar** cursor, uint32_t* value) const;
  // The name of the first token listed with this value, or null.
  const wchar* FindName(uint32_t value) const;

 private:
  struct Slot {
    const wchar* name;
    uint32_t value;
    uint32_t hash;
    unsigned length;
  };
  struct ValueSlot {
    const wchar* name;
    uint32_t value;
  };
  Slot* m_slots = nullptr;
  ValueSlot* m_values = nullptr;
  uint32_t m_mask = 0;
  unsigned m_hashLength = 0;
};

// Index 0..16 of the Unicode block range holding ch, or -1.
int UnicodeGetBlock(wchar ch);
bool UnicodeIsLetter(wchar ch);
wchar CharLowerAscii(wchar ch);
wchar CharUpperAscii(wchar ch);

// Colour components in 0..1.
void ColorRgbToHsl(float r, float g, float b, float* h, float* s, float* l);
void ColorHslToRgb(float h, float s, float l, float* r, float* g, float* b);
struct ColorRgb8 {
  uint8_t r, g, b;
};
// The mean of n colours, rounded up per component; n > 0.
void ColorAverage(unsigned n, const ColorRgb8* colours, ColorRgb8* out);

// A conversion stage: reads size bytes of data and writes its result into out
// (emptied by the runner first); true on success.
using BufferStageProc = bool (*)(unsigned size, const void* data, uintptr_t param,
                                 TArray<uint8_t>* out);
// Runs stages firstStage .. lastStage - 1 over the data, stopping at a null or
// failing stage; the last result (or the input) ends in output. Returns the
// index of the stage it stopped at (lastStage when all succeeded).
unsigned BufferRunStages(unsigned size, const void* data, unsigned firstStage, unsigned lastStage,
                         const BufferStageProc* stages, uintptr_t param, TArray<uint8_t>* output);
