#include "krz/ui/game/agenttext/atavoid.h"

#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/rtl/assert.h"

namespace {

using Registry = THashTableDeclare<AtAvoid, THashKeyVal<uint32_t>, &AtAvoid::m_registryLink>;

// Made on the first start-up and kept for the process (the registry's links
// and slots outlive every game view).
alignas(Registry) unsigned char s_registryStorage[sizeof(Registry)];
alignas(AtAvoidList) unsigned char s_listStorage[2][sizeof(AtAvoidList)];
Registry* s_registry = nullptr;
AtAvoidList* s_lists[2] = {nullptr, nullptr};
uint32_t s_sortedList = 0;
uint32_t s_avoidCount = 0;

float Centre(const AtAvoid* text) { return (text->rect.y0 + text->rect.y1) / 2; }

}  // namespace

AtAvoid::AtAvoid(FrameId frameId) : AtBase(frameId), THashKeyVal<uint32_t>(frameId) {
  ASSERTMSG(s_registry, "s_registry");
  s_registry->Add(this);
  ++s_avoidCount;
}

AtAvoid::~AtAvoid() {
  ASSERTMSG(s_avoidCount, "s_avoidCount");
  m_sortedLink.Unlink();
  s_registry->Remove(this);
  --s_avoidCount;
}

bool AtAvoid::UpdatePosition() { return AtBase::UpdatePosition(); }

uint32_t AtAvoidGetCount() { return s_avoidCount; }

AtAvoid* AtAvoidFind(FrameId frame) {
  return s_registry ? s_registry->Find(THashKeyVal<uint32_t>(frame)) : nullptr;
}

void AtAvoidStartup() {
  if (s_registry) return;
  s_registry = new (s_registryStorage) Registry();
  s_registry->SetSlotCount(HASH_INITIAL_SLOTS);
  for (uint32_t i = 0; i < 2; ++i) s_lists[i] = new (s_listStorage[i]) AtAvoidList();
}

void AtAvoidShutdown() {
  if (!s_registry) return;
  // Deleting a label takes it out of the registry.
  while (AtAvoid* text = s_registry->Head()) delete text;
}

// Each later text T goes to the lowest position at or above its own where no
// earlier text overlaps it. Pushing T up by an overlapping O's top minus T's
// bottom, and scanning again until nothing overlaps, ends there whatever the
// order of the scan: every position between T's bottom and O's top overlaps
// O, so no free position is ever skipped.
//
// The scan of every earlier text is quadratic; the layout below gives the
// same placements from x buckets of the texts already placed, each sorted by
// bottom, and keeps this plain form for coordinates where float sums stop
// being exact enough for the argument above (huge or not finite values, or
// heights below a quarter unit).
namespace {

void LayoutPairwise(AtAvoidList* sorted, AtAvoid* first) {
  for (AtAvoid* text = sorted->Next(first); text; text = sorted->Next(text)) {
    FrameRect& r = text->rect;
    const float height = r.y1 - r.y0;
    float bottom = r.y0;
    bool moved = true;
    while (moved) {
      moved = false;
      for (AtAvoid* other = first; other != text; other = sorted->Next(other)) {
        const FrameRect& o = other->rect;
        if (!((r.x0 > o.x0 ? r.x0 : o.x0) < (r.x1 < o.x1 ? r.x1 : o.x1))) continue;
        if ((bottom > o.y0 ? bottom : o.y0) < (bottom + height < o.y1 ? bottom + height : o.y1)) {
          bottom = o.y1;
          moved = true;
        }
      }
    }
    if (bottom != r.y0) {
      text->origin.y += bottom - r.y0;
      r.y0 = bottom;
      r.y1 = bottom + height;
    }
  }
}

// Within these bounds every coordinate a pass can reach (the start values
// plus the sum of the heights) stays below 2^20, where a float's step is
// 1/8: adding a height of at least 1/4 always moves a bottom, and a top
// never lies more than 1/8 above bottom + height.
constexpr float kFastLimit = 524288.0f;  // 2^19
constexpr float kFastMinHeight = 0.25f;
constexpr uint32_t kMaxBuckets = 64;
constexpr float kInfinity = __builtin_inff();

// An active text of the pass (positive height and width: the only ones that
// can move or push; the others keep their place), its rectangle read once
// from the label, and the buckets it covers.
struct Item {
  AtAvoid* text;
  float x0, y0, x1, y1;
  uint32_t first, last;
};
// A placed text in a bucket, stored as {-x0, x1, -y0, y1}: the sweep's four
// tests are then one comparison of the text's {-x1, x0, -top, bottom}
// against it, lane by lane "less than" (negation is exact, and no value of
// the pass is a NaN). Each bucket's entries end with a sentinel whose bottom
// is +infinity, where every sweep stops.
struct alignas(16) Entry {
  float negX0, x1, negY0, y1;
};

// Reused from frame to frame: they grow when a frame has more texts than any
// before and never shrink, so a steady frame allocates nothing.
std::vector<Item> s_items;
std::vector<Entry> s_entries;
uint32_t s_bucketStart[kMaxBuckets + 1];
uint32_t s_bucketCount[kMaxBuckets];  // entries, not counting the sentinel
uint32_t s_cursor[kMaxBuckets];
uint32_t s_hint[kMaxBuckets];  // FirstAbove's last answer per bucket

// True when all four coordinates lie within +-kFastLimit (false for NaN).
inline bool RectFinite(const FrameRect& r) {
#if defined(__SSE2__)
  const __m128 v = _mm_loadu_ps(&r.x0);
  const __m128 magnitude = _mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)));
  return _mm_movemask_ps(_mm_cmple_ps(magnitude, _mm_set1_ps(kFastLimit))) == 15;
#else
  const auto finite = [](float v) { return v >= -kFastLimit && v <= kFastLimit; };
  return finite(r.x0) && finite(r.y0) && finite(r.x1) && finite(r.y1);
#endif
}

// The first entry of a bucket whose bottom lies above floor (entries are
// sorted by their bottoms). Texts come in order of height, so the answer is
// mostly at or next to the last one for the bucket (s_hint): those two
// places are tried before the halving search, which then runs on the side
// of the hint where the answer lies. The hint is only a guess: any value
// gives the same answer.
inline uint32_t FirstAbove(uint32_t bucket, float floor) {
  const Entry* entries = s_entries.data() + s_bucketStart[bucket];
  const uint32_t count = s_bucketCount[bucket];
  const float negFloor = -floor;  // bottom > floor: -bottom < -floor
  uint32_t& hint = s_hint[bucket];
  uint32_t lo = 0, hi = count;
  if (hint < count && entries[hint].negY0 < negFloor) {
    if (hint == 0 || !(entries[hint - 1].negY0 < negFloor)) return hint;
    hi = hint - 1;
  } else if (hint < count) {
    lo = hint + 1;
    if (lo == count || entries[lo].negY0 < negFloor) return hint = lo;
    ++lo;
  } else if (count == 0 || !(entries[count - 1].negY0 < negFloor)) {
    return count;
  } else {
    hi = count - 1;
  }
  // The answer lies in lo..hi: every entry before lo is at or below floor,
  // the one at hi (if any) above it.
  while (lo < hi) {
    const uint32_t mid = (lo + hi) / 2;
    if (entries[mid].negY0 < negFloor)
      hi = mid;
    else
      lo = mid + 1;
  }
  return hint = lo;
}

// A text as it climbs: {-x1, x0, -top, bottom}, the lanes the sweep
// compares with an entry's.
#if defined(__SSE2__)
using Climb = __m128;
inline Climb MakeClimb(float x0, float x1, float bottom, float height) {
  return _mm_setr_ps(-x1, x0, -(bottom + height), bottom);
}
inline float ClimbBottom(Climb climb) {
  return _mm_cvtss_f32(_mm_shuffle_ps(climb, climb, _MM_SHUFFLE(3, 3, 3, 3)));
}
#else
struct Climb {
  float negX1, x0, negTop, bottom;
};
inline Climb MakeClimb(float x0, float x1, float bottom, float height) {
  return {-x1, x0, -(bottom + height), bottom};
}
inline float ClimbBottom(const Climb& climb) { return climb.bottom; }
#endif

// Raises the climbing text's bottom past every entry of one bucket from
// *cursor on that overlaps it, leaves *cursor at the first entry starting at
// or above the text's top and tells whether the bottom rose. The entries
// passed over overlap the text at no higher bottom either, so a later sweep
// of the bucket resumes there.
//
// One step is one four-lane comparison: an entry pushes when all four hold
// (its x span overlaps the text's, it starts below the top and ends above
// the bottom); the sweep ends at the first entry starting at or above the
// top (sorted by bottom, no later one can overlap), at the latest at the
// sentinel. A push moves bottom to the entry's top and the top with it:
// -top = -height - y1, the negated sum bottom + height.
//
// On the crowd, most steps push (about 2,200 of 2,900 per pass, with 213
// bucket visits and insertions: each text climbs the stack of its clump), so
// the steps themselves are what costs; the four-lane step halves the
// instructions of the three-branch scalar one. Measured and dropped before
// this form (crowd, stack, a uniform 200 on the screen; new/old): per-bucket
// floor cursors advanced with the texts instead of the search (1.01x,
// 1.04x); a four-wide sweep of four entries at a time with the running
// maximum of the tops (1.22x, 1.01x); summaries of neighbouring pairs of
// entries (1.07x, 0.92x, 1.22x); a scalar branch-free test with a max (about
// 1.4x); a branch-free halving search (about 1.4x). Counted, not built:
// merged runs of the entries with the x span all their members share (the
// steps fall only from 2,800 to 2,500) and per-edge unions of the entries
// crossing each bucket edge (513 steps and 254 jumps, but three times the
// bucket visits and 2.5 times the insertions).
inline bool SweepBucket(uint32_t bucket, uint32_t* cursor, Climb* climb, float height) {
  const Entry* entries = s_entries.data() + s_bucketStart[bucket];
  const Entry* e = entries + *cursor;
  bool pushed = false;
#if defined(__SSE2__)
  Climb text = *climb;
  const __m128 negHeight = _mm_set1_ps(-height);
  for (;; ++e) {
    const __m128 o = _mm_load_ps(&e->negX0);
    const int pass = _mm_movemask_ps(_mm_cmplt_ps(text, o));
    if (pass == 15) [[likely]] {
      // Lanes 2 and 3 become {-(y1 + height), y1}.
      const __m128 raised = _mm_unpackhi_ps(_mm_sub_ps(negHeight, o), o);
      text = _mm_shuffle_ps(text, raised, _MM_SHUFFLE(3, 2, 1, 0));
      pushed = true;
      continue;
    }
    if (!(pass & 4)) break;
  }
  *climb = text;
#else
  Climb& text = *climb;
  for (;; ++e) {
    if (!(text.negTop < e->negY0)) break;
    if (text.negX1 < e->negX0 && text.x0 < e->x1 && text.bottom < e->y1) {
      text.bottom = e->y1;
      text.negTop = -(e->y1 + height);
      pushed = true;
    }
  }
#endif
  *cursor = uint32_t(e - entries);
  return pushed;
}

// Into the bucket's entries, sorted by bottom (texts come in order of
// height, so mostly at the end). The sentinel moves up one.
inline void InsertEntry(uint32_t bucket, const Entry& entry) {
  Entry* entries = s_entries.data() + s_bucketStart[bucket];
  uint32_t& count = s_bucketCount[bucket];
  uint32_t at = count;
  entries[at + 1] = entries[at];
  if (at && entries[at - 1].negY0 < entry.negY0) {
    do {
      entries[at] = entries[at - 1];
      --at;
    } while (at && entries[at - 1].negY0 < entry.negY0);
    // The hint keeps to the entry it named.
    if (at <= s_hint[bucket]) ++s_hint[bucket];
  }
  entries[at] = entry;
  ++count;
}

// The bucketed layout; false (nothing changed) when a coordinate is outside
// its bounds.
bool LayoutBucketed(AtAvoidList* sorted, AtAvoid* first) {
  // One walk over the labels: the bounds check, the statistics for the
  // buckets and the active texts' rectangles into the items.
  uint32_t count = 0;
  float minX = kInfinity, maxX = -kInfinity, sumW = 0, sumH = 0, maxH = 0;
  for (AtAvoid* text = first; text; text = sorted->Next(text)) {
    const FrameRect r = text->rect;
    if (!RectFinite(r)) return false;
    const float height = r.y1 - r.y0;
    if (!(height > 0)) continue;
    if (height < kFastMinHeight) return false;
    sumH += height;
    if (sumH > kFastLimit) return false;
    if (!(r.x0 < r.x1)) continue;
    minX = r.x0 < minX ? r.x0 : minX;
    maxX = r.x1 > maxX ? r.x1 : maxX;
    maxH = height > maxH ? height : maxH;
    sumW += r.x1 - r.x0;
    if (count == s_items.size()) s_items.resize(count + count / 2 + 16);
    s_items[count++] = {text, r.x0, r.y0, r.x1, r.y1, 0, 0};
  }
  if (!count) return true;

  // Buckets about twice as wide as the mean text, so most texts cover one or
  // two: a step of a sweep costs less than a bucket visit or an insertion.
  // The best width depends on where the clumps fall against the bucket
  // edges; over 60 seeded crowds (clumped, spread over the screen, dense)
  // 1.4 to 3 mean widths time within a few percent of one another, and 5 to
  // 10% faster than one mean width on the clumped and spread ones (alike on
  // the dense ones).
  const float range = maxX - minX;
  const float wanted = range * float(count) / (2 * sumW);
  const uint32_t buckets = wanted >= float(kMaxBuckets) ? kMaxBuckets
                           : wanted < 1                 ? 1
                                                        : uint32_t(wanted);
  const float scale = float(buckets) / range;
  const float lastBucket = float(buckets - 1);
  const auto bucketOf = [&](float x) {
    float at = (x - minX) * scale;
    at = at > 0 ? at : 0;
    return uint32_t(at < lastBucket ? at : lastBucket);
  };
  for (uint32_t b = 0; b < buckets; ++b) {
    s_bucketCount[b] = 0;
    s_hint[b] = 0;
  }
  Item* const items = s_items.data();
  for (uint32_t k = 0; k < count; ++k) {
    Item& item = items[k];
    const uint32_t from = bucketOf(item.x0), to = bucketOf(item.x1);
    item.first = from;
    item.last = to;
    for (uint32_t b = from; b <= to; ++b) ++s_bucketCount[b];
  }
  s_bucketStart[0] = 0;
  for (uint32_t b = 0; b < buckets; ++b) {
    s_bucketStart[b + 1] = s_bucketStart[b] + s_bucketCount[b] + 1;
    s_bucketCount[b] = 0;
  }
  if (s_entries.size() < s_bucketStart[buckets]) s_entries.resize(s_bucketStart[buckets]);
  for (uint32_t b = 0; b < buckets; ++b) s_entries[s_bucketStart[b]] = {0, 0, -kInfinity, 0};

  const float reach = maxH + 1;
  for (uint32_t k = 0; k < count; ++k) {
    const Item& item = items[k];
    const uint32_t from = item.first, to = item.last;
    const float x0 = item.x0, x1 = item.x1;
    const float height = item.y1 - item.y0;
    Climb climb = MakeClimb(x0, x1, item.y0, height);
    // Each covered bucket once, from the first entry that can reach the
    // bottom (entries starting below bottom - reach end below bottom), then
    // around again until each in a row leaves the bottom where it is (a
    // push always raises it).
    uint32_t quiet = 0, b = from;
    for (;; ++b) {
      s_cursor[b] = FirstAbove(b, ClimbBottom(climb) - reach);
      quiet = SweepBucket(b, &s_cursor[b], &climb, height) ? 1 : quiet + 1;
      if (b == to) break;
    }
    const uint32_t span = to - from + 1;
    while (quiet < span) {
      b = b == to ? from : b + 1;
      quiet = SweepBucket(b, &s_cursor[b], &climb, height) ? 1 : quiet + 1;
    }
    const float bottom = ClimbBottom(climb);
    float top = item.y1;
    if (bottom != item.y0) {
      AtAvoid* text = item.text;
      text->origin.y += bottom - item.y0;
      top = bottom + height;
      text->rect.y0 = bottom;
      text->rect.y1 = top;
    }
    const Entry entry{-x0, x1, -bottom, top};
    for (uint32_t b = from; b <= to; ++b) InsertEntry(b, entry);
  }
  return true;
}

}  // namespace

void AtAvoidLayout(AtAvoidList* sorted) {
  AtAvoid* first = sorted->Head();
  if (!first) return;
  if (!LayoutBucketed(sorted, first)) LayoutPairwise(sorted, first);
  for (AtAvoid* text = first; text; text = sorted->Next(text)) text->ApplyOrigin();
}

void AtAvoidUpdateAll() {
  if (!s_registry) return;
  s_sortedList ^= 1;
  AtAvoidList* current = s_lists[s_sortedList];
  ASSERTMSG(current->Empty(), "s_sortedList->Empty()");
  for (AtAvoid* text = s_registry->Head(); text; text = s_registry->Next(text)) {
    text->UpdatePosition();
    text->m_sortedLink.Unlink();
    if (text->flags & AT_FLAG_HIDDEN) continue;
    const float centre = Centre(text);
    AtAvoid* above = current->Head();
    while (above && !(Centre(above) > centre)) above = current->Next(above);
    if (above)
      current->InsertBefore(text, above);
    else
      current->InsertTail(text);
  }
  AtAvoidLayout(current);
}
