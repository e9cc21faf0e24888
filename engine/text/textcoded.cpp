// Coded strings: the grammar check, encoding, joining, re-encoding and
// parameter substitution.
#include <cstdio>

#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "engine/text/textint.h"

namespace {

// The recursive descent over the grammar. On a violation it returns null; in
// asserting mode it reports the violation first (which ends the program).
class Walker {
 public:
  // Covers the words from data up to term, which is one past the closing TERM_FINAL. A position is
  // compared with term before it is read, so a cut-off string fails instead of being read past its
  // end.
  Walker(const wchar* data, const wchar* term, bool asserting)
      : m_base(data), m_term(term), m_asserting(asserting) {}

  // Marks the words of key values (for a dump that must not show them).
  void MarkKeys(uint8_t* mask) { m_keyMask = mask; }

  // A sequence up to and including the terminator that ends it.
  const wchar* Sequence(const wchar* data) {
    // StringRef stops on a control word without consuming it, so that word is judged here on the
    // next turn.
    for (;;) {
      if (!(data < m_term)) return Fail("data < term");
      switch (*data) {
        case TERM_INTERMEDIATE:
          // At least the outer terminator must follow a segment's end. At the top level this still
          // returns a pointer short of term, so callers compare the result with term, not with
          // null.
          if (!(data + 1 < m_term)) return Fail("data + 1 < term");
          return data + 1;
        case TERM_FINAL:
          if (!(data + 1 == m_term)) return Fail("data + 1 == term");
          return data + 1;
        case CONCAT_LITERAL:
          data = Chars(data + 1);
          break;
        case CONCAT_CODED:
          data = StringRef(data + 1);
          break;
        default:
          // No join is needed at the start or after a literal run, so 3 'a' 1 0x105 0 passes. A
          // second reference directly after a first never gets here, as StringRef takes its word
          // for a parameter kind.
          data = StringRef(data);
          break;
      }
      if (!data) return nullptr;
    }
  }

 private:
  const wchar* Fail(const char* text);

  // Characters up to and including TERM_INTERMEDIATE.
  const wchar* Chars(const wchar* data) {
    for (;; ++data) {
      if (!(data < m_term)) return Fail("data < term");
      if (*data == TERM_INTERMEDIATE) return data + 1;
      if (*data < STRING_CHAR_FIRST) return Fail("(*data == TERM_INTERMEDIATE) || (*data >= STRING_CHAR_FIRST)");
    }
  }

  const wchar* Value(const wchar* data, bool key) {
    // Every digit word but the last carries WORD_BIT_MORE: 0x8101 0x100 is one value of two
    // digits. The number of digits isn't limited.
    for (;; ++data) {
      if (!(data < m_term)) return Fail("data < term");
      if ((*data & ~WORD_BIT_MORE) < WORD_VALUE_BASE)
        return Fail("(*data & ~WORD_BIT_MORE) >= WORD_VALUE_BASE");
      if (key && m_keyMask) m_keyMask[data - m_base] = 1;
      if (!(*data & WORD_BIT_MORE)) return data + 1;
    }
  }

  // A string id, an optional key, then parameters up to a control word.
  const wchar* StringRef(const wchar* data) {
    data = Value(data, false);
    if (!data) return nullptr;
    if (!(data < m_term)) return Fail("data < term");
    // A key is known only by WORD_BIT_MORE on its first word: 0x8101 starts a key, while 0x101 is
    // read as parameter kind 1. A key therefore has at least two words.
    if (*data & WORD_BIT_MORE) {
      data = Value(data, true);
      if (!data) return nullptr;
    }
    for (;;) {
      if (!(data < m_term)) return Fail("data < term");
      wchar word = *data;
      if (word <= CONCAT_LITERAL) return data;
      if (!IsParam(word)) return Fail("IsParam(data)");
      ++data;
      if (IsParamSegment(word)) {
        // Segments recurse through Sequence, so this limit bounds the stack however long the input
        // is.
        if (m_depth >= TEXT_MAX_NESTING) return Fail("depth < TEXT_MAX_NESTING");
        ++m_depth;
        data = Sequence(data);
        --m_depth;
        // Sequence also returns after TERM_FINAL, but then the string has ended inside the
        // segment. The null test must come first because data[-1] is read next.
        if (data && data[-1] != TERM_INTERMEDIATE) return Fail("data < term");
      } else if (IsParamLiteral(word)) {
        data = Chars(data);
      } else {
        data = Value(data, false);
      }
      if (!data) return nullptr;
    }
  }

  const wchar* m_base;
  const wchar* m_term;
  bool m_asserting;
  unsigned m_depth = 0;
  uint8_t* m_keyMask = nullptr;
};

// Logs words as "%04x " eight to a line, keys masked, then an empty line.
void DumpWords(const wchar* data, const wchar* end, const uint8_t* mask) {
  // Eight groups of four digits and a space, plus the null. Both writers add a null after their
  // five characters, so the last group, at offset 35, ends exactly at byte 41.
  char line[8 * 5 + 1];
  unsigned used = 0;
  for (const wchar* word = data; word < end; ++word) {
    if (mask && mask[word - data])
      memcpy(line + used, "xxxx ", 6);
    else
      snprintf(line + used, sizeof(line) - used, "%04x ", unsigned(*word));
    used += 5;
    if (used == 8 * 5) {
      LogMsgA(2, "%s", line);
      used = 0;
    }
  }
  if (used) LogMsgA(2, "%s", line);
  LogMsgA(2, "%s", "");
}

// The words of data with its key values masked: a lenient pass of the grammar
// marks them; words past the point where it loses the grammar stay as they are.
void DumpData(const wchar* data, const wchar* end) {
  TArray<uint8_t> mask;
  mask.SetCount(unsigned(end - data));
  memset(mask.Data(), 0, mask.Count());
  // Not asserting, so the violation found again here returns null instead of starting another
  // dump.
  Walker lenient(data, end, false);
  lenient.MarkKeys(mask.Data());
  lenient.Sequence(data);
  DumpWords(data, end, mask.Data());
}

// ErrAssert doesn't return, so the data and any template being substituted are logged before it.
const wchar* Walker::Fail(const char* text) {
  if (!m_asserting) return nullptr;
  LogMsgA(2, "Text parser data string:");
  DumpData(m_base, m_term);
  auto* context = static_cast<TextContext*>(PropGet(PROP_SLOT_TEXT));
  if (context && context->parserSubstituteTemplate) {
    LogMsgA(2, "Text parser substitute string %u:", context->parserSubstituteId);
    const wchar* tmpl = context->parserSubstituteTemplate;
    DumpWords(tmpl, tmpl + StrLen(tmpl), nullptr);
  }
  ErrAssert(text, __FILE__, __LINE__);
}

// --- encoding

void WriteValue(TArray<wchar>* words, uint32_t value) {
  // Writes digits in base WORD_DIGIT_RADIX, highest first, each raised by WORD_VALUE_BASE to stay
  // clear of the control words. 70000 is 2 * 0x7F00 + 0x1370 and gives 0x8102 0x1470; 0 gives the
  // single word 0x100.
  uint32_t power = 1;
  if (value >= WORD_DIGIT_RADIX) {
    // Comparing quotients keeps power within 32 bits: for 0xFFFFFFFF it stops at 0x7F00 squared,
    // where the quotient is 4.
    power = WORD_DIGIT_RADIX;
    while (value / power >= WORD_DIGIT_RADIX) power *= WORD_DIGIT_RADIX;
  }
  for (; power > 1; power /= WORD_DIGIT_RADIX)
    words->Push(wchar((value / power) % WORD_DIGIT_RADIX + WORD_VALUE_BASE + WORD_BIT_MORE));
  words->Push(wchar(value % WORD_DIGIT_RADIX + WORD_VALUE_BASE));
}

// Copies one value's digit words; returns the word after it.
const wchar* CopyValue(TArray<wchar>* words, const wchar* source) {
  for (;; ++source) {
    ASSERTMSG((*source & ~WORD_BIT_MORE) >= WORD_VALUE_BASE,
              "(value & ~WORD_BIT_MORE) >= WORD_VALUE_BASE");
    words->Push(*source);
    if (!(*source & WORD_BIT_MORE)) return source + 1;
  }
}

uint32_t ReadValue(const wchar** source) {
  // Undoes WriteValue: 0x8102 0x1470 gives 2 * 0x7F00 + 0x1370 = 70000, and *source moves past the
  // value. Nothing is range-checked, so the words must have passed Validate. A value too large for
  // 32 bits wraps.
  uint32_t value = 0;
  const wchar* word = *source;
  for (; *word & WORD_BIT_MORE; ++word)
    value = (value + (*word & ~WORD_BIT_MORE) - WORD_VALUE_BASE) * WORD_DIGIT_RADIX;
  value += *word - WORD_VALUE_BASE;
  *source = word + 1;
  return value;
}

// A non-empty buffer holds a whole coded string: its TERM_FINAL becomes the join.
void BeginAppend(TArray<wchar>* words) {
  // An empty buffer gets no join, so appending to it equals a plain encoding. Otherwise 0x105 0
  // becomes 0x105 2, and the buffer has no terminator until Close runs.
  if (!words->Count()) return;
  ASSERTMSG(*words->Last() == TERM_FINAL, "*buffer->Top() == TERM_FINAL");
  *words->Last() = CONCAT_CODED;
}

void WriteParams(TArray<wchar>* words, unsigned count, const uintptr_t* slots) {
  // The slots are pairs of kind and value, then a single kind 0, all counted: kind 1 with value 2
  // is {1, 2, 0} with count 3. Texts are passed as their addresses.
  unsigned i = 0;
  for (;; i += 2) {
    ASSERTMSG(i < count, "kind 0 ends the parameter list");
    uint32_t kind = uint32_t(slots[i]);
    if (!kind) break;
    ASSERTMSG(kind <= TEXT_PARAM_LAST, "kind <= TEXT_PARAM_LAST");
    ASSERTMSG(i + 1 < count, "a value follows its kind");
    wchar word = wchar(WORD_VALUE_BASE + kind);
    words->Push(word);
    if (IsParamLiteral(word)) {
      auto* text = reinterpret_cast<const wchar*>(slots[i + 1]);
      ASSERTMSG(text, "string");
      // Names and other texts from servers reach the literal kinds: a control
      // word in them (below STRING_CHAR_FIRST) would break the grammar, so it
      // becomes U+FFFD.
      bool replaced = false;
      for (; *text; ++text) {
        if (*text == u'[' || *text == u'\\' || *text == u']') words->Push(u'\\');
        replaced |= *text < STRING_CHAR_FIRST;
        words->Push(*text < STRING_CHAR_FIRST ? u'\uFFFD' : *text);
      }
      if (replaced) LOG_MSG_ONCE_A(2, "Text: control characters in a literal parameter replaced");
      words->Push(TERM_INTERMEDIATE);
    } else if (IsParamSegment(word)) {
      auto* coded = reinterpret_cast<const wchar*>(slots[i + 1]);
      ASSERTMSG(coded, "string");
      // The segment's own TERM_FINAL is replaced by TERM_INTERMEDIATE, as a 0 here would end the
      // whole string. Its grammar is checked later, by Close.
      for (; *coded; ++coded) words->Push(*coded);
      words->Push(TERM_INTERMEDIATE);
    } else {
      WriteValue(words, uint32_t(slots[i + 1]));
    }
  }
  ASSERTMSG(i + 1 == count, "kind 0 is the last argument");
}

void EncodeRef(TextContext* context, TArray<wchar>* words, uint32_t stringId, unsigned count,
               const uintptr_t* slots) {
  // One bit per id: id 33 is bit 1 of word 1. Without a table, or from secureCount up, an id
  // counts as not secure. For a secure id the parameters are still written, after id 0.
  if (context->secureBits && stringId < context->secureCount &&
      ((context->secureBits[stringId / 32] >> (stringId % 32)) & 1)) {
    LogMsg(2, u"Text: Encoding encrypted string (%u). Check this string's security field.",
           stringId);
    stringId = 0;
  }
  WriteValue(words, stringId);
  WriteParams(words, count, slots);
}

// Closes the string and checks the whole result.
const wchar* Close(TextBuffer* buffer) {
  TArray<wchar>* words = &buffer->words;
  // The count check comes first because the next ones read the last word. A trailing TERM_FINAL
  // means the buffer is already closed; a trailing join means nothing was written after
  // BeginAppend. The result points into the buffer, so it holds only until the buffer is next
  // changed.
  ASSERTMSG(words->Count(), "m_buffer->Count()");
  ASSERTMSG(*words->Last() != TERM_FINAL, "*m_buffer->Top() != TERM_FINAL");
  ASSERTMSG(*words->Last() != CONCAT_CODED, "*m_buffer->Top() != CONCAT_CODED");
  ASSERTMSG(*words->Last() != CONCAT_LITERAL, "*m_buffer->Top() != CONCAT_LITERAL");
  words->Push(TERM_FINAL);
  ASSERTMSG(CParser::Validate(buffer->Ptr(), buffer->Term(), true) == buffer->Term(),
            "CParser::Validate(buffer->Ptr(), buffer->Term(), true) == buffer->Term()");
  return buffer->Ptr();
}

void AssertEmptyOrValid(TextBuffer* buffer) {
  ASSERTMSG(buffer, "buffer");
  ASSERTMSG(!buffer->Count() ||
                (CParser::Validate(buffer->Ptr(), buffer->Term(), true) == buffer->Term()),
            "!buffer->Count() || (CParser::Validate(buffer->Ptr(), buffer->Term(), true ) == "
            "buffer->Term())");
}

const wchar* CodedTerm(const wchar* coded) { return coded + StrLen(coded) + 1; }

void AssertCoded(const wchar* coded) {
  ASSERTMSG(coded, "codedString");
  // Refused separately because a lone TERM_FINAL passes Validate. Appending it would leave a join
  // with nothing behind it.
  ASSERTMSG(coded[0], "codedString[0]");
  ASSERTMSG(CParser::Validate(coded, CodedTerm(coded), true) == CodedTerm(coded),
            "CParser::Validate(codedString, codedString + StrLen(codedString) + 1, true )");
}

// A scratch buffer holding a copy of an empty or valid coded string.
TextBuffer* ScratchCopy(TextContext* context, const wchar* existing) {
  ASSERTMSG(existing, "existing");
  TextBuffer* buffer = TextAcquireBuffer(context);
  buffer->words.Clear();
  if (!existing[0]) return buffer;
  const wchar* term = CodedTerm(existing);
  ASSERTMSG(CParser::Validate(existing, term, true) == term,
            "!existing[0] || (CParser::Validate(existing, existingTerm, true ) == existingTerm)");
  // Copies the TERM_FINAL too, because BeginAppend expects to find it and turn it into the join.
  for (const wchar* word = existing; word < term; ++word) buffer->words.Push(*word);
  return buffer;
}

const wchar* AppendCoded(TextBuffer* buffer, const wchar* coded) {
  // coded must lie outside this buffer: BeginAppend overwrites the terminator that the loop looks
  // for, and Push may move the words.
  BeginAppend(&buffer->words);
  for (; *coded; ++coded) buffer->words.Push(*coded);
  return Close(buffer);
}

// --- substitution (the input is known valid)

struct Substituter {
  TArray<wchar>* out;
  uint32_t first, last;
  // Given the parameter's number, returns the coded string to put in its place, or null for an
  // empty literal. The answer is copied out before the next call.
  TextSubstituteFunc callback;

  const wchar* Chars(const wchar* data) {
    for (; *data != TERM_INTERMEDIATE; ++data) out->Push(*data);
    out->Push(TERM_INTERMEDIATE);
    return data + 1;
  }
  const wchar* CopyValueWords(const wchar* data) {
    for (; *data & WORD_BIT_MORE; ++data) out->Push(*data);
    out->Push(*data);
    return data + 1;
  }
  // Follows the same grammar as Walker but checks no bounds, so the input must have passed
  // Validate, which also limits the recursion here.
  const wchar* Sequence(const wchar* data) {
    for (;;) {
      wchar word = *data;
      if (word == TERM_INTERMEDIATE || word == TERM_FINAL) {
        out->Push(word);
        return data + 1;
      }
      if (word == CONCAT_LITERAL) {
        out->Push(word);
        data = Chars(data + 1);
        continue;
      }
      if (word == CONCAT_CODED) {
        out->Push(word);
        ++data;
      }
      data = CopyValueWords(data);
      if (*data & WORD_BIT_MORE) data = CopyValueWords(data);
      while (*data > CONCAT_LITERAL) {
        wchar param = *data++;
        uint32_t kind = param - WORD_VALUE_BASE;
        if (IsParamSegment(param)) {
          out->Push(param);
          data = Sequence(data);
        } else if (IsParamLiteral(param)) {
          out->Push(param);
          data = Chars(data);
        } else if (kind >= first && kind <= last) {
          // The number is consumed whatever the answer. With first = 13, kind 14 becomes segment
          // kind 11, or literal kind 8 if the answer is null: 0x10E 0x1C8 then turns into 0x108 1.
          uint32_t value = ReadValue(&data);
          const wchar* coded = callback(value);
          if (coded) {
            out->Push(wchar(WORD_VALUE_BASE + TEXT_PARAM_SEGMENT_1 + (kind - first)));
            for (; *coded; ++coded) out->Push(*coded);
          } else {
            out->Push(wchar(WORD_VALUE_BASE + TEXT_PARAM_LITERAL_1 + (kind - first)));
          }
          out->Push(TERM_INTERMEDIATE);
        } else {
          out->Push(param);
          data = CopyValueWords(data);
        }
      }
    }
  }
};

const wchar* EncodeIdZero(TextBuffer* buffer) {
  // Drops whatever a failed substitution has already written. The result is 0x100 0.
  buffer->words.Clear();
  WriteValue(&buffer->words, 0);
  return Close(buffer);
}

}  // namespace

// Returns the place after the terminator that ended the sequence, or null on a violation. Only a
// result equal to end means valid: 0x105 1 0 gives a pointer one word short of it.
const wchar* CParser::Validate(const wchar* data, const wchar* end, bool asserting) {
  TextParserEntry entry(data, end);
  return Walker(data, end, asserting).Sequence(data);
}

bool TextValidateCoded(const wchar* coded) {
  // Stricter than the grammar: the first word must belong to an id, so an empty string, a leading
  // join and a leading literal run are refused.
  if (!coded || (coded[0] & ~WORD_BIT_MORE) < WORD_VALUE_BASE) return false;
  const wchar* term = CodedTerm(coded);
  return CParser::Validate(coded, term, false) == term;
}

const wchar* TextEncode(uint32_t stringId) {
  const uintptr_t end = 0;
  return TextEncodeParamsV(stringId, 1, &end);
}

const wchar* TextEncodeParamsV(uint32_t stringId, unsigned count, const uintptr_t* slots) {
  TextContext* context = TextGetContext();
  TextBuffer* buffer = TextAcquireBuffer(context);
  buffer->words.Clear();
  EncodeRef(context, &buffer->words, stringId, count, slots);
  return Close(buffer);
}

const wchar* TextEncodeInto(TextBuffer* buffer, uint32_t stringId) {
  const uintptr_t end = 0;
  return TextEncodeIntoParamsV(buffer, stringId, 1, &end);
}

const wchar* TextEncodeIntoParamsV(TextBuffer* buffer, uint32_t stringId, unsigned count,
                                   const uintptr_t* slots) {
  ASSERTMSG(buffer, "buffer");
  buffer->words.Clear();
  EncodeRef(TextGetContext(), &buffer->words, stringId, count, slots);
  return Close(buffer);
}

const wchar* TextAppendInto(TextBuffer* buffer, uint32_t stringId) {
  const uintptr_t end = 0;
  return TextAppendIntoParamsV(buffer, stringId, 1, &end);
}

const wchar* TextAppendIntoParamsV(TextBuffer* buffer, uint32_t stringId, unsigned count,
                                   const uintptr_t* slots) {
  AssertEmptyOrValid(buffer);
  BeginAppend(&buffer->words);
  EncodeRef(TextGetContext(), &buffer->words, stringId, count, slots);
  return Close(buffer);
}

const wchar* TextAppendCodedInto(TextBuffer* buffer, const wchar* coded) {
  AssertEmptyOrValid(buffer);
  AssertCoded(coded);
  return AppendCoded(buffer, coded);
}

const wchar* TextConcatCoded(const wchar* existing, const wchar* coded) {
  // existing stays unchanged, unlike the buffer given to TextAppendCodedInto, which is extended in
  // place.
  TextBuffer* buffer = ScratchCopy(TextGetContext(), existing);
  AssertCoded(coded);
  return AppendCoded(buffer, coded);
}

const wchar* TextAppend(const wchar* existing, uint32_t stringId) {
  const uintptr_t end = 0;
  return TextAppendParamsV(existing, stringId, 1, &end);
}

const wchar* TextAppendParamsV(const wchar* existing, uint32_t stringId, unsigned count,
                               const uintptr_t* slots) {
  TextContext* context = TextGetContext();
  TextBuffer* buffer = ScratchCopy(context, existing);
  BeginAppend(&buffer->words);
  EncodeRef(context, &buffer->words, stringId, count, slots);
  return Close(buffer);
}

const wchar* TextReencodeParamsV(const wchar* coded, unsigned count, const uintptr_t* slots) {
  ASSERTMSG(coded, "codedString");
  TextBuffer* buffer = TextAcquireBuffer(TextGetContext());
  buffer->words.Clear();
  // Takes only the first reference's id and key; its old parameters and anything joined after it
  // are left out.
  const wchar* source = CopyValue(&buffer->words, coded);
  if (*source & WORD_BIT_MORE) CopyValue(&buffer->words, source);
  WriteParams(&buffer->words, count, slots);
  return Close(buffer);
}

const wchar* TextSubstituteParams(const wchar* coded, uint32_t firstKind, uint32_t lastKind,
                                  TextSubstituteFunc callback) {
  ASSERTMSG(coded, "codedString");
  ASSERTMSG(callback, "callback");
  // Three is the limit because kind - firstKind picks one of three segment kinds or three literal
  // kinds.
  ASSERTMSG(firstKind >= 1 && firstKind <= lastKind && lastKind <= TEXT_PARAM_LAST &&
                lastKind - firstKind < 3,
            "a range of at most three parameter kinds");
  for (uint32_t kind = firstKind; kind <= lastKind; ++kind)
    ASSERTMSG(IsParamNumeric(wchar(WORD_VALUE_BASE + kind)), "IsParamNumeric(data)");
  TextBuffer* buffer = TextAcquireBuffer(TextGetContext());
  buffer->words.Clear();
  // Coded strings from servers come here: check, never assert.
  unsigned length = StrLen(coded);
  if (CParser::Validate(coded, coded + length + 1, false) != coded + length + 1) {
    LogMsgA(2, "Text: Invalid coded string (%u words)", length);
    return EncodeIdZero(buffer);
  }
  Substituter substituter{&buffer->words, firstKind, lastKind, callback};
  substituter.Sequence(coded);
  // The callback's answers are checked only here, and one bad word turns the whole result into id
  // zero. A non-null answer also adds a nesting level, so replacing a number inside 32 nested
  // segments exceeds the limit and gives id zero too.
  if (CParser::Validate(buffer->Ptr(), buffer->Term(), false) != buffer->Term())
    return EncodeIdZero(buffer);
  // Close isn't needed, as the Substituter has already copied the TERM_FINAL.
  return buffer->Ptr();
}
