// Drives the intrusive containers and the bit array side by side with the
// standard containers through random operations. The seed is fixed and printed
// on failure; every run takes a bounded number of steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "base/rtl/bitarray.h"
#include "base/rtl/hash.h"
#include "base/rtl/list.h"
#include "base/rtl/pri.h"

namespace {

// Each test repeats its whole run once per seed, and std::mt19937 yields the same sequence for a
// given seed, so a failure can be replayed.
constexpr unsigned kSeeds[] = {1, 2, 3, 0xC0FFEE};
constexpr int kSteps = 4000;

// One element type carries a separate link for each container; each test uses only the link of its
// own container.
struct Item : THashKeyVal<unsigned> {
  TLink<Item> listLink;
  THashLink<Item> hashLink;
  TPriority priLink;
  // Equals the element's index in the test's vector, so an id taken from a model leads back to its
  // element as items[id].
  int id = 0;
};

using ItemList = LIST_DECLARE(Item, listLink);
using ItemTable = HASHTABLE_DECLARE(Item, THashKeyVal<unsigned>, hashLink);
using ItemQueue = PRIQUEUE_DECLARE(Item, priLink);

TEST(ContainersOracle, ListMatchesStdList) {
  for (unsigned seed : kSeeds) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    // Declared before the lists so that it outlives them, and never resized, since the containers
    // work with the elements' addresses.
    std::vector<Item> items(64);
    for (int i = 0; i < 64; ++i) items[i].id = i;
    ItemList lists[2];
    std::list<int> models[2];
    // Inserting is expected to take an element out of whichever list holds it, so its id leaves
    // both models first. Removing an absent id does nothing.
    auto removeFromModels = [&](int id) {
      for (auto& m : models) m.remove(id);
    };
    for (int step = 0; step < kSteps; ++step) {
      int which = rng() % 2;
      ItemList& list = lists[which];
      std::list<int>& model = models[which];
      Item& item = items[rng() % 64];
      switch (rng() % 6) {
        case 0:
          removeFromModels(item.id);
          list.InsertHead(&item);
          model.push_front(item.id);
          break;
        case 1:
          removeFromModels(item.id);
          list.InsertTail(&item);
          model.push_back(item.id);
          break;
        case 2: {  // after or before an existing element of this list
          if (model.empty()) break;
          auto it = model.begin();
          std::advance(it, rng() % model.size());
          int existing = *it;
          // An element cannot be placed next to itself. Past this check, removing item.id leaves
          // existing in the model, so the search below finds it.
          if (existing == item.id) break;
          removeFromModels(item.id);
          it = std::find(model.begin(), model.end(), existing);
          if (rng() % 2) {
            list.InsertAfter(&item, &items[existing]);
            model.insert(std::next(it), item.id);
          } else {
            list.InsertBefore(&item, &items[existing]);
            model.insert(it, item.id);
          }
          break;
        }
        case 3:
          // The element may be in either list or in neither; unlinking a free element must change
          // nothing.
          item.listLink.Unlink();
          removeFromModels(item.id);
          break;
        case 4: {  // splice a run of the other list
          ItemList& source = lists[1 - which];
          std::list<int>& sourceModel = models[1 - which];
          size_t n = sourceModel.size();
          // Both cuts lie in 0..n and the run is [a, b). With n = 5, a = 1, b = 3 the bounds are
          // elements 0 and 3, and elements 1 and 2 move. Equal cuts give an empty run.
          size_t a = rng() % (n + 1), b = rng() % (n + 1);
          if (a > b) std::swap(a, b);
          // Bounds: after element a-1 (none for 0), before element b (none for n).
          auto first = std::next(sourceModel.begin(), a);
          auto last = std::next(sourceModel.begin(), b);
          Item* after = a ? &items[*std::prev(first)] : nullptr;
          Item* before = b < n ? &items[*last] : nullptr;
          // With LIST_LINK_BEFORE and no anchor element the run is expected at the tail, which the
          // model mirrors by splicing at end().
          list.Splice(&source, after, before, LIST_LINK_BEFORE, nullptr);
          model.splice(model.end(), sourceModel, first, last);
          break;
        }
        case 5:
          // Clears on about one step in 300 (1/6 times 1/50), so the lists have time to fill
          // between clears.
          if (rng() % 50 == 0) {
            list.UnlinkAll();
            model.clear();
          }
          break;
      }
      // Both lists are checked because inserting or splicing can also change the one that was not
      // picked.
      for (int l = 0; l < 2; ++l) {
        std::vector<int> got;
        for (Item* n = lists[l].Head(); n; n = lists[l].Next(n)) got.push_back(n->id);
        ASSERT_EQ(got, std::vector<int>(models[l].begin(), models[l].end())) << "step " << step;
        // The backward walk checks the previous links, which the forward walk does not use.
        std::vector<int> back;
        for (Item* n = lists[l].Tail(); n; n = lists[l].Prev(n)) back.push_back(n->id);
        std::reverse(back.begin(), back.end());
        ASSERT_EQ(back, got) << "step " << step;
      }
    }
  }
}

TEST(ContainersOracle, HashMatchesStdMultimap) {
  for (unsigned seed : kSeeds) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    std::vector<Item> items(2000);
    ItemTable table;
    std::multimap<unsigned, int> model;
    for (int i = 0; i < 2000; ++i) items[i].id = i;
    for (int step = 0; step < kSteps; ++step) {
      Item& item = items[rng() % items.size()];
      unsigned key = rng() % 1500;  // some duplicates
      switch (rng() % 3) {
        case 0:
        case 1:
          // The key may change only while the element is out of the table. Keys repeat, so the
          // model entry is found by its unique id.
          if (item.hashLink.IsLinked()) {
            table.Remove(&item);
            for (auto it = model.begin(); it != model.end(); ++it)
              if (it->second == item.id) {
                model.erase(it);
                break;
              }
          }
          item.m_value = key;
          table.Add(&item);
          model.emplace(key, item.id);
          break;
        case 2: {
          // Sets, because the order in which elements with equal keys are returned is not part of
          // the check.
          std::set<int> expected, got;
          auto range = model.equal_range(key);
          for (auto it = range.first; it != range.second; ++it) expected.insert(it->second);
          for (Item* n = table.Find(key); n; n = table.FindNext(n)) got.insert(n->id);
          ASSERT_EQ(got, expected) << "step " << step << " key " << key;
          if (rng() % 4 == 0 && !got.empty()) {
            // The assertion above proved the victim lies in range, and the model has not changed
            // since, so the iterators still hold.
            Item& victim = items[*got.begin()];
            table.Remove(&victim);
            for (auto it = range.first; it != range.second; ++it)
              if (it->second == victim.id) {
                model.erase(it);
                break;
              }
          }
          break;
        }
      }
    }
    EXPECT_EQ(table.Count(), model.size());
    EXPECT_LE(table.SlotCount(), 1024u);
  }
}

TEST(ContainersOracle, PriQueueMatchesStdMultiset) {
  for (unsigned seed : kSeeds) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    std::vector<Item> items(500);
    ItemQueue queue;
    std::multiset<std::pair<int32_t, int>> model;  // priorities stay within a 2^31 window
    // Offsets below 0x1000 stay positive; offset 0x1000 gives 0x80000000, which is negative as
    // int32_t.
    const int32_t base = 0x7FFFF000;               // so they wrap past 0x7FFFFFFF
    // Unsigned subtraction undoes the wrap, so plain ordering works in the model: priority
    // 0x80000005 becomes 0x1005, above every priority that did not wrap.
    auto key = [&](Item& it) { return int32_t(uint32_t(it.priLink.m_priority) - uint32_t(base)); };
    for (int i = 0; i < 500; ++i) items[i].id = i;
    for (int step = 0; step < kSteps; ++step) {
      Item& item = items[rng() % items.size()];
      switch (rng() % 4) {
        case 0:
        case 1: {
          int32_t priority = int32_t(uint32_t(base) + rng() % 0x2000);
          // Must come before SetPriority, because key() reads the element's current priority and
          // the old entry could not be found afterwards.
          if (item.priLink.IsLinked()) model.erase(model.find({key(item), item.id}));
          queue.SetPriority(&item, priority);
          // A linked element is repositioned by SetPriority alone; only a free one still needs
          // adding.
          if (!item.priLink.IsLinked()) queue.Add(&item);
          model.insert({key(item), item.id});
          break;
        }
        case 2:
          if (item.priLink.IsLinked()) {
            queue.Remove(&item);
            model.erase(model.find({key(item), item.id}));
          }
          break;
        case 3:
          if (Item* top = queue.Dequeue()) {
            ASSERT_FALSE(model.empty());
            // Only the priority is compared, since any of several elements with equal priority may
            // come out first. The returned id then selects the model entry to erase.
            ASSERT_EQ(key(*top), model.begin()->first) << "step " << step;
            model.erase(model.find({key(*top), top->id}));
          } else {
            ASSERT_TRUE(model.empty());
          }
          break;
      }
      ASSERT_EQ(queue.Count(), model.size());
    }
  }
}

TEST(ContainersOracle, BitArrayMatchesStdVector) {
  for (unsigned seed : kSeeds) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    CBitArray bits;
    // The highest bit written is 559 + 31 = 590, so 600 entries suffice.
    std::vector<bool> model(600, false);
    // The word count an array without trailing zero words must have: 0 when no bit is set, 3 when
    // the highest set bit is 70.
    auto trimmedWords = [&] {
      unsigned last = 0;
      for (unsigned i = 0; i < model.size(); ++i)
        if (model[i]) last = i / 32 + 1;
      return last;
    };
    for (int step = 0; step < kSteps; ++step) {
      unsigned pos = rng() % 560;
      switch (rng() % 5) {
        case 0:
          bits.SetBit(pos);
          model[pos] = true;
          break;
        case 1:
          bits.ClearBit(pos);
          model[pos] = false;
          break;
        case 2: {
          unsigned count = 1 + rng() % 32;
          uint32_t value = rng();
          // A shift by 32 would be undefined, so a full-width value is left as it is. A count of 5
          // keeps the low five bits.
          if (count < 32) value &= (1u << count) - 1;
          bits.SetBits(pos, count, value);
          for (unsigned i = 0; i < count; ++i) model[pos + i] = (value >> i) & 1;
          break;
        }
        case 3: {
          unsigned word = pos / 32;
          uint32_t mask = rng() | 1;
          int expected = -1;
          // The mask filters the starting word only. With word 1, mask 1 and bits 33 and 64 set,
          // bit 33 is skipped and 64 is expected.
          for (unsigned i = word * 32; i < model.size() && expected < 0; ++i)
            if (model[i] && (i / 32 != word || (mask >> (i % 32)) & 1)) expected = int(i);
          ASSERT_EQ(bits.FindSet(word, mask), expected) << "step " << step;
          break;
        }
        case 4: {
          // The other array may be longer or shorter than bits: p = 500 alone needs 16 words.
          CBitArray other;
          unsigned p = rng() % 560;
          other.SetBit(p);
          bits.Or(other);
          model[p] = true;
          break;
        }
      }
      // Comparing all 600 bits is done on every eighth step and the last. It also reads past the
      // stored words, where bits must be clear.
      if (step % 8 == 0 || step == kSteps - 1) {
        for (unsigned i = 0; i < model.size(); ++i)
          ASSERT_EQ(bits.TestBit(i), bool(model[i])) << "step " << step << " bit " << i;
      }
      // No trailing zero words after any operation.
      ASSERT_EQ(bits.Words(), trimmedWords()) << "step " << step;
    }
  }
}

}  // namespace
