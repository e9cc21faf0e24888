// The dependency table and its expansion. The expansion is an iterative
// post-order walk; entries are addressed by index, and every dependency is
// resolved to its entry's index once, at load, so an expansion touches each
// entry and edge at most once.
#include "net/filecli/fcdep.h"

#include <unordered_map>
#include <vector>

#include "base/os/exe/mem.h"
#include "base/rtl/assert.h"
#include "base/rtl/endian.h"
#include "base/rtl/log.h"
#include "net/filecli/filecli.h"

namespace {

constexpr uint32_t NO_ENTRY = 0xFFFFFFFF;

struct DepEntry {
  uint32_t baseId;
  uint32_t fileId;
  uint32_t depCount;
  uint32_t depIndex;  // first dependency in s_deps
};

struct DepTable {
  CritSect lock;
  std::vector<DepEntry> entries;                  // in load order
  std::unordered_map<uint32_t, uint32_t> byBase;  // base id -> entry index
  std::vector<uint32_t> deps;                     // entry indices (NO_ENTRY: missing)
  DepTable() { CritSectInit(&lock); }
};

DepTable& Table() {
  // Never destroyed: the table may be used by threads that outlive static
  // destruction at exit.
  static DepTable* table = new DepTable;
  return *table;
}

// One parse for both users. onEntry(fileId, baseId, firstDep, depCount) gets
// each entry as it is found; the dependency words are still little-endian.
template <class OnEntry>
unsigned Parse(unsigned bytes, const void* data, OnEntry onEntry) {
  const auto* p = static_cast<const uint8_t*>(data);
  if (bytes < 4) return FCDEP_ERR_SHORT;
  if (LoadU32(p) != 0) return FCDEP_ERR_HEADER;
  unsigned words = bytes / 4;
  unsigned at = 1;
  while (at < words) {
    if (words - at < 2) return FCDEP_ERR_SHORT;
    uint32_t fileId = LoadU32(p + 4 * at);
    uint32_t baseId = LoadU32(p + 4 * at + 4);
    if (fileId == 0 || (fileId & 0x80000000)) return FCDEP_ERR_FILE_ID;
    if (baseId == 0 || (baseId & 0x80000000)) return FCDEP_ERR_BASE_ID;
    // Storing such an entry would replace the client's file, and a list that
    // no longer names it would have it deleted.
    if (FcIsLocalFileId(fileId) || FcIsLocalFileId(baseId)) return FCDEP_ERR_LOCAL_ID;
    unsigned first = at + 2;
    unsigned end = first;
    while (end < words && LoadU32(p + 4 * end) != 0) ++end;
    if (end == words) return FCDEP_ERR_UNTERMINATED;
    unsigned result = onEntry(fileId, baseId, p + 4 * first, end - first);
    if (result != FCDEP_OK) return result;
    at = end + 1;
  }
  // A trailing part word (1..3 bytes) cannot begin an entry.
  if (bytes % 4) return FCDEP_ERR_SHORT;
  return FCDEP_OK;
}

}  // namespace

struct FcDepState {
  std::vector<uint64_t> stack;  // entry index << 1 | marked
  std::vector<uint32_t> seen;   // per entry: generation when first reached
  std::vector<uint8_t> status;  // per entry: 1 expanding, 2 emitted (valid for seen == gen)
  uint32_t generation = 0;
};

unsigned FcDepLoad(unsigned bytes, const void* data) {
  DepTable& t = Table();
  CritSectLock lock(&t.lock);
  t.entries.clear();
  t.byBase.clear();
  t.deps.clear();
  std::vector<uint32_t> depBase;  // dependency base ids, resolved after the parse
  unsigned result =
      Parse(bytes, data, [&](uint32_t fileId, uint32_t baseId, const uint8_t* dep, unsigned n) {
        auto [it, added] = t.byBase.emplace(baseId, uint32_t(t.entries.size()));
        if (!added) return unsigned(FCDEP_ERR_DUPLICATE);
        t.entries.push_back({baseId, fileId, n, uint32_t(depBase.size())});
        for (unsigned i = 0; i < n; ++i) depBase.push_back(LoadU32(dep + 4 * i));
        return unsigned(FCDEP_OK);
      });
  // Resolve every dependency to its entry; each missing base id is logged once.
  t.deps.resize(depBase.size());
  std::unordered_map<uint32_t, bool> missingLogged;
  for (size_t i = 0; i < depBase.size(); ++i) {
    auto it = t.byBase.find(depBase[i]);
    if (it != t.byBase.end()) {
      t.deps[i] = it->second;
    } else {
      t.deps[i] = NO_ENTRY;
      if (missingLogged.emplace(depBase[i], true).second)
        LogMsgA(2, "FcDep: dependency %#x has no entry; skipped", depBase[i]);
    }
  }
  if (result != FCDEP_OK)
    LogMsgA(2, "FcDep: list error %u after %u entries", result, unsigned(t.entries.size()));
  return result;
}

void FcDepExpand(TArray<FcPair>* pairs, FcDepState** statePtr, unsigned noExpand) {
  DepTable& t = Table();
  if (!*statePtr) *statePtr = new FcDepState;
  FcDepState& s = **statePtr;
  CritSectLock lock(&t.lock);
  if (s.seen.size() < t.entries.size()) {
    s.seen.resize(t.entries.size(), 0);
    s.status.resize(t.entries.size(), 0);
  }
  if (++s.generation == 0) {  // the generation wrapped: forget every mark
    std::fill(s.seen.begin(), s.seen.end(), 0);
    s.generation = 1;
  }
  const uint32_t gen = s.generation;
  auto statusOf = [&](uint32_t e) -> uint8_t { return s.seen[e] == gen ? s.status[e] : 0; };
  auto setStatus = [&](uint32_t e, uint8_t v) {
    s.seen[e] = gen;
    s.status[e] = v;
  };

  s.stack.clear();
  for (unsigned i = pairs->Count(); i-- > 0;) {
    auto it = t.byBase.find((*pairs)[i].baseId);
    if (it == t.byBase.end()) continue;
    s.stack.push_back(uint64_t(it->second) << 1 | (noExpand ? 1 : 0));
  }
  pairs->Clear();
  auto emit = [&](uint32_t e) {
    if (statusOf(e) == 2) return;
    setStatus(e, 2);
    pairs->Push({t.entries[e].fileId, t.entries[e].baseId});
  };
  while (!s.stack.empty()) {
    uint64_t top = s.stack.back();
    s.stack.pop_back();
    uint32_t e = uint32_t(top >> 1);
    if (top & 1) {
      emit(e);
      continue;
    }
    uint8_t st = statusOf(e);
    if (st == 2) continue;  // already emitted with everything it needs
    if (st == 1) {
      LogMsgA(2, "FcDep: cycle through base id %#x; edge dropped", t.entries[e].baseId);
      continue;
    }
    const DepEntry& entry = t.entries[e];
    if (entry.depCount == 0) {
      emit(e);
      continue;
    }
    setStatus(e, 1);
    s.stack.push_back(uint64_t(e) << 1 | 1);
    for (uint32_t i = 0; i < entry.depCount; ++i) {
      uint32_t d = t.deps[entry.depIndex + i];
      if (d != NO_ENTRY) s.stack.push_back(uint64_t(d) << 1);
    }
  }
}

void FcDepFreeState(FcDepState* state) { delete state; }

void FcDepAll(TArray<FcPair>* out) {
  DepTable& t = Table();
  CritSectLock lock(&t.lock);
  for (const DepEntry& e : t.entries) out->Push({e.fileId, e.baseId});
}

unsigned FcDepCount() {
  DepTable& t = Table();
  CritSectLock lock(&t.lock);
  return unsigned(t.entries.size());
}

unsigned FcDepParsePairsChecked(unsigned bytes, const void* data, TArray<FcPair>* out) {
  return Parse(bytes, data, [&](uint32_t fileId, uint32_t baseId, const uint8_t*, unsigned) {
    out->Push({fileId, baseId});
    return unsigned(FCDEP_OK);
  });
}

void FcDepParsePairs(unsigned bytes, const void* data, TArray<FcPair>* out) {
  switch (FcDepParsePairsChecked(bytes, data, out)) {
    case FCDEP_OK:
      return;
    case FCDEP_ERR_SHORT:
      ErrAssert("FcDep2", __FILE__, 255);
    case FCDEP_ERR_HEADER:
      ErrAssert("FcDep2", __FILE__, 254);
    case FCDEP_ERR_FILE_ID:
      ErrAssert("FcDep2", __FILE__, 253);
    case FCDEP_ERR_BASE_ID:
      ErrAssert("FcDep2", __FILE__, 252);
    case FCDEP_ERR_LOCAL_ID:
      ErrAssert("FcDep2", __FILE__, 250);
    default:
      ErrAssert("FcDep2", __FILE__, 251);
  }
}

void FcDepFreeAll() {
  DepTable& t = Table();
  CritSectLock lock(&t.lock);
  std::vector<DepEntry>().swap(t.entries);
  std::unordered_map<uint32_t, uint32_t>().swap(t.byBase);
  std::vector<uint32_t>().swap(t.deps);
}
