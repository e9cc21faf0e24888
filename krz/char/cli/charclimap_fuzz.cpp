// Scripts the explored grid's messages on a fresh character client context:
// begins (0x8A), appended word blocks (0x89) and marked cells (0x8B) with
// sizes, counts and cells taken from the input. Nothing may crash or assert,
// and after every step the grid holds exactly x * y / 32 words.
//
// Each step is an operation byte (mod 3) followed by its arguments; a form byte
// chooses raw 32-bit values (bit 0 set) or small ones that reach the decoder.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/rtl/assert.h"
#include "base/rtl/prop.h"
#include "krz/char/cli/charclimap.h"
#include "krz/char/testlib/charagents.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
  PropContextSet(context);
  CharFuzzReader in{data, size};
  std::vector<uint32_t> words;
  while (in.More()) {
    uint32_t op = in.U8() % 3;
    bool raw = in.U8() & 1;
    if (op == 0) {
      uint32_t x = raw ? in.U32() : (in.U8() % 5) * 32;
      uint32_t y = raw ? in.U32() : in.U8() % 80;
      uint32_t bytes = raw ? in.U32() : in.U16();
      CharCliMapInitBegin(x, y, bytes);
    } else if (op == 1) {
      unsigned count = in.U8();
      words.assign(count, 0);
      for (uint32_t& word : words) word = in.U32();
      CharCliMapInitAppend(count, words.data());
    } else {
      uint32_t cx = raw ? in.U32() : in.U8();
      uint32_t cy = raw ? in.U32() : in.U8();
      CharCliMapMarkSpan(cx, cy);
    }
    CharMapDims dims = CharCliGetMapDims();
    ASSERT(CharCliGetMapBits()->Count() == uint64_t(dims.x) * dims.y / 32);
  }
  PropContextDestroy(context);
  PropContextSet(nullptr);
  return 0;
}
