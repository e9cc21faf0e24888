#include "base/rtl/archive_copy.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "base/rtl/archive_mgr.h"
#include "base/rtl/assert.h"
#include "base/rtl/crc32.h"

namespace {

constexpr uint32_t ID_RESERVED_BIT = 0x80000000;

struct Group {
  uint32_t lowest, highest, entry;
};

bool ByIdStream(const ArchiveFileInfo& a, const ArchiveFileInfo& b) {
  if (a.lowestId != b.lowestId) return a.lowestId < b.lowestId;
  return a.stream < b.stream;
}
bool ByOffset(const ArchiveFileInfo& a, const ArchiveFileInfo& b) {
  if (a.offset != b.offset) return a.offset < b.offset;
  return ByIdStream(a, b);
}

// Reads a source stream's stored bytes; false when it is empty, fails its CRC,
// or changed while the read left the caller's lock.
bool ReadStored(CArchiveMgr* source, uint32_t fileId, uint8_t stream, std::vector<uint8_t>* data,
                uint32_t* extra, const ArchiveCopyHooks* hooks) {
  uint32_t entry, stored, extraBytes;
  if (!ArchiveStreamGetInfo(source, fileId, stream, &entry, &stored, &extraBytes)) return false;
  if (!stored || extraBytes > stored) return false;
  const uint64_t offset = source->table[entry].offset;
  const uint32_t crc = source->table[entry].crc;
  data->resize(stored);
  if (hooks && hooks->read) {
    hooks->read(hooks->user, offset, data->data(), stored);
    uint32_t entry2, stored2, extra2;
    if (!ArchiveStreamGetInfo(source, fileId, stream, &entry2, &stored2, &extra2) ||
        entry2 != entry || stored2 != stored || extra2 != extraBytes ||
        source->table[entry2].offset != offset || source->table[entry2].crc != crc)
      return false;
  } else if (source->io.readSync(source->io.user, offset, data->data(), stored)) {
    return false;
  }
  if (Crc32(0, data->data(), stored) != crc) return false;
  *extra = extraBytes;
  return true;
}

bool SameFile(CArchiveMgr* mgr, uint32_t a, uint32_t b) {
  uint32_t la, ha, lb, hb;
  return ArchiveGetLinkRange(mgr, a, &la, &ha) && ArchiveGetLinkRange(mgr, b, &lb, &hb) &&
         la == lb && ha == hb;
}

}  // namespace

void ArchiveListFiles(CArchiveMgr* mgr, TArray<ArchiveFileInfo>* out) {
  struct Context {
    CArchiveMgr* mgr;
    std::vector<Group> groups;
  } context{mgr, {}};
  ArchiveForEachFile(
      mgr,
      [](void* user, uint32_t fileId, uint32_t entry) {
        Context* c = static_cast<Context*>(user);
        uint32_t lowest, highest;
        if (ArchiveGetLinkRange(c->mgr, fileId, &lowest, &highest) && highest == fileId)
          c->groups.push_back({lowest, highest, entry});
      },
      &context);
  for (const Group& g : context.groups) {
    for (uint32_t i = g.entry; i; i = mgr->table[i].next) {
      const ArchiveEntry& e = mgr->table[i];
      ArchiveFileInfo info{};
      info.offset = e.offset;
      info.bytes = e.bytes + e.extra;
      info.stream = e.stream;
      info.lowestId = g.lowest;
      info.highestId = g.highest;
      out->Add(info);
    }
  }
}

void ArchiveCopyFiles(CArchiveMgr* source, CArchiveMgr* destination,
                      TArray<ArchiveFileInfo>* sourceList, ArchiveCopyProgressProc progress,
                      void* context, uint32_t* canceled, const ArchiveCopyHooks* hooks) {
  ASSERT(source && destination && sourceList && progress && canceled);
  ASSERT(sourceList->Count());
  *canceled = 0;
  ArchiveFileInfo* list = sourceList->Data();
  unsigned count = sourceList->Count();

  // 1-2. What the destination holds, by (lowest id, stream); mark what to copy.
  TArray<ArchiveFileInfo> held;
  ArchiveListFiles(destination, &held);
  std::set<std::pair<uint32_t, uint8_t>> heldKeys;
  for (const ArchiveFileInfo& d : held) heldKeys.insert({d.lowestId, d.stream});
  uint64_t total = 0;
  for (unsigned i = 0; i < count; ++i) {
    ArchiveFileInfo& r = list[i];
    r.copyFlags = 0;
    // A group all of whose names carry bit 31 (its lowest does) holds only
    // delta bases, which are not copied. A group that also has plain names
    // (a current file with its old name kept as a delta name) is copied.
    if (r.lowestId & ID_RESERVED_BIT) continue;
    if (heldKeys.count({r.lowestId, r.stream})) continue;
    r.copyFlags = ARCHIVE_COPY_STREAM;
    total += r.bytes;
  }

  // 3. Copy order: the source file front to back; the last copied stream of each
  // group relinks it.
  std::sort(list, list + count, ByOffset);
  std::set<uint32_t> seen;
  for (unsigned i = count; i-- > 0;) {
    ArchiveFileInfo& r = list[i];
    if ((r.copyFlags & ARCHIVE_COPY_STREAM) && seen.insert(r.highestId).second)
      r.copyFlags |= ARCHIVE_COPY_LAST;
  }

  // 4. The run, committed once at the end.
  ArchiveSetAutoFlush(destination, false);
  uint64_t done = 0;
  std::vector<uint8_t> data;
  uint64_t previousOffset = 0;
  std::map<uint32_t, uint32_t> targets;  // group (highest id) -> id written under
  // Temporary ids: free in the destination and naming no group of the source.
  std::set<uint32_t> sourceIds;
  for (unsigned i = 0; i < count; ++i) {
    sourceIds.insert(list[i].lowestId);
    sourceIds.insert(list[i].highestId);
  }
  uint32_t nextTemporary = 0xFFFFFFFFu;
  auto freeTemporary = [&]() {
    while (nextTemporary > ID_RESERVED_BIT &&
           (sourceIds.count(nextTemporary) || ArchiveDirFind(destination, nextTemporary)))
      --nextTemporary;
    return nextTemporary--;
  };
  for (unsigned i = 0; i < count; ++i) {
    ArchiveFileInfo& p = list[i];
    ASSERTMSG(previousOffset <= p.offset, "offset <= cur->offset");
    previousOffset = p.offset;
    if (!(p.copyFlags & ARCHIVE_COPY_STREAM)) continue;
    uint32_t lowest, highest;
    // The destination already has a file under the group's lowest id: add the
    // missing streams to it rather than replacing it. Decided once per group,
    // at its first copied stream.
    auto known = targets.find(p.highestId);
    if (known == targets.end()) {
      bool into = ArchiveGetLinkRange(destination, p.lowestId, &lowest, &highest);
      known = targets.emplace(p.highestId, into ? p.lowestId : freeTemporary()).first;
    }
    const uint32_t target = known->second;
    const bool into = target == p.lowestId;
    uint32_t extra;
    if (ReadStored(source, p.highestId, p.stream, &data, &extra, hooks)) {
      uint32_t entry = 0;
      ArchiveWriteStream(destination, target, p.stream, &entry, data.data(),
                         uint32_t(data.size()), extra);
      if (hooks && hooks->written) hooks->written(hooks->user, target, p.stream, entry);
    }
    done += p.bytes;
    bool goOn = progress(context, done, total) != 0;
    if (p.copyFlags & ARCHIVE_COPY_LAST) {
      if (into) {
        if (p.highestId != p.lowestId && !(p.highestId & ID_RESERVED_BIT) &&
            !SameFile(destination, p.highestId, p.lowestId) &&
            ArchiveGetLinkRange(destination, p.lowestId, &lowest, &highest))
          ArchiveLink(destination, p.highestId, p.lowestId);
      } else if (ArchiveGetLinkRange(destination, target, &lowest, &highest) &&
                 (!ArchiveGetLinkRange(destination, p.lowestId, &lowest, &highest) ||
                  SameFile(destination, p.lowestId, target))) {
        // (A file that appeared under the lowest id while the caller's lock was
        // left is never replaced: the group then stays under its temporary id.)
        // Names with bit 31 are delta names of the source's own history: only
        // the plain names are installed.
        if (!(p.highestId & ID_RESERVED_BIT)) ArchiveLink(destination, p.highestId, target);
        if (p.lowestId != p.highestId) ArchiveLink(destination, p.lowestId, target);
        ArchiveDelete(destination, target);
      }
    }
    if (!goOn) {
      *canceled = 1;
      break;
    }
  }
  ArchiveSetAutoFlush(destination, true);
}
