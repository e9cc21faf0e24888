// The parser operations of the decoder: collecting the string ids that can be
// requested, finding a reference's key, substituting decoded templates for
// ready references, and formatting a template with its parameters.
//
// The decoder hands these only coded strings that passed the grammar check
// (with its nesting bound), so the walks below need no bounds of their own.
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "engine/text/textint.h"

// Walks coded strings by recursive descent: a sequence is a run of literals and references, and a
// segment parameter of a reference holds another sequence. Resolution goes from the inside out.
// The collecting walk yields the references with no reference in their segments, and each
// substitution pass turns the ready references to one id into literal runs and reports the
// references this made ready. Formatting can therefore rely on segments that hold only literal
// runs. The collect, find-key and substitute calls record themselves in the thread's context while
// they run.
TextParserEntry::TextParserEntry(const wchar* data, const wchar* end, uint32_t substituteId,
                                 const wchar* substituteTemplate)
    : m_context(static_cast<TextContext*>(PropGet(PROP_SLOT_TEXT))) {
  if (!m_context) return;
  ASSERTMSG(!m_context->parserDataStart, "!context->parserDebugDataStart");
  m_context->parserDataStart = data;
  m_context->parserDataEnd = end;
  m_context->parserSubstituteId = substituteId;
  m_context->parserSubstituteTemplate = substituteTemplate;
}

TextParserEntry::~TextParserEntry() {
  // Tests the same pointer as the constructor. Clearing the data start is what lets the next
  // parser call pass the constructor's assertion.
  if (!m_context) return;
  m_context->parserDataStart = nullptr;
  m_context->parserDataEnd = nullptr;
  m_context->parserSubstituteId = 0;
  m_context->parserSubstituteTemplate = nullptr;
}

namespace {

// Position gives the slot: the hash at index i selects slot i + 1, so reordering the entries
// changes which parameter a tag shows.
constexpr uint32_t kSlotHashes[9] = {
    0x5829E095, 0x7C9A0264, 0xA8306315, 0x7D560162, 0x24A97EA7,
    0xA9970028, 0x91B35395, 0xEE949334, 0x11325663,
};

// Expects the first character of a run, past its CONCAT_LITERAL word. Only TERM_INTERMEDIATE stops
// the scan.
const wchar* SkipChars(const wchar* data) {
  while (*data != TERM_INTERMEDIATE) ++data;
  return data + 1;
}

const wchar* SkipValue(const wchar* data) {
  while (*data & WORD_BIT_MORE) ++data;
  return data + 1;
}

// Digits come most significant first, and every word but the last carries WORD_BIT_MORE. Digits 2
// then 5 give 2 * WORD_DIGIT_RADIX + 5. The cursor ends on the word after the value.
uint32_t ReadValue(const wchar** data) {
  uint32_t value = 0;
  const wchar* word = *data;
  for (; *word & WORD_BIT_MORE; ++word)
    value = (value + (*word & ~WORD_BIT_MORE) - WORD_VALUE_BASE) * WORD_DIGIT_RADIX;
  value += *word - WORD_VALUE_BASE;
  *data = word + 1;
  return value;
}

// Same encoding as ReadValue, but accumulated in 64 bits, so a key keeps its upper half.
uint64_t ReadKey(const wchar** data) {
  uint64_t value = 0;
  const wchar* word = *data;
  for (; *word & WORD_BIT_MORE; ++word)
    value = (value + (*word & ~WORD_BIT_MORE) - WORD_VALUE_BASE) * WORD_DIGIT_RADIX;
  value += *word - WORD_VALUE_BASE;
  *data = word + 1;
  return value;
}

// Skips one parameter (its word already read).
const wchar* SkipParam(wchar param, const wchar* data);

// Skips a sequence up to and including its terminator.
const wchar* SkipSequence(const wchar* data) {
  for (;;) {
    wchar word = *data;
    if (word == TERM_INTERMEDIATE || word == TERM_FINAL) return data + 1;
    if (word == CONCAT_LITERAL) {
      data = SkipChars(data + 1);
      continue;
    }
    if (word == CONCAT_CODED) ++data;
    data = SkipValue(data);
    // The key is optional and is recognised by WORD_BIT_MORE on its first word, so a key of a
    // single word would not be seen as one.
    if (*data & WORD_BIT_MORE) data = SkipValue(data);
    // Parameter words compare above CONCAT_LITERAL, so the next concatenation or terminator ends
    // the list.
    while (*data > CONCAT_LITERAL) {
      wchar param = *data++;
      data = SkipParam(param, data);
    }
  }
}

const wchar* SkipParam(wchar param, const wchar* data) {
  if (IsParamSegment(param)) return SkipSequence(data);
  if (IsParamLiteral(param)) return SkipChars(data);
  return SkipValue(data);
}

// Whether a nested sequence holds anything but literal runs.
bool SequenceHasRef(const wchar* data) {
  // The first word that is neither a literal run nor a terminator starts a reference, so there is
  // no need to look deeper.
  for (;;) {
    wchar word = *data;
    if (word == TERM_INTERMEDIATE || word == TERM_FINAL) return false;
    if (word != CONCAT_LITERAL) return true;
    data = SkipChars(data + 1);
  }
}

// A reference is ready when none of its segment parameters holds a reference.
bool IsReady(const wchar* params) {
  while (*params > CONCAT_LITERAL) {
    wchar param = *params++;
    if (IsParamSegment(param) && SequenceHasRef(params)) return false;
    params = SkipParam(param, params);
  }
  return true;
}

const wchar* CollectSequence(const wchar* data, TArray<uint32_t>* ids, bool* enclosingHasRef) {
  for (;;) {
    wchar word = *data;
    if (word == TERM_INTERMEDIATE || word == TERM_FINAL) return data + 1;
    if (word == CONCAT_LITERAL) {
      data = SkipChars(data + 1);
      continue;
    }
    if (word == CONCAT_CODED) ++data;
    uint32_t id = ReadValue(&data);
    if (*data & WORD_BIT_MORE) data = SkipValue(data);
    // Set for every reference found in a segment, ready or not, since either kind keeps the
    // enclosing reference from being formatted.
    if (enclosingHasRef) *enclosingHasRef = true;
    bool segmentsHaveRef = false;
    while (*data > CONCAT_LITERAL) {
      wchar param = *data++;
      data = IsParamSegment(param) ? CollectSequence(data, ids, &segmentsHaveRef)
                                   : SkipParam(param, data);
    }
    // Decided only after all parameters were walked. For A with B in a segment, B is pushed and A
    // is not. An id that occurs twice is pushed twice.
    if (!segmentsHaveRef) ids->Push(id);
  }
}

const wchar* FindKeySequence(const wchar* data, uint32_t id, uint64_t* key) {
  for (;;) {
    wchar word = *data;
    if (word == TERM_INTERMEDIATE || word == TERM_FINAL) return data + 1;
    if (word == CONCAT_LITERAL) {
      data = SkipChars(data + 1);
      continue;
    }
    if (word == CONCAT_CODED) ++data;
    uint32_t refId = ReadValue(&data);
    uint64_t refKey = (*data & WORD_BIT_MORE) ? ReadKey(&data) : 0;
    // Stored before the segments are walked, so a nested or later reference to the same id
    // overwrites it.
    if (refId == id) *key = refKey;
    while (*data > CONCAT_LITERAL) {
      wchar param = *data++;
      data = IsParamSegment(param) ? FindKeySequence(data, id, key) : SkipParam(param, data);
    }
  }
}

bool IdsBelowSequence(const wchar** cursor, uint64_t limit) {
  const wchar* data = *cursor;
  for (;;) {
    wchar word = *data;
    if (word == TERM_INTERMEDIATE || word == TERM_FINAL) {
      *cursor = data + 1;
      return true;
    }
    if (word == CONCAT_LITERAL) {
      data = SkipChars(data + 1);
      continue;
    }
    if (word == CONCAT_CODED) ++data;
    // The limit is exclusive: with limit 100, id 99 passes and 100 fails. On failure the cursor is
    // left unmoved, and the callers stop at once.
    if (ReadValue(&data) >= limit) return false;
    if (*data & WORD_BIT_MORE) data = SkipValue(data);
    while (*data > CONCAT_LITERAL) {
      wchar param = *data++;
      if (IsParamSegment(param)) {
        if (!IdsBelowSequence(&data, limit)) return false;
      } else {
        data = SkipParam(param, data);
      }
    }
  }
}

// One instance covers all segments of one kept reference. The nested Sequence calls fill it in,
// and the reference's own loop reads it afterwards.
struct SubstituteFlags {
  bool segmentsFree;  // no segment holds a reference any more
  bool substituted;   // something inside the segments was substituted
};

// The source is read while dest grows, so the two must be separate buffers.
struct Substitution {
  uint32_t id;
  const wchar* tmpl;
  TArray<wchar>* dest;
  TArray<uint32_t>* ids;

  const wchar* CopyChars(const wchar* data) {
    for (; *data != TERM_INTERMEDIATE; ++data) dest->Push(*data);
    dest->Push(TERM_INTERMEDIATE);
    return data + 1;
  }
  const wchar* CopyUntil(const wchar* from, const wchar* to) {
    for (; from < to; ++from) dest->Push(*from);
    return to;
  }

  const wchar* Sequence(const wchar* data, SubstituteFlags* enclosing) {
    for (;;) {
      wchar word = *data;
      if (word == TERM_INTERMEDIATE || word == TERM_FINAL) {
        dest->Push(word);
        return data + 1;
      }
      if (word == CONCAT_LITERAL) {
        dest->Push(word);
        data = CopyChars(data + 1);
        continue;
      }
      const wchar* refStart = data;
      if (word == CONCAT_CODED) ++data;
      uint32_t refId = ReadValue(&data);
      if (*data & WORD_BIT_MORE) data = SkipValue(data);
      // A reference to the wanted id that is not ready is kept and its segments are walked, so an
      // inner reference to the same id can still be replaced in this pass.
      if (refId == id && IsReady(data)) {
        if (enclosing) enclosing->substituted = true;
        // The formatted text is wrapped as a literal run, which replaces the id, key and
        // parameters and keeps the output a valid sequence.
        dest->Push(CONCAT_LITERAL);
        data = TextParseFormat(data, tmpl, dest);
        dest->Push(TERM_INTERMEDIATE);
        continue;
      }
      // Any reference that stays blocks the enclosing one, even if a sibling was substituted.
      if (enclosing) enclosing->segmentsFree = false;
      data = CopyUntil(refStart, data);
      SubstituteFlags own{true, false};
      while (*data > CONCAT_LITERAL) {
        wchar param = *data++;
        dest->Push(param);
        if (IsParamSegment(param))
          data = Sequence(data, &own);
        else if (IsParamLiteral(param))
          data = CopyChars(data);
        else
          data = CopyUntil(data, SkipValue(data));
      }
      // Both flags are needed. If A holds B and C, substituting B leaves C, so A is not reported;
      // substituting C later reports it. Without the substituted test, references that were ready
      // before this pass would be reported again.
      if (own.segmentsFree && own.substituted) ids->Push(refId);
    }
  }
};

// Writes v in decimal with the separator and number spans.
void WriteNumber(TArray<wchar>* dest, uint32_t value) {
  // Ten digits hold the largest 32-bit value, 4294967295.
  wchar digits[10];
  unsigned count = 0;
  uint32_t rest = value;
  do {
    digits[count++] = wchar(u'0' + rest % 10);
    rest /= 10;
  } while (rest);
  static const wchar kSep[] = u"[sep]";
  for (unsigned i = count; i-- > 0;) {
    dest->Push(digits[i]);
    // Digits are stored lowest first, so i is the number of digits still to come. 1234567 becomes
    // 1[sep]234[sep]567[plur], while 0 gives 0[plur].
    if (i && i % 3 == 0)
      for (const wchar* c = kSep; *c; ++c) dest->Push(*c);
  }
  const wchar* number = value == 1 ? u"[sing]" : u"[plur]";
  for (; *number; ++number) dest->Push(*number);
}

// The first parameter that matches slot, or null.
const wchar* FindParam(const wchar* params, unsigned slot, wchar* paramWord) {
  while (*params > CONCAT_LITERAL) {
    wchar param = *params++;
    unsigned kind = param - WORD_VALUE_BASE;
    // Kinds 1 to 9 are their own slot and kinds 10 to 12 share slots 7 to 9, so kind 11 answers to
    // slot 8. Other kinds give 0, which no caller asks for.
    unsigned paramSlot = kind <= 9 ? kind : kind <= 12 ? kind - 3 : 0;
    if (paramSlot == slot) {
      *paramWord = param;
      return params;
    }
    params = SkipParam(param, params);
  }
  return nullptr;
}

void WriteParam(TArray<wchar>* dest, wchar param, const wchar* data) {
  if (IsParamSegment(param)) {
    while (*data != TERM_INTERMEDIATE) {
      // Holds because only ready references are formatted; a reference left in the segment would
      // have no text to write.
      ASSERTMSG(*data == CONCAT_LITERAL, "*data == CONCAT_LITERAL");
      for (++data; *data != TERM_INTERMEDIATE; ++data) dest->Push(*data);
      ++data;
    }
  } else if (IsParamLiteral(param)) {
    for (; *data != TERM_INTERMEDIATE; ++data) dest->Push(*data);
  } else {
    ASSERTMSG(IsParamNumeric(param), "IsParamNumeric(checkData)");
    WriteNumber(dest, ReadValue(&data));
  }
}

}  // namespace

bool TextParseIdsBelow(const wchar* data, uint64_t limit) { return IdsBelowSequence(&data, limit); }

unsigned TextTagSlot(uint32_t hash) {
  for (unsigned i = 0; i < 9; ++i)
    if (kSlotHashes[i] == hash) return i + 1;
  return 0;
}

const wchar* TextParseCollectIds(const wchar* data, const wchar* end, TArray<uint32_t>* ids) {
  TextParserEntry entry(data, end);
  return CollectSequence(data, ids, nullptr);
}

const wchar* TextParseFindKey(const wchar* data, const wchar* end, uint32_t id, uint64_t* key) {
  TextParserEntry entry(data, end);
  return FindKeySequence(data, id, key);
}

const wchar* TextParseSubstitute(const wchar* data, const wchar* end, uint32_t id,
                                 const wchar* tmpl, TArray<wchar>* dest, TArray<uint32_t>* ids) {
  TextParserEntry entry(data, end, id, tmpl);
  Substitution substitution{id, tmpl, dest, ids};
  return substitution.Sequence(data, nullptr);
}

// Opens no TextParserEntry of its own: it runs inside TextParseSubstitute, whose entry is still
// active, and a second one would trip the assertion.
const wchar* TextParseFormat(const wchar* params, const wchar* tmpl, TArray<wchar>* dest) {
  const wchar* t = tmpl;
  for (;;) {
    while (*t && *t != u'%') dest->Push(*t++);
    if (!*t) break;
    // Tested before tags, so a doubled percent sign is written as one: "50%% off" gives "50% off".
    if (t[1] == u'%') {
      dest->Push(u'%');
      t += 2;
      continue;
    }
    unsigned slot = TextTagSlot(StrHashI(t + 1, 5));
    const wchar* close = t + 1;
    while (*close && *close != u'%') ++close;
    if (!*close) break;  // an unclosed tag drops the rest
    t = close + 1;
    // An unknown tag writes nothing, and neither does a known one whose parameter is absent.
    if (!slot) continue;
    wchar param;
    if (const wchar* data = FindParam(params, slot, &param)) WriteParam(dest, param, data);
  }
  // Tags may use parameters in any order, repeatedly or not at all, so params has not moved yet.
  // This walk finds the end of the list, where the caller resumes, even after an unclosed tag.
  while (*params > CONCAT_LITERAL) {
    wchar param = *params++;
    params = SkipParam(param, params);
  }
  return params;
}
