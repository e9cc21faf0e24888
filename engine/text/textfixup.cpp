// Language fix-ups: the last step of every decode. Spans in square brackets
// choose articles, plural endings, particles, digit separators and word forms;
// markers carry gender and number; escapes and the coded string's control
// words go.
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/text/textint.h"

namespace {

// The type decides how a fix-up acts on others: markers print nothing and are only looked for,
// while articles and breaks end such a search. The remaining types print or change text where they
// stand.
enum : uint32_t {
  FIXUP_TYPE_BREAK = 0,
  FIXUP_TYPE_ESCAPE = 1,
  FIXUP_TYPE_ALTERNATE = 2,
  FIXUP_TYPE_PLURAL = 3,
  FIXUP_TYPE_MARKER = 4,
  FIXUP_TYPE_ARTICLE = 5,
  FIXUP_TYPE_PARTICLE = 6,
};
// As a row's language it fits every text; FindRow also takes it as a query that fits every row.
// The languages 0 to 5 are those Fixup dispatches on.
constexpr uint32_t ANY_LANGUAGE = 18;
constexpr uint32_t ANY_POSITION = 2;

struct FixupRow {
  uint32_t language;
  uint32_t type;
  // StrHashI of the text between the brackets, up to and including the opening quote if the fix-up
  // has a quoted argument.
  uint32_t hash;
  uint32_t position;  // 0 directly after a word, 1 elsewhere, 2 either
};

// Several rows may share a hash when language or position tells them apart. 0x9BB7CEB3 is a German
// plural ending directly after a word and the neuter marker elsewhere.
constexpr FixupRow kRows[] = {
    {18, 4, 0x0477E01A, 1}, {18, 4, 0x0B81B762, 1}, {18, 4, 0x0C5AEFEC, 1},
    {18, 4, 0x0EE05402, 1}, {4, 3, 0x0EE05432, 0},  {3, 3, 0x0EE05432, 0},
    {1, 6, 0x0F42F2A2, 2},  {3, 5, 0x16B35BF5, 2},  {18, 4, 0x1BFFDE88, 1},
    {18, 4, 0x25A194EB, 1}, {3, 5, 0x2BF9BD5E, 2},  {0, 5, 0x2D1887E4, 2},
    {18, 4, 0x2F8DE7BE, 1}, {5, 3, 0x33A5EAC2, 0},  {0, 3, 0x33A5EAC2, 0},
    {2, 3, 0x33A5EAC2, 0},  {3, 3, 0x33A5EAC2, 0},  {4, 3, 0x37CA9163, 0},
    {18, 4, 0x41CD9892, 1}, {18, 1, 0x45FB21B0, 2}, {1, 6, 0x46E6B73D, 2},
    {3, 3, 0x47988030, 0},  {5, 5, 0x47988080, 2},  {2, 5, 0x47988080, 2},
    {4, 5, 0x47988080, 2},  {18, 4, 0x48D633B8, 2}, {4, 3, 0x5B0236BF, 0},
    {3, 5, 0x5EAF9055, 2},  {5, 5, 0x66DDF346, 2},  {18, 1, 0x69D5F712, 2},
    {4, 3, 0x6E0D3F25, 0},  {4, 3, 0x6F0D9D1D, 0},  {1, 6, 0x733972C1, 2},
    {3, 3, 0x7754090C, 0},  {18, 1, 0x782D2CF2, 2}, {3, 5, 0x7A253792, 2},
    {18, 4, 0x7E23DCAA, 1}, {18, 2, 0x81FF8DB2, 0}, {3, 5, 0x820B988D, 2},
    {3, 5, 0x86A175A2, 2},  {18, 1, 0x9439A742, 2}, {3, 3, 0x9BB7CEB3, 0},
    {18, 4, 0x9BB7CEB3, 1}, {18, 4, 0x9F439ECD, 2}, {2, 5, 0x9FAFBBCC, 2},
    {18, 4, 0x9FFDDB59, 1}, {5, 3, 0xAF66AC63, 0},  {3, 5, 0xB3910700, 2},
    {0, 5, 0xC067241E, 2},  {2, 3, 0xCFDDB272, 0},  {18, 4, 0xD2D31168, 1},
    {3, 5, 0xDBEFE72D, 2},  {1, 6, 0xE55CD33A, 2},  {4, 5, 0xE7DD7DAA, 2},
    {18, 3, 0xE87B47C7, 0}, {18, 0, 0xE87B47E7, 2}, {1, 6, 0xF29C088E, 2},
    {18, 3, 0xF327AD12, 0}, {2, 3, 0xF86832CC, 0},
};
// Catches a row lost or added by accident when the table is edited.
static_assert(arrsize(kRows) == 59);
// Equal neighbours are allowed, since FindRow walks all rows of one hash.
constexpr bool RowsSorted() {
  for (size_t i = 1; i < arrsize(kRows); ++i)
    if (kRows[i - 1].hash > kRows[i].hash) return false;
  return true;
}
static_assert(RowsSorted(), "the fix-up rows are searched by hash");

// Markers, by the role their hash names.
enum : uint32_t {
  MARK_BASE_FORM = 0x0477E01A,
  MARK_MASCULINE = 0x0B81B762,
  MARK_DEFINITE = 0x0C5AEFEC,
  MARK_NO_ARTICLE = 0x0EE05402,
  MARK_NEUTER_PLURAL = 0x1BFFDE88,
  MARK_FEMININE_PLURAL = 0x25A194EB,
  MARK_NO_SEPARATOR = 0x2F8DE7BE,
  MARK_FEMININE = 0x41CD9892,
  MARK_PLUR = 0x48D633B8,
  MARK_ALTERNATE_FORM = 0x7E23DCAA,
  MARK_NEUTER = 0x9BB7CEB3,
  MARK_SING = 0x9F439ECD,
  MARK_PLURAL = 0x9FFDDB59,
  MARK_MASCULINE_PLURAL = 0xD2D31168,
};

// The order is relied on: a plural is its singular plus 3, so gender % 3 drops the number, and the
// values index the article tables directly.
enum Gender { MASCULINE, FEMININE, NEUTER, MASCULINE_PLURAL, FEMININE_PLURAL, NEUTER_PLURAL };

// Everything from 0xC0 up counts as part of a word, which takes in accented Latin letters and
// Hangul but also any punctuation up there. An apostrophe is not a word character and so splits a
// word into two spans.
bool IsWordChar(wchar ch) {
  return (ch >= u'0' && ch <= u'9') || (ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z') ||
         ch >= 0xC0;
}

// The first row for the hash whose language and position fit, or -1.
int FindRow(uint32_t hash, uint32_t language, uint32_t position) {
  // Lower bound: low ends at the first row whose hash is not below the wanted one, so the scan
  // after it sees all rows that share the hash, in table order.
  size_t low = 0, high = arrsize(kRows);
  while (low < high) {
    size_t mid = (low + high) / 2;
    if (kRows[mid].hash < hash)
      low = mid + 1;
    else
      high = mid;
  }
  for (size_t i = low; i < arrsize(kRows) && kRows[i].hash == hash; ++i) {
    const FixupRow& row = kRows[i];
    bool languageFits = row.language == language || row.language == ANY_LANGUAGE ||
                        language == ANY_LANGUAGE;
    bool positionFits =
        row.position == position || row.position == ANY_POSITION || position == ANY_POSITION;
    if (languageFits && positionFits) return int(i);
  }
  return -1;
}

class Fixer {
 public:
  // The spans hold indexes into the source, so the source must not change during the run and dest
  // must be a different buffer.
  Fixer(TArray<TextSpan>& spans, TArray<wchar>* dest, const wchar* source, uint32_t language,
        uint32_t sex)
      : m_spans(spans), m_dest(dest), m_source(source), m_language(language), m_sex(sex) {}

  // The passes cannot be merged: an article depends on markers and words that come after it, so
  // all spans must be cut and looked up before the first one is printed. The terminator is pushed
  // even for an empty source.
  void Run() {
    Tokenize();
    LookUp();
    Emit();
    m_dest->Push(0);
  }

 private:
  // --- spans

  void Tokenize() {
    // Counts down so that a backslash covers exactly one character. In \[x the backslash sets 2,
    // the bracket lowers it to 1 and is taken as plain text, and x lowers it to 0 and is read
    // normally.
    unsigned escape = 0;
    bool fixup = false, markup = false;
    for (uint32_t i = 0; m_source[i]; ++i) {
      wchar ch = m_source[i];
      uint32_t type;
      bool opens = false;
      // Control words are taken before the escape count is touched, so one standing between a
      // backslash and its character does not use up the escape.
      if (ch == TERM_INTERMEDIATE || ch == CONCAT_LITERAL) {
        type = TEXT_SPAN_SEPARATOR;
      } else {
        if (escape) --escape;
        if (ch == u'\\' || escape) {
          type = TEXT_SPAN_SEPARATOR;
          if (ch == u'\\' && !escape) escape = 2;
        } else if (ch == u'[') {
          type = TEXT_SPAN_FIXUP;
          fixup = true;
          opens = true;
        } else if (fixup) {
          type = TEXT_SPAN_FIXUP;
          if (ch == u']') fixup = false;
        } else if (ch == u'<') {
          type = TEXT_SPAN_MARKUP;
          markup = true;
        } else if (markup) {
          type = TEXT_SPAN_MARKUP;
          if (ch == u'>') markup = false;
        } else {
          type = IsWordChar(ch) ? TEXT_SPAN_WORD : TEXT_SPAN_SEPARATOR;
        }
      }
      // Neighbouring characters of one type form one span. An opening bracket starts a new span
      // regardless, or two adjacent fix-ups would merge and be hashed as one.
      if (m_spans.Count() && m_spans.Last()->type == type && !opens) {
        m_spans.Last()->end = i;
      } else {
        // The end index is inclusive. Row -1 means not looked up yet.
        m_spans.Add(TextSpan{i, i, type, -1, 0, false});
      }
    }
  }

  // The span's hash and, when it has one, its quoted argument.
  uint32_t SpanHash(const TextSpan& span, const wchar** arg, unsigned* argLength) const {
    uint32_t innerStart = span.start + 1;
    // A fix-up cut off by the end of the text has no closing bracket, so its last character then
    // belongs to the inner text.
    uint32_t innerEnd = m_source[span.end] == u']' ? span.end : span.end + 1;  // exclusive
    *arg = nullptr;
    *argLength = 0;
    if (innerEnd <= innerStart) return 0;
    uint32_t spanLength = span.end - span.start + 1;
    // For [k"ab"] the hash covers k and the first quote, and the argument is ab. The scan for the
    // first quote always stops, at the latest at the quote tested here. If that is the only quote,
    // there is no argument.
    if (spanLength > 3 && m_source[span.end - 1] == u'"') {
      uint32_t quote = innerStart;
      while (m_source[quote] != u'"') ++quote;
      if (quote < span.end - 1) {
        *arg = m_source + quote + 1;
        *argLength = span.end - 1 - (quote + 1);
      }
      return StrHashI(m_source + innerStart, quote + 1 - innerStart);
    }
    return StrHashI(m_source + innerStart, innerEnd - innerStart);
  }

  void LookUp() {
    // The start of the text counts as not after a word. Fix-ups leave the position as it is, so in
    // a word followed by two fix-ups both count as directly after the word.
    uint32_t position = 1;
    for (TextSpan& span : m_spans) {
      if (span.type == TEXT_SPAN_FIXUP) {
        const wchar* arg;
        unsigned argLength;
        span.hash = SpanHash(span, &arg, &argLength);
        span.row = FindRow(span.hash, m_language, position);
        // A second try with the rows of language 0. Fixup then dispatches on the row's language,
        // so such a fix-up follows the English rules inside a text of another language.
        if (span.row < 0 && m_language) span.row = FindRow(span.hash, 0, position);
        if (span.row < 0) {
          wchar head[16];
          unsigned n = 0;
          for (; n < 15 && span.start + n <= span.end; ++n) head[n] = m_source[span.start + n];
          head[n] = 0;
          LogMsgA(2, "Invalid text fixup %S hash %u language %u position %u", head, span.hash,
                  m_language, position);
          LogMsgA(2, "in text string \"%S\"", m_source);
          // An unknown fix-up is printed as it stands, brackets included. The change of type also
          // keeps row -1 from being used as an index, since RowOf reads the row of fix-up spans
          // only.
          span.type = TEXT_SPAN_SEPARATOR;
        }
      }
      if (span.type == TEXT_SPAN_WORD)
        position = 0;
      else if (span.type != TEXT_SPAN_FIXUP)
        position = 1;
    }
  }

  const FixupRow* RowOf(unsigned k) const {
    const TextSpan& span = m_spans[k];
    return span.type == TEXT_SPAN_FIXUP ? &kRows[span.row] : nullptr;
  }
  bool IsMarker(unsigned k, uint32_t hash) const {
    const FixupRow* row = RowOf(k);
    return row && row->type == FIXUP_TYPE_MARKER && row->hash == hash;
  }
  // An article or break fix-up ends the searches.
  bool Ends(unsigned k) const {
    const FixupRow* row = RowOf(k);
    return row && (row->type == FIXUP_TYPE_ARTICLE || row->type == FIXUP_TYPE_BREAK);
  }
  bool IsPluralGender(unsigned k) const {
    return IsMarker(k, MARK_MASCULINE_PLURAL) || IsMarker(k, MARK_FEMININE_PLURAL) ||
           IsMarker(k, MARK_NEUTER_PLURAL);
  }
  // The gender a marker names, or -1.
  int GenderOf(unsigned k) const {
    if (IsMarker(k, MARK_MASCULINE)) return MASCULINE;
    if (IsMarker(k, MARK_FEMININE)) return FEMININE;
    if (IsMarker(k, MARK_NEUTER)) return NEUTER;
    if (IsMarker(k, MARK_MASCULINE_PLURAL)) return MASCULINE_PLURAL;
    if (IsMarker(k, MARK_FEMININE_PLURAL)) return FEMININE_PLURAL;
    if (IsMarker(k, MARK_NEUTER_PLURAL)) return NEUTER_PLURAL;
    return -1;
  }
  bool StartsWithLetter(unsigned k) const {
    wchar first = m_source[m_spans[k].start];
    return !(first >= u'0' && first <= u'9');
  }

  // The nearest number marker to the left decides, and without one the answer is singular. In
  // "5[plur] apple" followed by the English plural fix-up the search meets [plur] and the result
  // is "5 apples"; with [sing] nothing is added.
  bool PluralBefore(unsigned k) const {
    for (unsigned j = k; j-- > 0;) {
      if (m_spans[j].type != TEXT_SPAN_FIXUP) continue;
      if (IsMarker(j, MARK_SING)) return false;
      if (IsMarker(j, MARK_PLUR) || IsMarker(j, MARK_PLURAL) || IsPluralGender(j)) return true;
      if (Ends(j)) return false;
    }
    return false;
  }

  bool PluralAfter(unsigned k) const {
    // MARK_PLUR comes with a formatted number, so it counts only before the first word that starts
    // with a letter. In an article followed by "5[plur]" the digits do not stop it; after a noun
    // it belongs to some later number.
    bool wordSeen = false;
    for (unsigned j = k + 1; j < m_spans.Count(); ++j) {
      if (m_spans[j].type == TEXT_SPAN_WORD && StartsWithLetter(j)) wordSeen = true;
      if (m_spans[j].type != TEXT_SPAN_FIXUP) continue;
      if (IsMarker(j, MARK_SING)) return false;
      if (IsMarker(j, MARK_PLURAL) || IsPluralGender(j)) return true;
      if (IsMarker(j, MARK_PLUR) && !wordSeen) return true;
      if (Ends(j)) return false;
    }
    return false;
  }

  Gender GenderAfter(unsigned k) const {
    for (unsigned j = k + 1; j < m_spans.Count(); ++j) {
      if (m_spans[j].type != TEXT_SPAN_FIXUP) continue;
      if (Ends(j)) break;
      int gender = GenderOf(j);
      // Folds the number away, so a feminine plural, 4, gives FEMININE. Callers may index tables
      // of three forms with the result.
      if (gender >= 0) return Gender(gender % 3);
    }
    // Also the answer when no marker is found, which is why the French tables keep an undecided
    // form such as "un(e)" in this place.
    return NEUTER;
  }

  // Gender and number are settled separately, each by the first marker that states it, so a
  // feminine marker and a plural one in either order give FEMININE_PLURAL, 1 + 3.
  Gender GenderNumberAfter(unsigned k) const {
    int gender = -1;
    int plural = -1;  // undecided
    bool wordSeen = false;
    for (unsigned j = k + 1; j < m_spans.Count(); ++j) {
      if (m_spans[j].type == TEXT_SPAN_WORD && StartsWithLetter(j)) wordSeen = true;
      if (m_spans[j].type != TEXT_SPAN_FIXUP) continue;
      if (Ends(j)) break;
      if (gender < 0) gender = GenderOf(j);
      if (plural < 0) {
        if (IsMarker(j, MARK_SING)) plural = 0;
        if (IsMarker(j, MARK_PLURAL) || (IsMarker(j, MARK_PLUR) && !wordSeen)) plural = 1;
      }
    }
    if (gender < 0) gender = NEUTER;
    // A gender that is already plural must not be raised again, or the index would run past the
    // six forms.
    if (plural == 1 && gender < MASCULINE_PLURAL) gender += 3;
    return Gender(gender);
  }

  bool MarkerAfter(unsigned k, uint32_t hash) const {
    for (unsigned j = k + 1; j < m_spans.Count(); ++j) {
      if (m_spans[j].type != TEXT_SPAN_FIXUP) continue;
      if (Ends(j)) return false;
      if (IsMarker(j, hash)) return true;
    }
    return false;
  }

  // The first two characters of the following word, lower case (0 when absent).
  void FollowingWord(unsigned k, wchar* c1, wchar* c2) const {
    *c1 = *c2 = 0;
    // Unlike the marker searches this one is not ended by an article or break. Numbers count as
    // words, so c1 may be a digit.
    for (unsigned j = k + 1; j < m_spans.Count(); ++j) {
      if (m_spans[j].type != TEXT_SPAN_WORD) continue;
      const TextSpan& span = m_spans[j];
      *c1 = StrCharLower(m_source[span.start]);
      if (span.end > span.start) *c2 = StrCharLower(m_source[span.start + 1]);
      return;
    }
  }

  wchar PrecedingChar(unsigned k) const {
    for (unsigned j = k; j-- > 0;)
      if (m_spans[j].type == TEXT_SPAN_WORD) return m_source[m_spans[j].end];
    return 0;
  }

  // Called when an article prints nothing or is joined to its word. It only sets a flag on the
  // next span, which works because Emit has not reached that span yet; otherwise the text would
  // keep a stray space.
  void DropSpace(unsigned k) {
    if (k + 1 < m_spans.Count() && m_spans[k + 1].type == TEXT_SPAN_SEPARATOR)
      m_spans[k + 1].dropSpace = true;
  }

  // Works on the text already printed, not on the source, so earlier replacements are taken into
  // account.
  void DropTrailingWord() {
    while (m_dest->Count() && IsWordChar(*m_dest->Last())) m_dest->Cut(m_dest->Count() - 1);
  }

  void Put(const wchar* text) {
    for (; *text; ++text) m_dest->Push(*text);
  }
  // The argument is not stored in the span; it is found again by the same scan, whose hash is not
  // needed here. A fix-up without an argument prints nothing.
  void PutArg(unsigned k) {
    const wchar* arg;
    unsigned length;
    SpanHash(m_spans[k], &arg, &length);
    for (unsigned i = 0; i < length; ++i) m_dest->Push(arg[i]);
  }

  // --- emission

  void Emit() {
    bool escaped = false;
    for (unsigned k = 0; k < m_spans.Count(); ++k) {
      const TextSpan& span = m_spans[k];
      if (span.type == TEXT_SPAN_FIXUP) {
        Fixup(k);
        continue;
      }
      bool first = true;
      for (uint32_t i = span.start; i <= span.end; ++i) {
        wchar ch = m_source[i];
        // Skipped without clearing first, so a space behind a control word can still be the one
        // that is dropped.
        if (ch == TERM_INTERMEDIATE || ch == CONCAT_LITERAL) continue;
        ASSERTMSG(ch >= STRING_CHAR_FIRST, "ch >= STRING_CHAR_FIRST");
        if (first && span.dropSpace && ch == u' ') {
          first = false;
          continue;
        }
        first = false;
        // The backslash goes and the next character is printed as it is, so a doubled backslash
        // leaves one.
        if (ch == u'\\' && !escaped) {
          escaped = true;
          continue;
        }
        escaped = false;
        m_dest->Push(ch);
      }
    }
  }

  void Fixup(unsigned k) {
    const FixupRow& row = *RowOf(k);
    // The row's language is used and not the text's, because the lookup may have fallen back to an
    // English row.
    if (row.language == ANY_LANGUAGE) {
      AnyLanguage(k, row);
      return;
    }
    switch (row.language) {
      case 0:
        English(k, row);
        break;
      case 1:
        Korean(k, row);
        break;
      case 2:
        French(k, row);
        break;
      case 3:
        German(k, row);
        break;
      case 4:
        Italian(k, row);
        break;
      case 5:
        Spanish(k, row);
        break;
    }
  }

  void AnyLanguage(unsigned k, const FixupRow& row) {
    // Markers and breaks have no case here, so they print nothing.
    switch (row.hash) {
      case 0x45FB21B0:
        m_dest->Push(u']');
        break;
      case 0x69D5F712:
        m_dest->Push(u'[');
        break;
      case 0x782D2CF2: {
        // The walk back covers only the run joined to the number: a separator span ends it, so
        // MARK_NO_SEPARATOR has to stand in that same run. Without the marker "1[sep]000" becomes
        // "1,000" in English and "1.000" in languages 2 to 5.
        for (unsigned j = k; j-- > 0;) {
          if (IsMarker(j, MARK_NO_SEPARATOR)) return;
          if (m_spans[j].type == TEXT_SPAN_SEPARATOR) break;
          const FixupRow* other = RowOf(j);
          if (other && other->type == FIXUP_TYPE_BREAK) break;
        }
        bool dot = m_language >= 2 && m_language <= 5;
        m_dest->Push(dot ? u'.' : u',');
        break;
      }
      case 0x81FF8DB2: {
        // The player's sex is only the default. The first of the two form markers anywhere in the
        // text, before or after this fix-up, overrides it.
        bool use = m_sex == 1;
        for (unsigned j = 0; j < m_spans.Count(); ++j) {
          if (IsMarker(j, MARK_ALTERNATE_FORM)) {
            use = true;
            break;
          }
          if (IsMarker(j, MARK_BASE_FORM)) {
            use = false;
            break;
          }
        }
        if (use) {
          DropTrailingWord();
          PutArg(k);
        }
        break;
      }
      case 0xE87B47C7:
      case 0xF327AD12:
        // Replaces the whole word: after [plur], child["children"] has "child" already printed,
        // which is cut before "children" is added.
        if (PluralBefore(k)) {
          DropTrailingWord();
          PutArg(k);
        }
        break;
    }
  }

  void English(unsigned k, const FixupRow& row) {
    switch (row.hash) {
      case 0x33A5EAC2:
        if (PluralBefore(k)) Put(u"s");
        break;
      case 0x2D1887E4:
      case 0xC067241E: {
        // In English a marker for a definite name suppresses the article as well; in the other
        // languages with articles it selects the definite one.
        if (MarkerAfter(k, MARK_DEFINITE) || MarkerAfter(k, MARK_NO_ARTICLE)) {
          DropSpace(k);
          break;
        }
        if (row.hash == 0xC067241E) {
          Put(u"the");
          break;
        }
        wchar c1, c2;
        FollowingWord(k, &c1, &c2);
        // With no word to judge by, both forms are shown. The digit 8 stands among the vowels
        // because it is spoken with one, as in "an 8".
        if (!c1)
          Put(u"a(n)");
        else if (c1 == u'a' || c1 == u'e' || c1 == u'i' || c1 == u'o' || c1 == u'u' || c1 == u'8')
          Put(u"an");
        else
          Put(u"a");
        break;
      }
    }
  }

  void French(unsigned k, const FixupRow& row) {
    switch (row.hash) {
      case 0x33A5EAC2:
        if (PluralBefore(k)) Put(u"s");
        return;
      case 0xF86832CC:
        if (PluralBefore(k)) Put(u"x");
        return;
      case 0xCFDDB272:
        if (PluralBefore(k) && m_dest->Count() && *m_dest->Last() == u'l') {
          m_dest->Cut(m_dest->Count() - 1);
          Put(u"ax");
        }
        return;
    }
    // The plural endings have returned above, so from here on the fix-up is an article.
    if (MarkerAfter(k, MARK_NO_ARTICLE)) {
      DropSpace(k);
      return;
    }
    bool definite = row.hash == 0x9FAFBBCC || MarkerAfter(k, MARK_DEFINITE);
    if (!definite) {
      if (PluralAfter(k)) {
        Put(u"des");
        return;
      }
      static const wchar* const kIndefinite[] = {u"un", u"une", u"un(e)"};
      Put(kIndefinite[GenderAfter(k)]);
      return;
    }
    // Tested before the vowel rule, because the plural is not shortened: "les" stands before
    // vowels too.
    if (PluralAfter(k)) {
      Put(u"les");
      return;
    }
    wchar c1, c2;
    FollowingWord(k, &c1, &c2);
    if (c1 == u'a' || c1 == u'e' || c1 == u'i' || c1 == u'o' || c1 == u'u' || c1 == u'y') {
      Put(u"l'");
      // The shortened article joins its word, so l' and "arc" give "l'arc".
      DropSpace(k);
      return;
    }
    static const wchar* const kDefinite[] = {u"le", u"la", u"le(la)"};
    Put(kDefinite[GenderAfter(k)]);
  }

  void German(unsigned k, const FixupRow& row) {
    struct Article {
      uint32_t hash;
      bool definite;
      const wchar* forms[4];  // masculine, feminine, neuter, plural
      // Lets a definite marker change the article but keep its case: "einen" leads to the row of
      // "den". Definite rows name themselves.
      uint32_t definiteHash;  // the definite article of the same case
    };
    static const Article kArticles[] = {
        {0x7A253792, true, {u"der", u"die", u"das", u"die"}, 0x7A253792},
        {0xB3910700, false, {u"ein", u"eine", u"ein", u""}, 0x7A253792},
        {0x2BF9BD5E, true, {u"den", u"die", u"das", u"die"}, 0x2BF9BD5E},
        {0x86A175A2, false, {u"einen", u"eine", u"ein", u""}, 0x2BF9BD5E},
        {0xDBEFE72D, true, {u"dem", u"der", u"dem", u"den"}, 0xDBEFE72D},
        {0x16B35BF5, false, {u"einem", u"einer", u"einem", u""}, 0xDBEFE72D},
        {0x820B988D, true, {u"des", u"der", u"des", u"der"}, 0x820B988D},
        {0x5EAF9055, false, {u"eines", u"einer", u"eines", u""}, 0x820B988D},
    };
    if (row.type == FIXUP_TYPE_PLURAL) {
      if (!PluralBefore(k)) return;
      switch (row.hash) {
        case 0x0EE05432:
          Put(u"e");
          break;
        case 0x33A5EAC2:
          Put(u"s");
          break;
        case 0x47988030:
          Put(u"en");
          break;
        case 0x7754090C:
          Put(u"er");
          break;
        case 0x9BB7CEB3:
          Put(u"n");
          break;
      }
      return;
    }
    const Article* article = nullptr;
    for (const Article& a : kArticles)
      if (a.hash == row.hash) article = &a;
    if (!article) return;
    if (MarkerAfter(k, MARK_NO_ARTICLE)) {
      DropSpace(k);
      return;
    }
    if (!article->definite && MarkerAfter(k, MARK_DEFINITE)) {
      // Once the definite row is chosen its definiteHash is its own hash, so the rest of the loop
      // changes nothing.
      for (const Article& a : kArticles)
        if (a.hash == article->definiteHash) article = &a;
    }
    if (!article->definite) {
      // The indefinite article has no plural, so nothing is printed and the space goes too. The
      // empty fourth forms in the table are therefore not reached.
      if (PluralAfter(k)) {
        DropSpace(k);
        return;
      }
      Put(article->forms[GenderAfter(k)]);
      return;
    }
    // Number is tested first, as the plural has one form for all genders.
    Put(article->forms[PluralAfter(k) ? 3 : GenderAfter(k)]);
  }

  static bool IsItalianVowel(wchar ch) {
    ch = StrCharLower(ch);
    switch (ch) {
      case u'a': case u'e': case u'i': case u'o': case u'u':
      case u'à': case u'ä': case u'è': case u'ë': case u'ì':
      case u'ï': case u'ò': case u'ö': case u'ù': case u'ü':
        return true;
    }
    return false;
  }

  void Italian(unsigned k, const FixupRow& row) {
    if (row.type == FIXUP_TYPE_PLURAL) {
      // The ending replaces a final vowel, so a word that does not end in one stays unchanged.
      // "parco" loses its o and gains "hi", which gives "parchi".
      if (!PluralBefore(k) || !m_dest->Count() || !IsItalianVowel(*m_dest->Last())) return;
      m_dest->Cut(m_dest->Count() - 1);
      switch (row.hash) {
        case 0x5B0236BF:
          Put(u"a");
          break;
        case 0x0EE05432:
          Put(u"e");
          break;
        case 0x6E0D3F25:
          Put(u"hi");
          break;
        case 0x6F0D9D1D:
          Put(u"i");
          break;
      }
      return;
    }
    if (MarkerAfter(k, MARK_NO_ARTICLE)) {
      DropSpace(k);
      return;
    }
    bool definite = row.hash == 0xE7DD7DAA || MarkerAfter(k, MARK_DEFINITE);
    wchar c1, c2;
    FollowingWord(k, &c1, &c2);
    // Row of the article tables: 0 before a plain consonant, 1 before a vowel, h or y, 2 before
    // the sounds that take "uno" and "lo", such as z, gn or s with a consonant.
    unsigned soundClass;
    if (!c1) {
      return;  // no word: nothing, and the space stays
    } else if (IsItalianVowel(c1) || c1 == u'h' || c1 == u'y') {
      // An i followed by another vowel is spoken as a consonant and takes "lo", not the shortened
      // article.
      soundClass = ((c1 == u'i' || c1 == u'ì' || c1 == u'ï') && IsItalianVowel(c2)) ? 2 : 1;
    } else if ((c1 == u'g' && c2 == u'n') || (c1 == u'p' && (c2 == u'n' || c2 == u's')) ||
               (c1 == u's' && !IsItalianVowel(c2)) || c1 == u'x' || c1 == u'z') {
      soundClass = 2;
    } else {
      soundClass = 0;
    }
    // "'" marks an elided article joined to the word.
    static const wchar* const kIndefinite[3][6] = {
        {u"un", u"una", u"un", u"dei", u"delle", u"un"},
        {u"un", u"un'", u"un", u"degli", u"delle", u"un"},
        {u"uno", u"una", u"uno", u"degli", u"delle", u"uno"},
    };
    static const wchar* const kDefinite[3][6] = {
        {u"il", u"la", u"il", u"i", u"le", u"il"},
        {u"l'", u"l'", u"l'", u"gli", u"le", u"l'"},
        {u"lo", u"la", u"lo", u"gli", u"le", u"lo"},
    };
    // For "amica" with the feminine marker the class is 1 and the gender 1, so the indefinite form
    // is un' and the dropped space gives "un'amica".
    const wchar* form = (definite ? kDefinite : kIndefinite)[soundClass][GenderNumberAfter(k)];
    Put(form);
    if (form[StrLen(form) - 1] == u'\'') DropSpace(k);
  }

  void Spanish(unsigned k, const FixupRow& row) {
    if (row.type == FIXUP_TYPE_PLURAL) {
      if (!PluralBefore(k)) return;
      Put(row.hash == 0xAF66AC63 ? u"es" : u"s");
      return;
    }
    if (MarkerAfter(k, MARK_NO_ARTICLE)) {
      DropSpace(k);
      return;
    }
    bool definite = row.hash == 0x66DDF346 || MarkerAfter(k, MARK_DEFINITE);
    // Indexed by GenderNumberAfter. A noun without a gender marker counts as neuter and in the
    // singular reads like a masculine one.
    static const wchar* const kIndefinite[6] = {u"un", u"una", u"un", u"unos", u"unas", u"un"};
    static const wchar* const kDefinite[6] = {u"el", u"la", u"el", u"los", u"las", u"el"};
    Put((definite ? kDefinite : kIndefinite)[GenderNumberAfter(k)]);
  }

  void Korean(unsigned k, const FixupRow& row) {
    struct Particle {
      uint32_t hash;
      const wchar* forms[3];  // after a final consonant, after none, combined
    };
    static const Particle kParticles[] = {
        {0x0F42F2A2, {u"과", u"와", u"과(와)"}},   {0x46E6B73D, {u"은", u"는", u"은(는)"}},
        {0x733972C1, {u"으로", u"로", u"(으)로"}}, {0xE55CD33A, {u"이", u"가", u"이(가)"}},
        {0xF29C088E, {u"을", u"를", u"을(를)"}},
    };
    wchar before = PrecedingChar(k);
    // The combined form stays when the word before ends in neither Hangul nor a digit, or when
    // there is no word before.
    unsigned form = 2;
    // Hangul syllables are laid out in groups of 28 by final consonant, the first of each group
    // having none. 0xC9D1 lies 7633 above 0xAC00, and 7633 % 28 is 17, so it ends in a consonant
    // and takes the first form.
    if (before >= 0xAC00 && before <= 0xD7A3)
      form = (before - 0xAC00) % 28 ? 0 : 1;
    else if (before >= u'0' && before <= u'9')
      form = (before == u'2' || before == u'4' || before == u'5' || before == u'9') ? 1 : 0;
    for (const Particle& particle : kParticles)
      if (particle.hash == row.hash) Put(particle.forms[form]);
  }

  // The context's own array, borrowed for one run.
  TArray<TextSpan>& m_spans;
  TArray<wchar>* m_dest;
  const wchar* m_source;
  uint32_t m_language;
  uint32_t m_sex;
};

}  // namespace

void TextFixup(TextContext* context, TArray<wchar>* dest, const wchar* source, uint32_t language,
               uint32_t sex) {
  // The span array is shared through the context, so one fix-up run must end before the next
  // starts; the Clear below restores the empty state this assert expects.
  ASSERTMSG(!context->fixupSpans.Count(), "!m_spanArray.Count()");
  Fixer(context->fixupSpans, dest, source, language, sex).Run();
  context->fixupSpans.Clear();
}
