/*
 * Answers which other sequence to try when a model lacks one, and reads variants, lengths and
 * event times from a model's sequences. A static initialiser hashes the constant rows into an
 * open-addressed table and derives the variant pairs, which it passes to the model module; after
 * that the tables are only read. Fallback lookups use this table alone, while the other helpers
 * query the model on each call. SEQ_NONE runs through all of it as "no sequence", and the duration
 * and event helpers accept it as an index.
 */
#include "krz/agentview/avseq.h"

#include <cmath>
#include <string>
#include <unordered_set>

#include "base/rtl/assert.h"
#include "base/rtl/hash.h"
#include "base/rtl/log.h"
#include "base/rtl/random.h"
#include "engine/model/mdldata.h"
#include "engine/model/mdlobject.h"
#include "engine/model/mdlseq.h"

namespace {

struct SeqRow {
  uint32_t id, first, second, variant;
};
// Also marks an empty slot in the lookup table, so no row may use it as its id.
constexpr uint32_t N = SEQ_NONE;
constexpr uint32_t V = 0x9F04883Fu;
// Fallbacks may point at each other: 0x3712868A leads to 0x33E46F23 and back. A caller must
// therefore step through the attempts of one id and not follow the chain. AV_SEQ_ROWS must match
// the rows here, as missing ones would be filled with zeros and entered under id 0.
constexpr SeqRow kRows[AV_SEQ_ROWS] = {
    {0x337C96C1, 0x3712868A, N, V},          {0x34D2901F, 0x337C96C1, 0x3712868A, V},
    {0x30213BC4, 0x3001EFF5, N, V},          {0x3001DCFE, 0x337C96C1, 0x3712868A, V},
    {0x33E47BF0, N, N, N},                   {0x3001EFF5, 0x338019B5, N, V},
    {0x37128598, 0x3712868A, 0x33E46F23, N}, {0x33E46E31, 0x33E46F23, N, N},
    {0x370D234D, 0x33E48D3C, N, N},          {0x372F7BDC, 0x33E48DF5, N, N},
    {0x30022D0D, 0x3001CE8E, N, N},          {0x3001CE8E, 0x3001EFF5, N, V},
    {0x3011E7B1, 0x337C96C1, N, V},          {0x35B1C59C, 0x33E46F23, N, N},
    {0x365BD0E4, 0x365BEA51, 0x365BE353, V}, {0x37136D6F, 0x371386DC, 0x365BEA51, V},
    {0x372D0C35, 0x372D25A2, 0x365BEA51, V}, {0x35A3BF31, 0x365BE353, 0x365BEA51, V},
    {0x365BEA51, 0x37316AC3, 0x365BE353, V}, {0x371386DC, 0x365BEA51, 0x365BE353, V},
    {0x372D25A2, 0x365BEA51, 0x365BE353, V}, {0x304ED229, 0x365BEA51, 0x365BE353, V},
    {0x304FEF53, 0x365BEA51, 0x365BE353, V}, {0x37316AC3, 0x365BEA51, 0x365BE353, V},
    {0x300025FB, 0x33E46F23, N, N},          {0x33E48D3C, 0x33E46F23, N, N},
    {0x305EA15B, 0x30321B82, 0x3158BD67, V}, {0x34249693, 0x35731EB7, 0x305009BE, V},
    {0x30398267, 0x305009BE, 0x337C96C1, V}, {0x3160244C, 0x30398267, 0x305009BE, V},
    {0x305009BE, 0x3176ABA3, 0x337C96C1, V}, {0x3176ABA3, 0x305009BE, 0x337C96C1, V},
    {0x3869A0D8, 0x3712868A, N, N},          {0x37306E37, 0x305009BE, 0x337C96C1, V},
    {0x30500FF1, 0x37306E37, 0x337C96C1, V}, {0x35621277, 0x35731EB7, 0x305009BE, V},
    {0x30321B82, 0x3158BD67, 0x3712868A, V}, {0x3158BD67, 0x30321B82, 0x3712868A, V},
    {0x36557AF2, 0x30321B82, 0x3158BD67, V}, {0x3719E6E0, 0x30321B82, 0x33E46F23, V},
    {0x300F0B66, 0x3712868A, N, N},          {0x3712868A, 0x33E46F23, N, N},
    {0x33D7112B, 0x300F0B66, 0x3712868A, N}, {0x33E46F23, 0x3712868A, N, N},
    {0x370D243F, 0x33D7112B, N, N},          {0x372F7CCE, 0x370D243F, N, N},
    {0x338019B5, N, N, N},                   {0x36FF1A97, 0x304FEF10, 0x33E46F23, V},
    {0x304FEF10, 0x36FF1A97, 0x33E46F23, V}, {0x33E48DF5, 0x33E48D3C, 0x33E46F23, N},
    {0x36738A6D, 0x338019B5, N, N},          {0x31B7057B, 0x300025FB, 0x33E46F23, N},
    {0x33BBD495, 0x300F0B66, 0x305009BE, V}, {0x337428C9, 0x365BE353, N, V},
    {0x3712C1C2, 0x365BE353, N, V},          {0x372C6088, 0x365BE353, N, V},
    {0x365BE353, 0x365BEA51, 0x337428C9, V},
};

// Twice the next power of two above the row count.
constexpr unsigned kSlots = 128;
// Masking replaces the modulo only because kSlots is a power of two.
constexpr unsigned kMask = kSlots - 1;
// Letters "bhwsutpd" and their values.
constexpr uint32_t kLetters[AV_SEQ_VARIANT_LETTERS] = {1, 7, 20, 17, 19, 18, 14, 3};

// Evaluated at compile time to size the pair array: 37 rows with a variant fallback times 8
// letters give 296 pairs.
constexpr unsigned CountVariantRows() {
  unsigned n = 0;
  for (const SeqRow& row : kRows) n += row.variant != N;
  return n;
}
constexpr unsigned kPairCount = CountVariantRows() * AV_SEQ_VARIANT_LETTERS;

struct SeqTables {
  SeqRow slots[kSlots];
  uint32_t pairs[kPairCount][2];
};
SeqTables s_tables;

// Builds the lookup table and the variant pairs and hands the pairs to the
// model module, before main.
struct SeqInit {
  SeqInit() {
    // Static storage starts as zeros, which would count as occupied slots with id 0, so each slot
    // is marked empty first.
    for (SeqRow& slot : s_tables.slots) slot = {N, N, N, N};
    for (const SeqRow& row : kRows) {
      // Collisions move on to the next slot, wrapping at the end. With 57 rows in 128 slots a free
      // one is always found.
      unsigned slot = THashKeyVal<unsigned>::Hash(row.id) & kMask;
      while (s_tables.slots[slot].id != N) slot = (slot + 1) & kMask;
      s_tables.slots[slot] = row;
    }
    unsigned n = 0;
    for (const SeqRow& row : kRows) {
      if (row.variant == N) continue;
      for (uint32_t letter : kLetters) {
        // The sum wraps modulo 2^32. For row 0 and letter b, 0x337C96C1 * 23 + 1 + 0xE0000000
        // gives 0x80318B58.
        s_tables.pairs[n][0] = row.id * 23u + letter + 0xE0000000u;
        s_tables.pairs[n][1] = row.variant;
        ++n;
      }
    }
    ModelSetSequenceFallbacks(kPairCount, s_tables.pairs);
  }
};
SeqInit s_init;

}  // namespace

uint32_t AvSeqGetFallback(uint32_t sequenceId, uint32_t attempt) {
  ASSERTMSG(attempt <= SEQ_FALLBACKS, "attempt <= SEQ_FALLBACKS");
  // Answered before the lookup, so an id without a row still yields itself.
  if (attempt == 0) return sequenceId;
  for (unsigned slot = THashKeyVal<unsigned>::Hash(sequenceId) & kMask, n = 0; n < kSlots;
       slot = (slot + 1) & kMask, ++n) {
    const SeqRow& row = s_tables.slots[slot];
    // An empty slot ends the probe, as insertion would have used it. Testing this before the id
    // also makes a lookup of SEQ_NONE return SEQ_NONE.
    if (row.id == N) return N;
    if (row.id == sequenceId) return attempt == 1 ? row.first : row.second;
  }
  return N;
}

float AvSeqGetDuration(HandleRec* model, uint32_t seqIndex) {
  if (seqIndex == SEQ_NONE) return 1.0f;
  // Zeroed first, so the length reads 0 if the query does not fill it in.
  MdlSequenceQuery query = {};
  ModelQuerySequence(model, seqIndex, &query);
  return query.length;
}

// Relies on sequences with the same id lying next to each other in the model, so that first plus
// an offset below count stays within them.
uint32_t AvSeqFindVariant(HandleRec* model, uint32_t sequenceId, uint32_t variant) {
  uint32_t count = 0, first = 0;
  ModelFindSequence(model, sequenceId, &count, &first);
  if (count == 0) return SEQ_NONE;
  if (count == 1) return first;
  // Numbers past the count wrap: with three sequences, variant 5 gives first + 1.
  if (variant >= 1) return first + (variant - 1) % count;
  return first + RandomGet() % count;
}

namespace {

// Model files whose event times were logged as bad (bounded: past it nothing
// more is logged).
constexpr size_t kBadEventFilesMax = 256;
// A model's name: a file-id path or a plain one (longer names are cut).
constexpr unsigned kNameChars = 260;

void LogBadEvent(HandleRec* model, float time, float length) {
  static std::unordered_set<std::u16string> s_files;
  wchar name[kNameChars] = {};
  ModelGetFileName(model, kNameChars, name);
  // The size is tested before inserting, so the set stops growing at 256 names. A failed insert
  // means that this file was already logged.
  if (s_files.size() >= kBadEventFilesMax || !s_files.insert(name).second) return;
  LogMsg(2, u"%s: sequence event at %g s beyond the sequence's %g s, taken as missing", name,
         double(time), double(length));
}

}  // namespace

float AvSeqGetEventTime(HandleRec* model, uint32_t seqIndex, uint32_t key) {
  if (seqIndex == SEQ_NONE) return INFINITY;
  uint32_t count = 0;
  const MdlEvent* events = ModelGetSequenceEvents(model, seqIndex, &count);
  for (uint32_t n = 0; n < count; ++n) {
    if (events[n].kind != key) continue;
    // Event times count from their own sequence's start: one past its end is
    // bad file data, and a trigger must never fall after the sequence.
    const float length = AvSeqGetDuration(model, seqIndex);
    // An event exactly at the end still counts. The first event with the key decides: if it lies
    // too late, the result is infinity even when another with the same key follows.
    if (events[n].time > length) {
      LogBadEvent(model, events[n].time, length);
      return INFINITY;
    }
    return events[n].time;
  }
  return INFINITY;
}

// The pointer refers to the static table, so it stays valid and must not be freed.
const uint32_t (*AvSeqGetVariantPairs(unsigned* count))[2] {
  *count = kPairCount;
  return s_tables.pairs;
}
