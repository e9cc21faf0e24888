// Character animation: a view asks for one of 63 character animations and
// this module turns it into a sequence of the character's model through the
// weapon stance, the stance's fallbacks, the sequence fallbacks and random
// variants. Animation sets (one per model file, shared, kept 60 s after their
// last user) hold the model's sorted sequence entries, link points, fidgets
// and the per (stance, animation) choice. Also the movement and idle choice,
// the idle timer, the combat stance, hit reactions and timed animations.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/rtl/array.h"
#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "base/rtl/random.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "engine/model/mdllink.h"
#include "engine/model/mdlobject.h"
#include "engine/model/mdlseq.h"
#include "engine/frame/frame.h"
#include "engine/model/mdltex.h"
#include "krz/agentview/avapi.h"
#include "krz/agentview/avchar.h"
#include "krz/agentview/avcharview.h"
#include "krz/agentview/avmodules.h"
#include "krz/agentview/avnotice.h"
#include "krz/agentview/avseq.h"
#include "krz/agentview/avshadow.h"
#include "krz/agentview/avsound.h"

using namespace IAgentView;

namespace {

// Requests for a numbered animation end up here as a sequence index on the character's model.
// PlayAnimation picks the sequence through AvAnimChoose, PlayAnimationSequence records it in the
// view with its time scale and raises two pending bits, and ApplySequenceStart later starts it on
// the model and creates the triggers for its footfalls and its end. OnSequenceEnd then decides
// what follows. The sets behind the choice are shared through s_sets and counted, the table itself
// holding one reference, so each AvAnimSetGet needs one AvAnimSetRelease.
constexpr float kDeathShadowFade = 5;  // seconds of the shadow's fade at death

// One animation row.
struct AnimRow {
  // Base id tried first; the stance is worked into it by AvAnimStancedId. Values from N4 upwards
  // are markers and are not looked up.
  uint32_t primary;
  // Tried after the primary id has failed with its sequence fallbacks and in the stances allowed
  // for it.
  uint32_t secondary;  // SEQ_NONE none; 0xFFFFFFFE..0xFFFFFFFC caller-supplied
  // Read through CurrentPriority: a timed animation is refused while a row above 513 (0x201) is
  // current.
  uint32_t priority;
  // Nonzero keeps the first attempt to the first stance of the order, the character's own. The
  // later fallback attempts are not limited.
  uint32_t own;
  // State bits that hold while this row is current; the next animation clears them.
  uint32_t set;
  // Also set at the start, but not cleared with the row: of these bits the next animation drops
  // only CHAR_ANIM_KEEP, and that just when its own keep column lacks it.
  uint32_t set2;
  uint32_t keep;
  // Flags for ModelPlaySequenceIndex. Bit 4 also decides CHAR_ANIM_ONCE, see ApplySequenceStart.
  uint32_t play;
};
constexpr uint32_t N1 = 0xFFFFFFFFu;  // −1
constexpr uint32_t N2 = 0xFFFFFFFEu;  // −2
constexpr uint32_t N3 = 0xFFFFFFFDu;  // −3
// The lowest of the markers, so a single id >= N4 test catches all four.
constexpr uint32_t N4 = 0xFFFFFFFCu;  // −4

// Row shape shared by most movement and turning animations, which differ just in their id.
constexpr AnimRow M(uint32_t id) { return {id, N1, 0x40, 0, 0x8, 0, 0, 0}; }

// The row number is the animation number. The methods below use these numbers as plain literals,
// and OnSequenceEnd even computes with them, so rows must not be moved or inserted.
constexpr AnimRow kAnimations[CHAR_ANIMATIONS] = {
    {0x33E48DF5, N1, 0, 0, 0, 0, 0, 0},                  // 0 idle (status 0x4000)
    {0x33E48D3C, N1, 0, 0, 0, 0, 0, 0},                  // 1 idle (status 0x2000)
    {0x33E46F23, N1, 0, 0, 0, 0, 0, 0},                  // 2 idle
    {0x3712868A, N1, 1, 0, 0, 0, 0x20, 0},               // 3 combat idle
    {0x372F7BDC, N1, 0x10, 0, 0, 0, 0, 4},               // 4 fidget after 0
    {0x370D234D, 0x33E3FEA7, 0x10, 0, 0, 0, 0, 4},       // 5 fidget after 1
    {0x33E46E31, N1, 0x10, 0, 0, 0, 0, 4},               // 6 fidget after 2
    {0x37128598, N1, 0x11, 0, 0, 0, 0x20, 4},            // 7 combat idle
    {0x31B7057B, N1, 0x18, 0, 0, 0, 0, 4},               // 8 enter 0x4000
    {0x372F7CCE, N1, 0x18, 0, 0, 0, 0, 4},               // 9 leave 0x4000
    {0x300025FB, N1, 0x18, 0, 0, 0, 0, 4},               // 10 enter 0x2000
    {0x370D243F, N1, 0x18, 0, 0, 0, 0, 4},               // 11 leave 0x2000
    {N3, N1, 0x20, 0, 0x2, 0, 0, 4},                     // 12 emote once
    {N3, N1, 0x20, 0, 0x2, 0, 0, 0},                     // 13 emote looping
    {0x3001CE8E, N1, 0x30, 0, 0, 0, 0, 4},               // 14 enter pose
    {0x30022D0D, N1, 0x30, 0, 0, 0, 0, 4},               // 15 enter form
    {0x33BBD495, N1, 0x30, 0, 0, 0, 0, 4},               // 16 leave pose
    M(0x365BE353), M(0x337428C9), M(0x3712C1C2), M(0x372C6088),  // 17..20
    M(0x365BD0E4), M(0x37136D6F), M(0x372D0C35), M(0x365BEA51),  // 21..24
    M(0x304ED229), M(0x304FEF53), M(0x371386DC), M(0x372D25A2),  // 25..28
    {0x35A3BF31, 0, 0x40, 0, 0x8, 0, 0, 0},              // 29
    {0x365BF223, 0x37316AC3, 0x40, 0, 0x8, 0, 0, 0},     // 30
    M(0x36FF1A97), M(0x304FEF10),                        // 31, 32 turning
    {0x35B1C59C, N1, 0x50, 0, 0, 0, 0, 4},               // 33 drop carried
    {0x33D7112B, 0x300F0B66, 0x50, 0, 0x400, 0, 0, 4},   // 34 getting up
    {0x3712868A, N1, 0x110, 0, 0, 0x20, 0, 0},           // 35 attack ready
    {0x30321B82, N1, 0x110, 0, 0x1, 0, 0, 0},            // 36..39 casting loops
    {0x3158BD67, N1, 0x110, 0, 0x1, 0, 0, 0},
    {0x36557AF2, N1, 0x110, 0, 0x1, 0, 0, 0},
    {0x3719E6E0, N1, 0x110, 0, 0x1, 0, 0, 0},
    {0x305EA15B, N1, 0x110, 0, 0, 0, 0, 0},              // 40
    {0x337C96C1, N1, 0x120, 0, 0, 0x20, 0, 4},           // 41..44 attacks
    {0x3001DCFE, N1, 0x120, 0, 0, 0x20, 0, 4},
    {0x3011E7B1, N1, 0x120, 0, 0, 0x20, 0, 4},
    {0x34D2901F, N1, 0x120, 1, 0, 0x20, 0, 4},
    {N4, N1, 0x120, 0, 0, 0, 0, 4},                      // 45 a skill's own attack
    {0x34249693, N1, 0x120, 0, 0x1, 0, 0, 4},            // 46..52 spell releases
    {0x35621277, N1, 0x120, 0, 0x1, 0, 0, 4},
    {0x30398267, N1, 0x120, 0, 0x1, 0, 0, 4},
    {0x3160244C, N1, 0x120, 0, 0x1, 0, 0, 4},
    {0x305009BE, N1, 0x120, 0, 0x1, 0, 0, 4},
    {0x3176ABA3, N1, 0x120, 0, 0x1, 0, 0, 4},
    {0x37306E37, 0x30500FF1, 0x120, 0, 0x1, 0, 0, 4},
    {0x338019B5, N1, 0x180, 0, 0, 0, 0, 4},              // 53 flinch
    {0x36738A6D, N1, 0x180, 0, 0, 0, 0, 4},              // 54 flinch (status 0x4000)
    {0x338019B5, 0x36D2D133, 0x200, 0, 0x410, 0, 0, 4},  // 55
    {0x3001EFF5, N1, 0x201, 0, 0x410, 0, 0, 4},          // 56 timed opening
    {0x33E47BF0, N1, 0x200, 0, 0x410, 0, 0, 0},          // 57 timed loop
    {0x33D7112B, 0x300F0B66, 0x201, 0, 0x410, 0, 0, 4},  // 58 timed closing
    {N2, N1, 0x300, 0, 0, 0, 0, 4},                      // 59 free sequence once
    {N2, N1, 0x300, 0, 0, 0, 0, 0},                      // 60 free sequence looping
    {0x30213BC4, N1, 0x500, 0, 0, 0, 0, 7},              // 61 dead pose
    {0x30213BC4, N1, 0x500, 0, 0x400, 0, 0, 4},          // 62 dying
};

// Weapon stances: letter and fallback order.
struct Stance {
  char letter;
  // The first entry is the stance itself; AvAnimHasSequence uses the two after it as its nearest
  // substitutes.
  uint8_t order[8];
};
// Stance 2 ('w') is searched in the order 2, 1, 9, 5, 0, 3, 4, 7, and then the stances not listed,
// 6, 8, 10 and 11, follow in rising order.
constexpr Stance kStances[CHAR_STANCES] = {
    {'u', {0, 1, 9, 5, 3, 4, 8, 7}},  {'s', {1, 9, 5, 0, 3, 4, 8, 7}},
    {'w', {2, 1, 9, 5, 0, 3, 4, 7}},  {'h', {3, 4, 2, 1, 9, 0, 8, 7}},
    {'b', {4, 1, 2, 9, 0, 3, 8, 7}},  {'t', {5, 1, 7, 8, 0, 4, 3, 9}},
    {'p', {6, 3, 4, 0, 1, 8, 7, 9}},  {'r', {7, 1, 2, 8, 9, 0, 4, 3}},
    {'c', {8, 7, 1, 2, 9, 0, 3, 4}},  {'d', {9, 1, 2, 5, 0, 3, 8, 4}},
    {'y', {10, 3, 8, 2, 1, 0, 7, 9}}, {'a', {11, 5, 1, 8, 2, 7, 3, 9}},
};

constexpr uint32_t kFidgetIds[6] = {0x3036F616, 0x313AC9D1, 0x358F8A7B,
                                    0x48A1B171, 0x5E4178FF, 0xBEC590C6};
// Indexed by the character's idle variant. PoseHold accepts 1 to 5, so entry 0 is just a filler.
constexpr uint32_t kPoseHoldIds[6] = {0, 0xB0C99972, 0xD5AA4667, 0x592F606E, 0x3597DD74,
                                      0x34EEBC0B};

// The choice cache: entry index + 1, 0 not chosen, kChoiceNone none.
constexpr uint16_t kChoiceNone = 0xFFFF;
// The choice cache stores entry index + 1 in 16 bits. With 65534 entries the highest stored value
// is 65534, which keeps 0 and 0xFFFF free for their special meanings.
constexpr unsigned kMaxEntries = 65534;
constexpr uint32_t kSweepMs = 15000;
// The age is checked by Sweep, which runs from AvAnimSetGet, so an idle set can outlive this time
// until another set is asked for.
constexpr uint32_t kReleaseMs = 60000;
constexpr float kScaleLimit = 50.0f;
constexpr uint32_t kFileNameChars = 260;

// Gives the stance letters distinct numbers below 23, the factor in AvAnimStancedId: 'a' is 0, 'u'
// is 20 - 1 = 19, 'w' is 22 - 2 = 20 and 'y' is 22. Other letters can share a number, as 'j' and
// 'k' share 9, so a new stance letter must be checked against those in use.
uint32_t LetterIndex(char c) {
  uint32_t i = uint32_t(c - 'a');
  if (c >= 'k') --i;
  if (c >= 'v') --i;
  if (c >= 'z') --i;
  if (c == 'z') --i;
  if (c == 'v') i -= 4;
  return i;
}

}  // namespace

namespace IAgentView {

// What is known about the sequences of one model file. The entries must not be reordered once a
// choice has been made, because the cache refers to them by position.
class CCharAnimSet {
 public:
  // A run of equal ids in the model's sequence list: the run's first index and its length. A
  // length of 2 or more means variants to draw from.
  struct Entry {
    uint32_t id;
    uint32_t first;
    uint32_t count;
  };
  wchar name[kFileNameChars + 1] = {};
  TArray<Entry> entries;  // sorted by id
  TArray<uint32_t> linkPoints;  // sorted
  TArray<uint32_t> fidgets;
  // Indexed by stance + CHAR_STANCES * animation and filled by AvAnimChoose on first use.
  uint16_t choice[CHAR_STANCES * CHAR_ANIMATIONS] = {};
  // Includes the table's own reference, so 1 means that nobody uses the set.
  uint32_t refs = 0;
  // Holds a time worth reading just while idle is set.
  uint32_t releaseTime = 0;
  bool idle = false;

  // Binary search, so the entries must be sorted. Of several entries with the same id it returns
  // the first.
  const Entry* Find(uint32_t id) const {
    const Entry* begin = entries.Data();
    const Entry* end = begin + entries.Count();
    const Entry* at =
        std::lower_bound(begin, end, id, [](const Entry& e, uint32_t v) { return e.id < v; });
    return at != end && at->id == id ? at : nullptr;
  }
};

}  // namespace IAgentView

namespace {

TArray<CCharAnimSet*> s_sets;
// Sets still kept (idle ones wait for the sweep) go with the process, freed
// before the table itself.
struct FreeSetsAtExit {
  // Static objects are destroyed in reverse order of construction, so this object must stay
  // declared after s_sets to find the table still alive.
  ~FreeSetsAtExit() {
    while (s_sets.Count()) delete s_sets.Pop();
    s_sets.Free();
  }
} s_freeSetsAtExit;
uint32_t s_lastSweep = 0;
// Null means the real clock; a test can put its own time here.
uint32_t (*s_clock)() = nullptr;

uint32_t NowMs() { return s_clock ? s_clock() : TimeGetMs(); }

// Reads the model once and returns a set that is not yet in the table and has no references;
// AvAnimSetGet adds both.
CCharAnimSet* BuildSet(HandleRec* model, const wchar* name, bool fidgets) {
  CCharAnimSet* set = new CCharAnimSet;
  // Copies the full fixed-size buffer, so name must point to kFileNameChars + 1 characters and not
  // just to a short string.
  memcpy(set->name, name, sizeof(set->name));
  TArray<uint32_t> ids;
  ModelGetSequenceIds(model, &ids);
  bool capped = false;
  // Folds neighbouring equal ids into one entry: ids A, A, B give {A, 0, 2} and {B, 2, 1}. Ids
  // that return later in the list get an entry of their own.
  for (unsigned i = 0; i < ids.Count();) {
    unsigned j = i + 1;
    while (j < ids.Count() && ids[j] == ids[i]) ++j;
    if (set->entries.Count() >= kMaxEntries) {
      capped = true;
      break;
    }
    set->entries.Add({ids[i], i, j - i});
    i = j;
  }
  if (capped) {
    static bool s_logged = false;
    if (!s_logged) {
      s_logged = true;
      LogMsg(2, u"Animation set %s keeps its first %u sequence ids", name, kMaxEntries);
    }
  }
  // Stable, so that of two runs with the same id the one earlier in the model stays in front and
  // is the one Find returns.
  std::stable_sort(set->entries.Data(), set->entries.Data() + set->entries.Count(),
                   [](const CCharAnimSet::Entry& a, const CCharAnimSet::Entry& b) {
                     return a.id < b.id;
                   });
  ModelGetActionPointKeys(model, &set->linkPoints);
  // AvAnimHasLinkPoint searches this list by halving, which needs it sorted.
  std::sort(set->linkPoints.Data(), set->linkPoints.Data() + set->linkPoints.Count());
  if (fidgets)
    for (unsigned i = 0; i < ids.Count(); ++i)
      for (uint32_t f : kFidgetIds)
        if (ids[i] == f) {
          // A fidget with several variants is listed once, so its variants do not add weight to it
          // in the random draw.
          bool have = false;
          for (uint32_t g : set->fidgets) have = have || g == f;
          if (!have) set->fidgets.Add(f);
        }
  return set;
}

// Removes the set from the table and frees it, whatever its count says; the callers decide that it
// may go.
void DestroySet(CCharAnimSet* set) {
  for (unsigned i = 0; i < s_sets.Count(); ++i)
    if (s_sets[i] == set) {
      // The last set moves into the gap, so the order of the table changes. Loops that destroy
      // sets run from the end, where the moved set has already been visited.
      s_sets[i] = s_sets[s_sets.Count() - 1];
      s_sets.Pop();
      break;
    }
  set->entries.Free();
  set->linkPoints.Free();
  set->fidgets.Free();
  delete set;
}

void Sweep(bool force) {
  const uint32_t now = NowMs();
  // The unsigned difference stays right when the millisecond counter wraps round to 0.
  if (!force && now - s_lastSweep < kSweepMs) return;
  s_lastSweep = now;
  for (unsigned i = s_sets.Count(); i-- > 0;) {
    CCharAnimSet* set = s_sets[i];
    if (set->idle && now - set->releaseTime > kReleaseMs) DestroySet(set);
  }
}

// Leaves out untouched on a miss, so the caller's result stays null until something is found.
bool Try(const CCharAnimSet* set, uint32_t base, uint32_t stance, const CCharAnimSet::Entry** out) {
  const CCharAnimSet::Entry* e = set->Find(AvAnimStancedId(base, stance));
  if (e) *out = e;
  return e != nullptr;
}

}  // namespace

namespace IAgentView {

// Each base id owns 23 consecutive numbers, one per letter value: base b gives 23b for 'a' and 23b
// + 22 for 'y', before the constant is taken off, and b + 1 starts at 23b + 23. The arithmetic is
// meant to wrap at 32 bits.
uint32_t AvAnimStancedId(uint32_t base, uint32_t stance) {
  return base * 23u + LetterIndex(kStances[stance % CHAR_STANCES].letter) - 0x20000000u;
}

// Finds the set by the model's file name or builds it, and hands the caller one reference. The
// fidgets flag matters just when the set is built; a set that is found stays as it is.
CCharAnimSet* AvAnimSetGet(HandleRec* model, bool fidgets) {
  if (!model) return nullptr;
  Sweep(false);
  // Zeroed in full because BuildSet copies the whole buffer, not just the name.
  wchar name[kFileNameChars + 1] = {};
  ModelGetFileName(model, kFileNameChars + 1, name);
  for (CCharAnimSet* set : s_sets)
    if (StrCmp(set->name, name) == 0) {
      // Takes a set back into use that was waiting for the sweep.
      set->idle = false;
      ++set->refs;
      return set;
    }
  CCharAnimSet* set = BuildSet(model, name, fidgets);
  // One reference for the table and one for the caller.
  set->refs = 2;
  s_sets.Add(set);
  return set;
}

// Null is accepted. At a count of 1 only the table's reference is left, and the early return keeps
// it from being dropped.
void AvAnimSetRelease(CCharAnimSet* set) {
  if (!set || set->refs <= 1) return;
  if (--set->refs == 1) {
    // The set stays in the table with its choices, so a character that returns soon with the same
    // model need not build it again.
    set->idle = true;
    set->releaseTime = NowMs();
  }
}

void AvAnimSetTestClock(uint32_t (*clock)()) { s_clock = clock; }
unsigned AvAnimSetCount() { return s_sets.Count(); }

// Searches by primary id before secondary id, then by sequence fallback, then by stance. On
// failure the outputs are SEQ_NONE and -1, which PlayAnimationSequence accepts.
bool AvAnimChoose(CCharAnimSet* set, uint32_t stance, uint32_t animation, uint32_t* sequenceId,
                  int32_t* sequenceIndex) {
  *sequenceId = SEQ_NONE;
  *sequenceIndex = -1;
  if (!set || animation >= CHAR_ANIMATIONS) return false;
  stance %= CHAR_STANCES;
  uint16_t& cached = set->choice[stance + CHAR_STANCES * animation];
  if (!cached) {
    // Entered before the search, so that a failure is remembered too and not searched for again.
    cached = kChoiceNone;
    const AnimRow& row = kAnimations[animation];
    const CCharAnimSet::Entry* found = nullptr;
    for (uint32_t id : {row.primary, row.secondary}) {
      // Rows with a caller-supplied sequence, such as 12 or 59, find nothing here; their callers
      // go straight to PlayAnimationSequence.
      if (found || id >= N4) continue;  // none or caller-supplied
      for (uint32_t attempt = 0; attempt <= SEQ_FALLBACKS && !found; ++attempt) {
        const uint32_t base = AvSeqGetFallback(id, attempt);
        if (base == SEQ_NONE) continue;
        // With the own column set, the first attempt looks at the character's stance alone, so a
        // sequence fallback is preferred to the same sequence in a foreign stance.
        const unsigned allowed = attempt == 0 && row.own ? 1 : 8;
        bool tried[CHAR_STANCES] = {};
        for (unsigned k = 0; k < allowed && !found; ++k) {
          const uint32_t t = kStances[stance].order[k];
          tried[t] = true;
          Try(set, base, t, &found);
        }
        // After the eight preferred stances the remaining ones are tried too, since any version of
        // the sequence is better than none.
        if (allowed > 1)
          for (uint32_t t = 0; t < CHAR_STANCES && !found; ++t)
            if (!tried[t]) Try(set, base, t, &found);
      }
    }
    if (found) cached = uint16_t(found - set->entries.Data() + 1);
  }
  if (cached == kChoiceNone) return false;
  // The cache keeps the entry and not the variant, so each call draws a variant anew and repeated
  // animations can differ.
  const CCharAnimSet::Entry& e = set->entries[cached - 1u];
  *sequenceId = e.id;
  *sequenceIndex = int32_t(e.first + (e.count >= 2 ? RandomRange(0, e.count) : 0));
  return true;
}

// A narrower test than AvAnimChoose: four stances, no sequence fallbacks, no cache and the first
// variant. On a miss index keeps its old value.
bool AvAnimHasSequence(CCharAnimSet* set, uint32_t stance, uint32_t base, int32_t* index) {
  if (!set) return false;
  stance %= CHAR_STANCES;
  const uint32_t order[4] = {stance, kStances[stance].order[1], kStances[stance].order[2], 0};
  for (uint32_t t : order)
    if (const CCharAnimSet::Entry* e = set->Find(AvAnimStancedId(base, t))) {
      *index = int32_t(e->first);
      return true;
    }
  return false;
}

bool AvAnimHasLinkPoint(const CCharAnimSet* set, uint32_t id) {
  return set && std::binary_search(set->linkPoints.Data(),
                                   set->linkPoints.Data() + set->linkPoints.Count(), id);
}

uint32_t AvAnimRandomFidget(const CCharAnimSet* set) {
  if (!set || set->fidgets.Empty()) return SEQ_NONE;
  return set->fidgets[RandomRange(0, set->fidgets.Count())];
}

// ------------------------------------------------------------------ the view's animation

CCharAnimSet* CCharView::AnimSet() const { return m_formAnimSet ? m_formAnimSet : m_animSet; }

// Takes over the caller's reference to set and gives up the one held so far. Passing null clears
// the form's set as well.
void CCharView::SetAnimSet(CCharAnimSet* set) {
  AvAnimSetRelease(m_animSet);
  m_animSet = set;
  if (!set) {
    AvAnimSetRelease(m_formAnimSet);
    m_formAnimSet = nullptr;
  }
}

void CCharView::TakeAnimSet() {
  // The new set is fetched before SetAnimSet releases the old one. If both models share a file,
  // the count goes from 2 to 3 and back, and the set does not turn idle in between.
  SetAnimSet(AvAnimSetGet(m_model, (ClassFlags() & CHAR_CLASS_FIDGETS) != 0));
}

// Without a current animation the priority is 0, so nothing is blocked.
uint32_t CCharView::CurrentPriority() const {
  return m_animation < CHAR_ANIMATIONS ? kAnimations[m_animation].priority : 0;
}

void CCharView::PlayAnimation(uint32_t animation, float duration) {
  // The default (a negative duration) is the sequence's natural speed.
  if (duration < 0) duration = INFINITY;
  uint32_t id;
  int32_t index;
  // The result is not checked: without a sequence the view still takes on the animation with id
  // SEQ_NONE and index -1, so its state and its end trigger work as usual.
  AvAnimChoose(AnimSet(), m_stance, animation, &id, &index);
  PlayAnimationSequence(animation, id, index, duration);
}

// Records the animation but does not touch the model's playback; that waits for
// ApplySequenceStart. A finite duration stretches or squeezes the sequence to that many seconds,
// an infinite one keeps its natural speed.
void CCharView::PlayAnimationSequence(uint32_t animation, uint32_t sequenceId,
                                      int32_t sequenceIndex, float duration) {
  if (animation >= CHAR_ANIMATIONS) {
    LogMsg(2, u"(AgentId=%u) animation %u out of range", m_agent, animation);
    return;
  }
  // 2. The state word.
  const AnimRow& row = kAnimations[animation];
  const uint32_t set = row.set | row.set2;
  // CHAR_ANIM_KEEP falls unless the new row asks to keep it.
  uint32_t clear = row.keep & CHAR_ANIM_KEEP ? 0u : uint32_t(CHAR_ANIM_KEEP);
  if (m_animation < CHAR_ANIMATIONS) clear |= kAnimations[m_animation].set;
  const uint32_t before = m_animState;
  // Clearing comes first, so a bit that both the old and the new row set stays on.
  m_animState = (m_animState & ~clear) | set;
  // 3. Dance music follows a player's emote bit.
  if (IsPlayer() && m_agent && ((before ^ m_animState) & CHAR_ANIM_EMOTE)) {
    // Reached when the bit changes, so an animation that leaves it set does not add the dancer a
    // second time.
    if (m_animState & CHAR_ANIM_EMOTE) AvMusicDancerAdd(m_agent, m_position, sequenceId);
    else AvMusicDancerRemove(m_agent);
  }
  // 4. The sequence.
  m_animation = animation;
  m_charState |= CHAR_VIEW_SEQ_CHANGED;
  // The same sequence goes on running if it is one that CHAR_ANIM_ONCE marks. Otherwise it starts
  // again from the beginning.
  if (sequenceIndex != m_seqIndex || !(m_animState & CHAR_ANIM_ONCE))
    m_charState |= CHAR_VIEW_REPLAY;
  float length = 1;
  if (sequenceIndex >= 0 && m_model) {
    MdlSequenceQuery query = {};
    ModelQuerySequence(m_model, uint32_t(sequenceIndex), &query);
    length = query.length;
  }
  // Length over duration: a 2 s sequence to be shown in 0.5 s runs at scale 4.
  float scale = 1;
  if (sequenceIndex >= 0 && !(std::isinf(duration) && duration > 0)) {
    scale = length / duration;
    // Written as negations so that NaN is refused along with zero, negative and too large scales.
    // A duration of 0 gives infinity and falls back to natural speed here.
    if (!(scale > 0) || !(scale <= kScaleLimit)) {
      LogMsg(2, u"Animation scale limit exceeded (AgentId=%u scale=%g)", m_agent, double(scale));
      scale = 1;
    }
  }
  // Without a sequence the animation counts as 1 s long, so its end still comes.
  m_seqLength = sequenceIndex >= 0 ? length : 1;
  m_timeScale = scale;
  m_seqId = sequenceId;
  m_seqIndex = sequenceIndex;
}

// Carries out what PlayAnimationSequence has recorded. Replay restarts the model, while the change
// bit renews the triggers; a sequence that simply runs on gets new triggers without a restart.
void CCharView::ApplySequenceStart() {
  const AnimRow& row = m_animation < CHAR_ANIMATIONS ? kAnimations[m_animation] : kAnimations[2];
  if ((m_charState & CHAR_VIEW_REPLAY) && m_model && m_seqIndex >= 0) {
    // Flag 2 is added while the view is not drawn.
    m_lastPlayFlags = row.play | (State() & VIEW_STATE_DRAWN ? 0 : 2);
    ModelPlaySequenceIndex(m_model, uint32_t(m_seqIndex), m_lastPlayFlags);
  }
  if (m_charState & CHAR_VIEW_SEQ_CHANGED) {
    // Rows without play flag 4 get CHAR_ANIM_ONCE, which lets PlayAnimationSequence leave them
    // running when the same sequence is asked for again.
    if (row.play & 4) m_animState &= ~CHAR_ANIM_ONCE;
    else m_animState |= CHAR_ANIM_ONCE;
    // Triggers of the previous animation must go before new ones are created, or its end would be
    // reported during this one.
    if (m_animState & CHAR_ANIM_SEQ_END) CancelUnparked(3);
    if (m_animState & CHAR_ANIM_FOOTFALL) CancelUnparked(10);
    // Footfalls are limited to allies on game maps and to the own player elsewhere.
    const bool steps = AvMapGetKind() == AV_MAP_GAME ? (m_charState & CHAR_VIEW_ALLY) != 0
                                                      : (m_charState & CHAR_VIEW_OWN_PLAYER) != 0;
    const float scale = m_timeScale > 0 ? m_timeScale : 1;
    if (steps && m_model && m_seqIndex >= 0) {
      // Events 2 and 6 give the two footfalls, passed on as 0 and 1. A time that is not finite
      // means that there is no such event, and no trigger is created.
      const float left = AvSeqGetEventTime(m_model, uint32_t(m_seqIndex), 2);
      const float right = AvSeqGetEventTime(m_model, uint32_t(m_seqIndex), 6);
      if (std::isfinite(left)) CreateTrigger(10, left / scale, 0);
      if (std::isfinite(right)) CreateTrigger(10, right / scale, 1);
    }
    // Real time is sequence time divided by the scale: 2 s at scale 4 end after 0.5 s. The
    // animation number travels along so that the end can be matched to its row.
    CreateTrigger(3, m_seqLength / scale, m_animation);
  }
  m_charState &= ~(CHAR_VIEW_REPLAY | CHAR_VIEW_SEQ_CHANGED);
}

// Death comes first, then the two poses, then combat. Characters of the combat idle class take a
// combat idle in one of four calls even outside combat, and 7 is chosen over 3 with a chance of 5
// in 8.
uint32_t CCharView::IdleAnimation() const {
  if (IsDead()) return 61;
  const uint32_t status = m_dataVisible.status;
  if (status & CHAR_STATUS_POSE_C) return 0;
  if (status & CHAR_STATUS_POSE_B) return 1;
  if ((m_charState & CHAR_VIEW_COMBAT) ||
      ((ClassFlags() & CHAR_CLASS_COMBAT_IDLES) && RandomRange(0, 4) == 0))
    return RandomFloat() < 5.0f / 8.0f ? 7 : 3;
  return 2;
}

// Picks the movement by its direction relative to the facing and by speed. A standing character
// gets a turning animation or CHAR_ANIM_NONE, which tells the caller to use an idle.
uint32_t CCharView::MovementAnimation() const {
  Vec3 v;
  const_cast<CCharView*>(this)->GetVelocity(&v);
  const float speed2 = v.x * v.x + v.y * v.y;
  if (!(speed2 > 0)) {
    // Both turn bits can be set at once; the up bit wins.
    if (State() & VIEW_STATE_TURN_UP) return 31;
    if (State() & VIEW_STATE_TURN_DOWN) return 32;
    return CHAR_ANIM_NONE;
  }
  const float len = std::sqrt(speed2);
  const float ux = v.x / len, uy = v.y / len;
  const Vec2& f = Facing();
  const float c = f.x * ux + f.y * uy;
  // The sign of the cross product of facing and movement tells the sides apart.
  const bool side = uy * f.x - f.y * ux >= 0;
  unsigned dir;
  // 0.92388 and 0.382683 are the cosines of 22.5 and 67.5 degrees, which cut the circle into eight
  // sectors of 45 degrees. Facing (1, 0) and moving along (0, 1) gives c = 0 with side true, hence
  // sector 6, which is 25 when running.
  if (c > 0.92388f) dir = 0;
  else if (c < -0.92388f) dir = 4;
  else if (c > 0.382683f) dir = side ? 7 : 1;
  else if (c > -0.382683f) dir = side ? 6 : 2;
  else dir = side ? 5 : 3;
  // In all five tables the three backward sectors, 3 to 5, hold the same animations 20, 18 and 19.
  static constexpr uint8_t kStatus8[8] = {29, 29, 29, 20, 18, 19, 29, 29};
  static constexpr uint8_t kPlayerRun[8] = {30, 30, 26, 20, 18, 19, 25, 30};
  static constexpr uint8_t kCombatRun[8] = {21, 23, 26, 20, 18, 19, 25, 22};
  static constexpr uint8_t kRun[8] = {24, 28, 26, 20, 18, 19, 25, 27};
  static constexpr uint8_t kWalk[8] = {17, 17, 17, 20, 18, 19, 17, 17};
  // This status bit outranks speed and combat, so it must be tested first.
  if (m_dataVisible.status & 0x8) return kStatus8[dir];
  // The limits are squared speeds, which saves a root: 99225 is 315 and 22500 is 150 units per
  // second. A player at 400 takes this table even in combat.
  if (IsPlayer() && speed2 >= 99225) return kPlayerRun[dir];
  if (speed2 >= 22500) return m_charState & CHAR_VIEW_COMBAT ? kCombatRun[dir] : kRun[dir];
  return kWalk[dir];
}

void CCharView::PlayIdle() { PlayAnimation(IdleAnimation()); }

void CCharView::PlayMovementOrIdle() {
  if (IsDead()) {
    PlayAnimation(61);
    return;
  }
  const uint32_t move = MovementAnimation();
  if (move != CHAR_ANIM_NONE) PlayAnimation(move);
  else PlayIdle();
}

// Keeps at most one idle trigger (kind 9) by cancelling a pending one. In a cinematic the old one
// is cancelled and no new one follows.
void CCharView::StartIdleTimer() {
  if (!m_agent) return;
  if (CTrigger* t = FindPendingTrigger(9)) TriggerCancel(t);
  if (AvIsCinematic()) return;
  const float r = RandomFloat();
  float delay;
  // Players wait 5 to 20 s, characters of the fidget class 60 to 400 s and the others 5 to 15 s.
  if (IsPlayer()) delay = 5 + 15 * r;
  else if (ClassFlags() & CHAR_CLASS_FIDGETS) delay = 60 + 340 * r;
  else delay = 5 + 10 * r;
  CreateTrigger(9, delay);
}

void CCharView::OnIdleTimer() {
  // Returns without a new timer, so idling stays still until StartIdleTimer is called again.
  if (AvIsCinematic()) return;
  if (m_animation == 1) {
    PlayAnimation(5);
  } else if (m_animation == 0) {
    PlayAnimation(4);
  } else if (m_animation == 2) {
    const uint32_t fidget = (ClassFlags() & CHAR_CLASS_FIDGETS) ? AvAnimRandomFidget(AnimSet())
                                                                : SEQ_NONE;
    if (fidget != SEQ_NONE && m_model) {
      const uint32_t index = AvSeqFindVariant(m_model, fidget, 0);
      // A fidget id is not in the animation table, so it runs as animation 12, which takes the
      // caller's sequence and returns to idle at its end.
      PlayAnimationSequence(12, fidget, index == SEQ_NONE ? -1 : int32_t(index),
                            std::numeric_limits<float>::infinity());
    } else {
      PlayAnimation(6);
    }
  }
  // Also reached when the character was busy and nothing was played, so the next chance is already
  // set.
  StartIdleTimer();
}

// Plays the pose sequence of the idle variant under number 16, or the usual choice for 16 if the
// variant is outside 1 to 5 or the model lacks the sequence.
void CCharView::PoseHold() {
  m_charState |= CHAR_VIEW_POSE_HOLD;
  const uint32_t variant = m_dataVisible.idleVariant;
  if (variant >= 1 && variant <= 5 && m_model) {
    const uint32_t index = AvSeqFindVariant(m_model, kPoseHoldIds[variant], 0);
    if (index != SEQ_NONE) {
      PlayAnimationSequence(16, kPoseHoldIds[variant], int32_t(index),
                            std::numeric_limits<float>::infinity());
      return;
    }
  }
  PlayAnimation(16);
}

void CCharView::EnterCombat() {
  if (!m_agent) return;
  // The alert is counted on the change into combat, not on each call, to match LeaveCombat, which
  // takes it back on the change out of it.
  if (!(m_charState & CHAR_VIEW_COMBAT)) {
    m_charState |= CHAR_VIEW_COMBAT;
    if (m_charState & CHAR_VIEW_ALLY) AvAlertAdd();
  }
  // Just the plain idle and its fidget give way to the combat idle; other animations finish first.
  if (m_animation == 2 || m_animation == 6) PlayAnimation(3);
  if (CTrigger* t = FindPendingTrigger(1)) TriggerCancel(t);
  // Each call replaces the pending trigger, so the 4 s count from the latest one.
  CreateTrigger(1, 4.0f);
}

void CCharView::LeaveCombat(bool callerAsked, bool) {
  if (m_charState & CHAR_VIEW_COMBAT) {
    m_charState &= ~CHAR_VIEW_COMBAT;
    if (m_charState & CHAR_VIEW_ALLY) AvAlertRemove();
  }
  // The counterpart to EnterCombat: a combat idle becomes the plain idle, anything else runs on.
  if (m_animation == 3 || m_animation == 7) PlayAnimation(2);
  // A caller that ends combat early must also remove the pending trigger, or it would still fire
  // later.
  if (callerAsked)
    if (CTrigger* t = FindPendingTrigger(1)) TriggerCancel(t);
}

// Chooses what follows an animation that has run to its end. Idles and loops continue, one-time
// animations lead back to movement or idle.
void CCharView::OnSequenceEnd(uint32_t animation) {
  const auto inf = std::numeric_limits<float>::infinity();
  switch (animation) {
    case 0:
    case 1:
    case 2:
      PlayAnimation(animation);
      break;
    case 3:
      if (m_charState & CHAR_VIEW_COMBAT) PlayAnimation(RandomFloat() < 5.0f / 8.0f ? 7 : 3);
      else PlayIdle();
      break;
    case 12:
    case 58:
    case 59:
      PlayIdle();
      break;
    case 4:
    case 5:
    case 6:
    case 7:
      // Fidgets 4 to 7 lie four rows after the idles they interrupt, so 6 returns to 2 and 7 to 3.
      PlayAnimation(animation - 4);
      break;
    case 13:
    case 60:
      // The table has no sequence for these rows, so the stored one is handed in again.
      PlayAnimationSequence(animation, m_seqId, m_seqIndex, inf);
      // Needed because the same index on a looping row would otherwise not be restarted.
      m_charState |= CHAR_VIEW_REPLAY;
      break;
    case 17: case 18: case 19: case 20: case 24: case 25: case 26: case 27: case 28: case 29:
    case 30:
      // Movement repeats with the variant and time scale already chosen, so a walk does not change
      // its look at each cycle.
      m_charState |= CHAR_VIEW_REPLAY | CHAR_VIEW_SEQ_CHANGED;
      break;
    case 35: case 36: case 37: case 38: case 39: case 40:
      PlayAnimation(m_animation);
      break;
    case 41: case 42: case 43: case 44: case 45: case 46: case 47: case 48: case 49: case 50:
    case 51: case 52:
      // Comes before the choice of the next animation, so that the combat bit already steers it to
      // the combat run or combat idle.
      EnterCombat();
      PlayMovementOrIdle();
      break;
    case 8: case 9: case 10: case 11: case 14: case 15: case 16: case 33: case 34: case 55:
      PlayMovementOrIdle();
      break;
    case 56: {
      uint32_t id;
      int32_t index;
      if (CurrentPriority() <= 512 && AvAnimChoose(AnimSet(), m_stance, 57, &id, &index))
        PlayAnimationSequence(57, id, index, inf);
      break;
    }
    case 57:
      PlayAnimation(57);
      break;
    // After dying the character has no use for its queued actions. Both loops take the head again
    // on each pass and so rely on RemoveAction unlinking it. The notice goes out for the focus
    // agent alone.
    case 62: {
      while (ActionChar* a = m_actionQueue.Head()) RemoveAction(a);
      while (ActionChar* a = m_actionSidelineQueue.Head()) RemoveAction(a);
      if (m_agent && m_agent == AvGetFocusAgent()) {
        uint32_t agent = m_agent;
        FrameBroadcast(AV_NOTICE_DEATH_SHOWN, &agent, nullptr);
      }
      if (m_shadow) ShadowSetFade(m_shadow, kDeathShadowFade);
      break;
    }
    default:
      break;
  }
}

// Called on the attacker's view; the reaction is shown on the victim. Flag 0x40000 leaves out the
// sound, 0x10000 the flinch, and 0x1 marks a critical hit with a different spark and a stronger
// flinch.
void CCharView::HitReaction(uint32_t victimAgent, uint32_t flags, uint32_t soundValue) {
  CCharView* victim = AvCharFind(victimAgent);
  if (!victim || !victimAgent) return;
  // 2. The impact sound. 3. The spark on the victim facing the attacker.
  // 4. The flinch.
  if (!(flags & 0x40000)) AvCharImpact(this, victim, flags, soundValue);
  AvCharSpark(victim, m_agent, (flags & 0x1) ? 2 : 0);
  // A timed animation or death must not be disturbed by a flinch.
  if ((flags & 0x10000) || (victim->m_animState & CHAR_ANIM_TIMED) || victim->IsDead()) return;
  const bool critical = (flags & 0x1) != 0;
  const uint32_t flinch = victim->m_dataVisible.status & CHAR_STATUS_POSE_C ? 54 : 53;
  // Stored even if the model has no flinch sequence. A critical hit uses 0.1, 0.3 and 0.8 in place
  // of 0.05, 0.2 and 0.5.
  victim->m_lastFlinch = {flinch, critical ? 0.1f : 0.05f, critical ? 0.3f : 0.2f,
                          critical ? 0.8f : 0.5f};
  uint32_t id;
  int32_t index;
  if (victim->m_model && AvAnimChoose(victim->AnimSet(), victim->m_stance, flinch, &id, &index)) {
    const CCharView::Flinch& f = victim->m_lastFlinch;
    // Blended over the running sequence: the victim's current animation, its state bits and its
    // triggers stay as they are.
    ModelBlendSequence(victim->m_model, uint32_t(index), 0, f.in + f.out, f.in, f.out, f.weight);
  }
}

// Fills d seconds with an opening (56) and a closing (58), with the closing timed to end when d is
// over.
void CCharView::PlayTimed(float d) {
  // 513 is the highest priority among the timed rows, so one timed animation may replace another,
  // but free sequences and death may not be interrupted.
  if (CurrentPriority() > 513) return;
  uint32_t id56, id58;
  int32_t i56, i58;
  const bool has56 = AvAnimChoose(AnimSet(), m_stance, 56, &id56, &i56);
  const bool has58 = AvAnimChoose(AnimSet(), m_stance, 58, &id58, &i58);
  if (!has56 || !has58) {
    // Without both ends the closing alone is stretched over the whole time, or an empty animation
    // if that is missing too.
    PlayAnimationSequence(58, id58, has58 ? i58 : -1, d);
    return;
  }
  float a = AvSeqGetDuration(m_model, uint32_t(i56));
  float b = AvSeqGetDuration(m_model, uint32_t(i58));
  // Too little time shortens both parts alike: 1 s and 0.5 s in d = 0.75 give k = 0.5, so 0.5 s
  // and 0.25 s.
  if (a + b > d) {
    const float k = d / (a + b);
    a *= k;
    b *= k;
  }
  // A timed animation already under way keeps its opening; just the moment of its closing is
  // moved.
  if ((m_animation == 56 || m_animation == 57) && (m_animState & CHAR_ANIM_TIMED)) {
    if (CTrigger* t = FindPendingTrigger(19)) TriggerCancel(t);
  } else {
    PlayAnimationSequence(56, id56, i56, a);
  }
  // With d = 3 and b = 0.5 the closing is due after 2.5 s. Its length travels as the bits of the
  // float, because the trigger argument is an integer, and must be turned back the same way.
  CreateTrigger(19, d - b, std::bit_cast<uint32_t>(b));
}

// The length is the time reserved by PlayTimed. Without a closing sequence the character returns
// to idle at once.
void CCharView::PlayTimedClosing(float length) {
  uint32_t id;
  int32_t index;
  if (AvAnimChoose(AnimSet(), m_stance, 58, &id, &index))
    PlayAnimationSequence(58, id, index, length);
  else
    PlayIdle();
}

}  // namespace IAgentView

// A null model is ignored, and a null rgba leaves the colour parameter as it is. When switching
// off, rgba is not used.
void IAgentView::AvCharModelEffect(HandleRec* model, uint32_t effect, bool on, const float* rgba) {
  if (!model) return;
  if (!on) {
    ModelRemoveEffect(model, effect);
    return;
  }
  ModelAddEffect(model, effect);
  if (rgba) {
    // Slot 0 is the effect colour: four words holding the floats' bits.
    uint32_t words[4];
    for (int i = 0; i < 4; ++i) words[i] = std::bit_cast<uint32_t>(rgba[i]);
    ModelSetParam(model, 0, words);
  }
}

void AvAnimShutdown() {
  for (unsigned i = s_sets.Count(); i-- > 0;) {
    CCharAnimSet* set = s_sets[i];
    // A count above 1 means that users have not released the set. It is logged and destroyed all
    // the same, so views must give up their sets before this call.
    if (set->refs != 1) LogMsg(2, u"Animation set %s still has %u users", set->name, set->refs - 1);
    DestroySet(set);
  }
  s_sets.Free();
}

void AvCharStopAnimation(CView* view) {
  if (CCharView* c = AvCharViewOf(view))
    if (c->m_animation == 60) c->PlayMovementOrIdle();
}
