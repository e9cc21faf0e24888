// The split of a quest's decoded task text into the lines of its detail pane
// (alone, so the fuzz target links nothing else).
#include <string>

#include "krz/ui/game/quest/quest_internal.h"

namespace {

// Whether the text at p (n characters left) begins with the token, either case.
bool HasToken(const wchar* p, size_t n, const char16_t* token) {
  const size_t len = std::char_traits<char16_t>::length(token);
  if (n < len) return false;
  for (size_t i = 0; i < len; ++i) {
    wchar c = p[i];
    if (c >= u'A' && c <= u'Z') c = wchar(c - u'A' + u'a');
    if (c != token[i]) return false;
  }
  return true;
}

}  // namespace

std::vector<QuestTaskPiece> QuestTaskSplit(const wchar* text, size_t length) {
  std::vector<QuestTaskPiece> pieces;
  size_t start = 0;
  while (start < length) {
    size_t end = start + 1;
    while (end < length && text[end] != u'{') ++end;
    const wchar* p = text + start;
    const size_t n = end - start;
    QuestTaskPiece piece{{}, false};
    size_t skip = 0;
    if (HasToken(p, n, u"{sc}")) {
      piece.completed = true;
      skip = 4;
    } else if (HasToken(p, n, u"{s}")) {
      skip = 3;
    }
    piece.text.assign(p + skip, n - skip);
    pieces.push_back(std::move(piece));
    start = end;
  }
  return pieces;
}
