// The split of a quest's task text over arbitrary UTF-16 text, held in a
// buffer of exactly its length (no terminator), so a read outside it is
// caught. The pieces, each with the token it dropped, give the text back in
// order; only the first character of a piece may be a brace, and a completed
// piece is one that began with "{sc}".
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "krz/ui/game/quest/quest_internal.h"

namespace {

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

bool StartsWith(const wchar* p, size_t n, const char16_t* token, size_t len) {
  if (n < len) return false;
  for (size_t i = 0; i < len; ++i)
    if (Lower(p[i]) != token[i]) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t length = size / 2;
  std::unique_ptr<wchar[]> text(new wchar[length ? length : 1]);
  if (length) std::memcpy(text.get(), data, length * 2);
  const std::vector<QuestTaskPiece> pieces = QuestTaskSplit(text.get(), length);
  size_t at = 0;
  for (const QuestTaskPiece& piece : pieces) {
    const wchar* p = text.get() + at;
    const size_t left = length - at;
    size_t skip = 0;
    if (StartsWith(p, left, u"{sc}", 4)) {
      skip = 4;
    } else if (StartsWith(p, left, u"{s}", 3)) {
      skip = 3;
    }
    if (piece.completed != (skip == 4)) std::abort();
    if (skip + piece.text.size() > left) std::abort();
    if (std::memcmp(piece.text.data(), p + skip, piece.text.size() * 2) != 0) std::abort();
    const size_t span = skip + piece.text.size();
    if (span == 0) std::abort();
    for (size_t i = 1; i < span; ++i)
      if (p[i] == u'{') std::abort();
    at += span;
  }
  if (at != length) std::abort();
  return 0;
}
