#include "krz/ui/game/agenttext/atavoid.h"

#include <new>
#include <vector>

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

// A text of the pass: its rectangle's x span and the buckets it covers.
// Active texts (positive height and width) are the only ones that can move
// or push; the others keep their place.
struct Item {
  AtAvoid* text;
  uint32_t first, last;
  bool active;
};
// A placed text in a bucket.
struct Entry {
  float y0, y1, x0, x1;
};

// Reused from frame to frame: they grow when a frame has more texts than any
// before and never shrink, so a steady frame allocates nothing.
std::vector<Item> s_items;
std::vector<Entry> s_entries;
uint32_t s_bucketStart[kMaxBuckets + 1];
uint32_t s_bucketCount[kMaxBuckets];
uint32_t s_cursor[kMaxBuckets];
uint32_t s_hint[kMaxBuckets];  // FirstAbove's last answer per bucket
constexpr uint32_t kUnswept = ~0u;

bool Finite(float v) { return v >= -kFastLimit && v <= kFastLimit; }

// The first entry of a bucket whose bottom lies above floor (entries are
// sorted by their bottoms). Texts come in order of height, so the answer is
// mostly at or next to the last one for the bucket (s_hint): those two
// places are tried before the halving search, which then runs on the side
// of the hint where the answer lies. The hint is only a guess: any value
// gives the same answer.
uint32_t FirstAbove(uint32_t bucket, float floor) {
  const Entry* entries = s_entries.data() + s_bucketStart[bucket];
  const uint32_t count = s_bucketCount[bucket];
  uint32_t& hint = s_hint[bucket];
  uint32_t lo = 0, hi = count;
  if (hint < count && entries[hint].y0 > floor) {
    if (hint == 0 || !(entries[hint - 1].y0 > floor)) return hint;
    hi = hint - 1;
  } else if (hint < count) {
    lo = hint + 1;
    if (lo == count || entries[lo].y0 > floor) return hint = lo;
    ++lo;
  } else if (count == 0 || !(entries[count - 1].y0 > floor)) {
    return count;
  } else {
    hi = count - 1;
  }
  // The answer lies in lo..hi: every entry before lo is at or below floor,
  // the one at hi (if any) above it.
  while (lo < hi) {
    const uint32_t mid = (lo + hi) / 2;
    if (entries[mid].y0 > floor)
      hi = mid;
    else
      lo = mid + 1;
  }
  return hint = lo;
}

// Raises bottom past every entry of one bucket from *cursor on that overlaps
// the text at bottom, and leaves *cursor at the first entry starting at or
// above the text's top. The entries passed over overlap the text at no
// higher bottom either, so a later sweep of the bucket resumes there.
//
// The scan and FirstAbove stay plain branching loops on purpose. Texts come
// in order of height, so their branches are mostly predicted and the bottom
// rises without waiting on each comparison. Forms that make the bottom a
// data dependency were measured slower on the crowd and stack benchmarks:
// a four-wide sweep that jumps to the highest blocking top (about 2x on the
// crowd, 4x on the stack, where entries block one by one), a branch-free
// scalar test with a max (about 1.4x and 1.7x) and a branch-free halving
// search (about 1.4x). Copying the rectangles into a flat array for the
// layout and origin passes changed nothing measurable.
//
// On the crowd, nearly every entry swept pushes (about 2,200 of 2,800 per
// pass: each text climbs the stack of its clump), so the sweeps' steps are
// about half of the layout, the searches a sixth and the set-up, insertions
// and loop control the rest. Also measured, with identical placements, and
// dropped (crowd, stack, a uniform 200 on the screen):
// - per-bucket floor cursors advanced with the texts instead of the search,
//   and the rectangles copied into the items: 1.01x, 1.04x (trying the
//   search's last answer first, as FirstAbove does, gives 0.95x, 0.96x,
//   0.98x);
// - a four-wide sweep taking the running maximum of the tops across the
//   lanes, so that a chain of blocking entries costs one step: 1.22x, 1.01x;
// - a summary of each pair of neighbouring entries (their highest top and
//   the x span both share, when the second starts within the first), so that
//   one test passes two entries: 1.07x, 0.92x, 1.22x (insertions update the
//   summaries, and most sweeps are too short to gain);
// - fewer or more buckets than the mean width gives: the best count depends
//   on where the clumps fall (half as many: 0.83x on the crowd but 1.06x on
//   a dense square; one and a half times as many: 1.15x).
// Merged runs of the entries with the x span all their members share were
// counted, not built: with these buckets half the runs a text meets can be
// jumped, and the steps fall only from 2,800 to 2,500.
float SweepBucket(uint32_t bucket, uint32_t* cursor, float bottom, float height, float x0,
                  float x1) {
  const Entry* entries = s_entries.data() + s_bucketStart[bucket];
  const uint32_t count = s_bucketCount[bucket];
  // The top is brought up to date only when an entry starts at or above
  // the one last computed: a top never falls as the bottom rises, so an
  // entry below an old top is below the current one too.
  float top = bottom + height;
  uint32_t i = *cursor;
  for (; i < count; ++i) {
    const Entry& o = entries[i];
    if (!(o.y0 < top)) {
      top = bottom + height;
      if (!(o.y0 < top)) break;
    }
    if (o.x0 < x1 && x0 < o.x1 && bottom < o.y1) bottom = o.y1;
  }
  *cursor = i;
  return bottom;
}

void InsertEntry(uint32_t bucket, const Entry& entry) {
  Entry* entries = s_entries.data() + s_bucketStart[bucket];
  uint32_t& count = s_bucketCount[bucket];
  uint32_t at = count;
  while (at && entries[at - 1].y0 > entry.y0) {
    entries[at] = entries[at - 1];
    --at;
  }
  entries[at] = entry;
  ++count;
  // The hint keeps to the entry it named.
  if (at <= s_hint[bucket]) ++s_hint[bucket];
}

// The bucketed layout; false (nothing changed) when a coordinate is outside
// its bounds.
bool LayoutBucketed(AtAvoidList* sorted, AtAvoid* first) {
  s_items.clear();
  float minX = 0, maxX = 0, sumW = 0, sumH = 0, maxH = 0;
  uint32_t active = 0;
  for (AtAvoid* text = first; text; text = sorted->Next(text)) {
    const FrameRect& r = text->rect;
    if (!Finite(r.x0) || !Finite(r.x1) || !Finite(r.y0) || !Finite(r.y1)) return false;
    const float height = r.y1 - r.y0;
    const bool isActive = height > 0 && r.x0 < r.x1;
    if (height > 0) {
      if (height < kFastMinHeight) return false;
      sumH += height;
      if (sumH > kFastLimit) return false;
    }
    if (isActive) {
      if (!active || r.x0 < minX) minX = r.x0;
      if (!active || r.x1 > maxX) maxX = r.x1;
      if (height > maxH) maxH = height;
      sumW += r.x1 - r.x0;
      ++active;
    }
    s_items.push_back({text, 0, 0, isActive});
  }
  if (!active) return true;

  // Buckets about as wide as the mean text, so most texts cover two or three.
  const float range = maxX - minX;
  const float wanted = range * float(active) / sumW;
  const uint32_t buckets = wanted >= float(kMaxBuckets) ? kMaxBuckets
                           : wanted < 1                 ? 1
                                                        : uint32_t(wanted);
  const float scale = float(buckets) / range;
  const auto bucketOf = [&](float x) {
    const float at = (x - minX) * scale;
    return at <= 0 ? 0u : at >= float(buckets - 1) ? buckets - 1 : uint32_t(at);
  };
  for (uint32_t b = 0; b < buckets; ++b) {
    s_bucketCount[b] = 0;
    s_hint[b] = 0;
  }
  for (Item& item : s_items) {
    if (!item.active) continue;
    item.first = bucketOf(item.text->rect.x0);
    item.last = bucketOf(item.text->rect.x1);
    for (uint32_t b = item.first; b <= item.last; ++b) ++s_bucketCount[b];
  }
  s_bucketStart[0] = 0;
  for (uint32_t b = 0; b < buckets; ++b) {
    s_bucketStart[b + 1] = s_bucketStart[b] + s_bucketCount[b];
    s_bucketCount[b] = 0;
  }
  if (s_entries.size() < s_bucketStart[buckets]) s_entries.resize(s_bucketStart[buckets]);

  const float reach = maxH + 1;
  for (const Item& item : s_items) {
    if (!item.active) continue;
    FrameRect& r = item.text->rect;
    const float height = r.y1 - r.y0;
    float bottom = r.y0;
    // Sweep the covered buckets in turn until each in a row leaves the
    // bottom where it is.
    for (uint32_t b = item.first; b <= item.last; ++b) s_cursor[b] = kUnswept;
    const uint32_t span = item.last - item.first + 1;
    uint32_t quiet = 0;
    for (uint32_t b = item.first; quiet < span; b = b == item.last ? item.first : b + 1) {
      const float before = bottom;
      // Entries starting below bottom - reach end below bottom.
      if (s_cursor[b] == kUnswept) s_cursor[b] = FirstAbove(b, bottom - reach);
      bottom = SweepBucket(b, &s_cursor[b], bottom, height, r.x0, r.x1);
      quiet = bottom == before ? quiet + 1 : 1;
    }
    if (bottom != r.y0) {
      item.text->origin.y += bottom - r.y0;
      r.y0 = bottom;
      r.y1 = bottom + height;
    }
    const Entry entry{r.y0, r.y1, r.x0, r.x1};
    for (uint32_t b = item.first; b <= item.last; ++b) InsertEntry(b, entry);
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
