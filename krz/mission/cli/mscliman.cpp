// The mission client's manifests: the delta-coded file lists the server sends
// before and while the player is on a map, their download and its completion,
// the skill files of a game, and the mission version cache in the local
// archive (file 5) whose mask tells the server which missions' content is
// present.
//
// Everything here comes from the server or from a file: a manifest that breaks
// the rules is refused with one log line and its buffers emptied, never
// asserted.
#include <algorithm>
#include <cstring>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/time.h"
#include "base/services/riff.h"
#include "krz/composite/composite.h"
#include "krz/const/constdata.h"
#include "krz/download/dnapi.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/mission/missionclinotice.h"
#include "krz/mission/modcli.h"

namespace {

constexpr const char* kClient = "MissionCli";
// The valid phases are 0 and 1, which index the two buffers directly. This value means that no
// buffer is open for data.
constexpr uint32_t kPhaseNone = 2;
// One past the last type. A test for manifestType below MANIFEST_TYPES therefore asks whether a
// manifest is current and also guards the index into kTypes.
constexpr uint32_t kTypeNone = MANIFEST_TYPES;

// The manifest types: download flags, priority, completion callback and the
// callback's flag.
struct ManifestTypeRow {
  uint32_t downloadFlags;
  // A higher number wins. With type 1 downloading (2), an arriving type 0 (3) cancels it, while an
  // arriving type 3 (1) is dropped.
  uint32_t priority;
  bool callback;
  uint32_t callbackFlag;
};
constexpr ManifestTypeRow kTypes[MANIFEST_TYPES] = {
    {DOWNLOAD_FLAG_CANCELABLE | DOWNLOAD_FLAG_LOADING_DONE, 3, true, 1},
    {DOWNLOAD_FLAG_CANCELABLE | DOWNLOAD_FLAG_HIGH_PRIORITY, 2, true, 1},
    {DOWNLOAD_FLAG_CANCELABLE, 3, false, 1},
    {DOWNLOAD_FLAG_CANCELABLE | DOWNLOAD_FLAG_LOW_PRIORITY, 1, true, 0},
};

struct RecPhase {
  uint32_t msgId, phase;
};
struct RecData {
  // The count comes from the message and may exceed the array, so readers limit it to the array's
  // size first.
  uint32_t msgId, count;
  uint8_t bytes[1024];
};
struct RecEnd {
  uint32_t msgId, type, mapId, version;
};
struct RecVersions {
  uint32_t msgId, count;
  struct {
    uint32_t mission, version;
  } items[16];
};
struct RecMask {
  uint32_t msgId, count;
  uint8_t mask[MISSION_MASK_BYTES];
};
struct RecMission {
  uint32_t msgId, mission;
};

MissionManifest& M() { return MissionCliGetContext()->manifest; }

// Both buffers are emptied together, because one manifest is spread over the two.
void EmptyBuffers(MissionManifest& m) {
  m.buffers[0].Free();
  m.buffers[1].Free();
}

// Forgets which manifest is downloading. The received buffers and the collected skill files are
// left as they are.
void ResetCurrent(MissionCliContext* context) {
  context->manifestType = kTypeNone;
  context->manifestMapId = MISSION_MAP_NONE;
  context->manifest.version = 0;
}

void OnDownloadDone();

// Cancels the current manifest's download.
void CancelCurrent(MissionCliContext* context) {
  // The callback is removed before the cancel, so an abandoned download cannot reach
  // OnDownloadDone and have its version recorded as present.
  DownloadRemoveDoneCallback(OnDownloadDone);
  DownloadCancelRequests();
  ResetCurrent(context);
}

// ---------------------------------------------------------------- version cache

void CacheForget(MissionVersionCache& cache) { cache = {}; }

// Reads the file once; later calls return at once until CacheForget clears the loaded flag. A
// missing or refused file leaves an empty cache marked dirty, so the next save writes a new file.
// Only a file that exists but is refused is logged.
void CacheLoad(MissionVersionCache& cache) {
  if (cache.flags & MISSION_CACHE_LOADED) return;
  unsigned error = 0;
  HFile file = FileOpenId(MISSION_VERSION_FILE, FILE_OPEN_READ, &error);
  bool accepted = false;
  const bool present = file != nullptr;
  if (file) {
    unsigned bytes = 0;
    const void* data = FileLock(file, &bytes);
    accepted = MissionVersionCacheDecode(static_cast<const uint8_t*>(data), bytes,
                                         TimeGetFileTime(), &cache);
    FileUnlock(file, data);
    HandleClose(file);
  }
  if (!accepted) {
    if (present) LogMsgA(2, "MissionCli: mission version cache file refused, starting a new one");
    CacheForget(cache);
    cache.flags = MISSION_CACHE_DIRTY;
  }
  // The flag is added after decoding, because an accepted decode resets the whole cache. Using |=
  // keeps the dirty flag that an expired file sets.
  cache.flags |= MISSION_CACHE_LOADED;
}

// Writes only a cache that is both loaded and changed. Without the loaded test, a cache that was
// never read could replace the file with zeros.
void CacheSave(MissionVersionCache& cache) {
  if ((cache.flags & (MISSION_CACHE_LOADED | MISSION_CACHE_DIRTY)) !=
      (MISSION_CACHE_LOADED | MISSION_CACHE_DIRTY))
    return;
  // The dirty flag is cleared before the file is opened, so a failed write is logged once and
  // tried again only after another change.
  cache.flags &= ~MISSION_CACHE_DIRTY;
  TArray<uint8_t> image;
  MissionVersionCacheEncode(cache, &image);
  unsigned error = 0;
  HFile file = FileOpenId(MISSION_VERSION_FILE, FILE_OPEN_WRITE, &error);
  if (!file) {
    LogMsgA(2, "MissionCli: mission version cache not written (error %u)", error);
    return;
  }
  FileWrite(file, image.Data(), image.Count());
  HandleClose(file);
}

// Mission 37 is bit 5 of byte 4. There is no range check here, so the caller must have made it.
bool MaskBit(const MissionVersionCache& cache, uint32_t mission) {
  return cache.mask[mission / 8] & (1u << (mission % 8));
}

// The mission may be a map id taken straight from a manifest, so one beyond the table is ignored.
// An entry that already matches leaves the cache unchanged and saves a file write.
void CacheRecord(MissionVersionCache& cache, uint32_t mission, uint32_t version) {
  if (mission >= MISSION_VERSION_MISSIONS) return;
  if (MaskBit(cache, mission) && cache.versions[mission] == version) return;
  cache.mask[mission / 8] |= uint8_t(1u << (mission % 8));
  cache.versions[mission] = version;
  cache.flags |= MISSION_CACHE_DIRTY;
}

void CacheClearMask(MissionVersionCache& cache) {
  // Loading first keeps the stored versions, since only the mask is cleared. The new file time
  // starts the 24-hour period again.
  CacheLoad(cache);
  memset(cache.mask, 0, sizeof(cache.mask));
  cache.fileTime = TimeGetFileTime();
  cache.flags |= MISSION_CACHE_DIRTY;
  CacheSave(cache);
}

// Asks the server for the next queued mission's manifest, or hands it the mask.
void NextMission() {
  MissionManifest& m = M();
  if (m.queueHead < m.queue.Count()) {
    RecMission record = {0x91, m.queue[m.queueHead++]};
    // queueHead marks the next unsent entry, and sent entries stay in front of it. Once the last
    // one is taken, the array is freed and the head returns to 0.
    if (m.queueHead == m.queue.Count()) {
      m.queue.Free();
      m.queueHead = 0;
    } else if (m.queueHead >= 1024) {
      // After 1024 sent entries the rest moves to the front, so the array does not keep growing
      // with used entries. With 1500 entries and the head at 1024, 476 remain.
      const unsigned left = m.queue.Count() - m.queueHead;
      m.queue.Move(0, m.queueHead, left);
      m.queue.SetCount(left);
      m.queueHead = 0;
    }
    // One mission is requested at a time. The next request follows when the download of this one's
    // type 3 manifest completes.
    ModCliSend(&record, sizeof(record));
    return;
  }
  // An empty queue means there is nothing left to fetch, so the server gets the mask of missions
  // that are present.
  RecMask record = {0x90, MISSION_MASK_BYTES, {}};
  memcpy(record.mask, m.cache.mask, MISSION_MASK_BYTES);
  ModCliSend(&record, sizeof(record));
}

// ---------------------------------------------------------------- completion

void OnDownloadDone() {
  MissionCliContext* context = MissionCliGetContext();
  MissionManifest& m = context->manifest;
  // Type 3 is the background manifest of one mission, and its map id serves as the index into the
  // version cache. Recording it and calling NextMission keeps the queue moving.
  if (context->manifestType == 3) {
    CacheLoad(m.cache);
    CacheRecord(m.cache, context->manifestMapId, m.version);
    CacheSave(m.cache);
    NextMission();
  } else if (context->manifestType == 0) {
    if (context->map == MISSION_MAP_GAME) {
      CacheLoad(m.cache);
      CacheRecord(m.cache, context->manifestMapId, m.version);
      CacheSave(m.cache);
      if (m.skillFiles.Count()) {
        // The notice points into the array that is freed right after it, so a receiver can use the
        // list only during the notice.
        MissionNoticeSkillFiles notice = {m.skillFiles.Count(), m.skillFiles.Data()};
        ModCliNotify(MISSION_NOTICE_SKILL_FILES, &notice);
        m.skillFiles.Free();
      }
    }
    MissionCliSendEmpty(0x86);
  }
  // The reset comes last because the steps above still read the type, map id and version.
  ResetCurrent(context);
}

bool InSkillSet(const MissionManifest& m, uint32_t file) {
  // The binary search needs skillSet sorted, which MissionCliFillSkillFiles ensures. While the set
  // is empty no file is found.
  return std::binary_search(m.skillSet.begin(), m.skillSet.end(), file);
}

// A refused manifest: one log line, the buffers emptied.
uint32_t Drop(uint32_t msgId, const char* reason) {
  // Emptying both buffers keeps the remains of a refused manifest out of the next one.
  EmptyBuffers(M());
  return ModCliRefuse(kClient, msgId, reason);
}

}  // namespace

// ---------------------------------------------------------------- the list codec

bool MissionManifestDecodeList(const uint8_t* bytes, unsigned count, TArray<uint32_t>* ids) {
  // An empty buffer is a valid empty list, since a manifest need not use both phases. A single
  // byte cannot hold the item count and is refused.
  if (!count) return true;
  if (count < 2) return false;
  const uint8_t* p = bytes;
  const uint8_t* term = bytes + count;
  // The count is used only for the zero test and to reserve space. The number of ids added follows
  // from the bytes themselves.
  uint32_t items = uint32_t(p[0]) | uint32_t(p[1]) << 8;
  p += 2;
  if (!items) return true;
  auto read32 = [&](uint32_t* out) {
    // The remaining length is compared before reading, so a list cut off in the middle of a value
    // is refused.
    if (term - p < 4) return false;
    *out = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    p += 4;
    return true;
  };
  uint32_t id = 0;
  if (!read32(&id)) return false;
  ids->ReserveExtra(items);
  ids->Add(id);
  while (p < term) {
    uint8_t code = *p++;
    // Codes 0 to 253 step by 1 to 254, code 254 adds a 16-bit value to 255, and code 255 is
    // followed by a full 32-bit step. After a first id of 100, the bytes 04 FE 01 00 give 105 and
    // then 361.
    if (code < 254) {
      id += uint32_t(code) + 1;
    } else if (code == 254) {
      if (term - p < 2) return false;
      id += (uint32_t(p[0]) | uint32_t(p[1]) << 8) + 255;
      p += 2;
    } else {
      uint32_t step = 0;
      if (!read32(&step)) return false;
      id += step;
    }
    ids->Add(id);
  }
  return true;
}

// ---------------------------------------------------------------- the cache file

bool MissionVersionCacheDecode(const uint8_t* bytes, unsigned count, uint64_t now,
                               MissionVersionCache* cache) {
  // The type is checked before the container is opened. All failures return false, and CacheLoad
  // then starts a new cache.
  if (!bytes || RiffGetType(count, bytes) != MISSION_VERSION_FILE_TYPE) return false;
  HRiff riff = RiffOpen(0, count, bytes);
  if (!riff) return false;
  unsigned sizes[3] = {};
  const uint8_t* chunks[3] = {};
  for (uint32_t id = 0; id < 3; ++id)
    chunks[id] = static_cast<const uint8_t*>(RiffChunkLock(riff, id, &sizes[id]));
  // All three chunks must exist with their exact sizes before anything is read from them. The &&
  // order makes the mission count the last check, once chunk 0 is known to be long enough.
  bool accepted = chunks[0] && chunks[1] && chunks[2] && sizes[0] == MISSION_VERSION_CHUNK0_BYTES &&
                  sizes[1] == MISSION_MASK_BYTES &&
                  sizes[2] == MISSION_VERSION_MISSIONS * 4 &&
                  ModCliLoad32(chunks[0] + 8) == MISSION_VERSION_MISSIONS;
  if (accepted) {
    *cache = {};
    cache->fileTime = ModCliLoad64(chunks[0]);
    memcpy(cache->mask, chunks[1], MISSION_MASK_BYTES);
    for (unsigned n = 0; n < MISSION_VERSION_MISSIONS; ++n)
      cache->versions[n] = ModCliLoad32(chunks[2] + 4 * n);
    // Older than 24 hours (or from the future past that): the content may
    // have changed, so the mask starts again now.
    if (now - cache->fileTime > MISSION_VERSION_MAX_AGE) {
      memset(cache->mask, 0, MISSION_MASK_BYTES);
      cache->fileTime = now;
      cache->flags |= MISSION_CACHE_DIRTY;
    }
  }
  // Only chunks that were locked are unlocked, and this happens before the container closes, also
  // when the file was refused.
  for (uint32_t id = 0; id < 3; ++id)
    if (chunks[id]) RiffChunkUnlock(riff, id);
  HandleClose(riff);
  return accepted;
}

// Writes the three chunks in the layout and sizes that the decoder demands, so both functions must
// change together. The cache flags are not stored.
void MissionVersionCacheEncode(const MissionVersionCache& cache, TArray<uint8_t>* image) {
  HRiff riff = RiffCreate(MISSION_VERSION_FILE_TYPE);
  TArray<uint8_t>* chunk = RiffChunkWriteBegin(riff, 0);
  chunk->SetCount(MISSION_VERSION_CHUNK0_BYTES);
  // Numbers are written byte by byte, low byte first, so the file does not depend on the machine's
  // byte order.
  for (unsigned n = 0; n < 8; ++n) (*chunk)[n] = uint8_t(cache.fileTime >> (8 * n));
  for (unsigned n = 0; n < 4; ++n) (*chunk)[8 + n] = uint8_t(MISSION_VERSION_MISSIONS >> (8 * n));
  RiffChunkWriteEnd(riff, 0);
  chunk = RiffChunkWriteBegin(riff, 1);
  chunk->SetCount(MISSION_MASK_BYTES);
  memcpy(chunk->Data(), cache.mask, MISSION_MASK_BYTES);
  RiffChunkWriteEnd(riff, 1);
  chunk = RiffChunkWriteBegin(riff, 2);
  chunk->SetCount(MISSION_VERSION_MISSIONS * 4);
  for (unsigned m = 0; m < MISSION_VERSION_MISSIONS; ++m)
    for (unsigned n = 0; n < 4; ++n) (*chunk)[4 * m + n] = uint8_t(cache.versions[m] >> (8 * n));
  RiffChunkWriteEnd(riff, 2);
  RiffSave(riff, image);
  HandleClose(riff);
}

// ---------------------------------------------------------------- messages

uint32_t MissionCliOnManifestPhase(const void* record, uintptr_t) {
  uint32_t phase = ModCliRead<RecPhase>(record).phase;
  if (phase > 1) return Drop(0x196, "manifest phase");
  MissionCliContext* context = MissionCliGetContext();
  // Only the buffer of the new phase is emptied, so the data of the other phase survives until the
  // end message uses both.
  context->manifest.buffers[phase].Free();
  context->manifestPhase = phase;
  return 1;
}

uint32_t MissionCliOnManifestData(const void* record, uintptr_t) {
  const auto& r = *static_cast<const RecData*>(record);
  MissionCliContext* context = MissionCliGetContext();
  // Data is accepted only after a phase message has chosen its buffer.
  if (context->manifestPhase >= kPhaseNone) return Drop(0x194, "no manifest phase");
  TArray<uint8_t>& buffer = context->manifest.buffers[context->manifestPhase];
  unsigned count = std::min<uint32_t>(r.count, sizeof(r.bytes));
  if (buffer.Count() + count > MISSION_MANIFEST_MAX_BYTES) {
    // Closing the phase has the remaining data messages of an oversized manifest refused, until a
    // new phase message arrives.
    context->manifestPhase = kPhaseNone;
    return Drop(0x194, "manifest above 16 MiB");
  }
  unsigned at = buffer.Count();
  buffer.SetCount(at + count);
  if (count) memcpy(buffer.Data() + at, r.bytes, count);
  return 1;
}

uint32_t MissionCliOnManifestEnd(const void* record, uintptr_t) {
  const auto r = ModCliRead<RecEnd>(record);
  MissionCliContext* context = MissionCliGetContext();
  MissionManifest& m = context->manifest;
  if (context->map >= MISSION_MAPS) return Drop(r.msgId, "manifest without a map");
  // The type comes from the server and indexes kTypes on the next line, so it must be checked
  // first.
  if (r.type >= MANIFEST_TYPES) return Drop(r.msgId, "manifest type");
  const ManifestTypeRow& row = kTypes[r.type];
  // A background manifest waits for an idle download layer; it is never
  // requested while the loading screen tracks the download.
  if ((row.downloadFlags & DOWNLOAD_FLAG_LOW_PRIORITY) &&
      (DownloadIsBusy() || DownloadIsLoadingScreenActive())) {
    // A manifest that is not wanted now is dropped as handled, without a log line, because it
    // breaks no rule.
    EmptyBuffers(m);
    return 1;
  }
  if (context->manifestType < MANIFEST_TYPES) {
    uint32_t current = kTypes[context->manifestType].priority;
    // A more important manifest replaces the current one and a less important one is dropped. With
    // equal priorities neither branch runs, so the new files are requested without a cancel.
    if (current < row.priority) {
      CancelCurrent(context);
    } else if (row.priority < current) {
      EmptyBuffers(m);
      return 1;
    }
  }
  TArray<uint32_t> files, composites;
  // Buffer 1 holds file ids and buffer 0 holds composite ids, which are turned into more file ids
  // below.
  if (!MissionManifestDecodeList(m.buffers[1].Data(), m.buffers[1].Count(), &files) ||
      !MissionManifestDecodeList(m.buffers[0].Data(), m.buffers[0].Count(), &composites))
    return Drop(r.msgId, "manifest list");
  if (r.type == 0 && context->map == 0) CompositeGetAllManifestFiles(&files);
  if (composites.Count()) CompositeGetManifestFiles(composites.Count(), composites.Data(), &files);
  // Files that belong to skills are collected here and announced when a type 0 manifest completes
  // on a game map.
  if (r.type != 2 && context->map == MISSION_MAP_GAME)
    for (uint32_t file : files)
      if (InSkillSet(m, file)) m.skillFiles.Add(file);
  // These fields are set before the callback is added, because OnDownloadDone reads them to decide
  // what to record and send.
  context->manifestType = r.type;
  context->manifestMapId = r.mapId;
  m.version = r.version;
  context->manifestPhase = kPhaseNone;
  EmptyBuffers(m);
  DownloadRequest(files.Count(), files.Data(), row.downloadFlags);
  if (row.callback) DownloadAddDoneCallback(OnDownloadDone, row.callbackFlag == 1);
  return 1;
}

// Compares the server's versions with the cache. A match marks the mission as present without a
// download, and a difference queues it for NextMission.
uint32_t MissionCliOnMissionVersions(const void* record, uintptr_t) {
  const auto& r = *static_cast<const RecVersions*>(record);
  MissionManifest& m = M();
  CacheLoad(m.cache);
  unsigned count = std::min<uint32_t>(r.count, 16);
  bool skipped = false;
  for (unsigned n = 0; n < count; ++n) {
    uint32_t mission = r.items[n].mission, version = r.items[n].version;
    if (mission >= MISSION_VERSION_MISSIONS) {
      skipped = true;
      continue;
    }
    if (m.cache.versions[mission] == version)
      CacheRecord(m.cache, mission, version);
    else if (m.queue.Count() - m.queueHead < MISSION_VERSION_MISSIONS)
      m.queue.Add(mission);
  }
  // The bad ids are reported once after the loop, so the valid entries of the same message still
  // count and many bad ids give a single line.
  if (skipped) ModCliRefuse(kClient, 0x19d, "mission id");
  CacheSave(m.cache);
  NextMission();
  return 1;
}

// Starts the exchange on entering a map of kind 0, except for observers. The cache is loaded first
// because NextMission may send its mask.
void MissionCliManifestMapEntered() {
  MissionCliContext* context = MissionCliGetContext();
  if (context->map != 0 || (context->playerFlags & MISSION_PLAYER_OBSERVER)) return;
  CacheLoad(context->manifest.cache);
  NextMission();
}

void MissionCliManifestStop() {
  MissionCliContext* context = MissionCliGetContext();
  if (context->manifestType < MANIFEST_TYPES) CancelCurrent(context);
  MissionManifest& m = context->manifest;
  // The save must come before CacheForget, which clears the entries and the dirty flag. Forgetting
  // also clears the loaded flag, so the next use reads the file again.
  CacheSave(m.cache);
  CacheForget(m.cache);
  EmptyBuffers(m);
  m.queue.Free();
  m.queueHead = 0;
  m.skillFiles.Free();
}

void MissionCliFillSkillFiles() {
  MissionManifest& m = M();
  // The set is built once; later calls find it filled and return.
  if (m.skillSet.Count()) return;
  for (unsigned skill = 0; skill < CONST_SKILLS; ++skill) {
    const uint8_t* data = ConstSkillGetData(skill);
    if (!data) continue;
    for (unsigned at : {unsigned(CONST_SKILL_FILE_A_BYTE), unsigned(CONST_SKILL_FILE_B_BYTE)}) {
      uint32_t file = ModCliLoad32(data + at);
      // A file id of 0 means the skill has no file there.
      if (file) m.skillSet.Add(file);
    }
  }
  // std::unique removes only neighbouring duplicates and InSkillSet searches by halves, so both
  // depend on this sort.
  std::sort(m.skillSet.begin(), m.skillSet.end());
  m.skillSet.SetCount(unsigned(std::unique(m.skillSet.begin(), m.skillSet.end()) -
                               m.skillSet.begin()));
}

namespace {
void SetLanguage(uint32_t msgId, uint32_t language) {
  // Languages 0 to 10 are accepted; a higher value changes nothing and sends nothing.
  if (language > 10) return;
  if (MissionCliIsConnected()) {
    RecMission record = {msgId, language};
    ModCliSend(&record, sizeof(record));
  }
  // The mask is cleared even without a connection, so missions counted as present under the former
  // language must be recorded again.
  CacheClearMask(M().cache);
}
}  // namespace

void MissionCliSetLanguage(uint32_t language) { SetLanguage(0x92, language); }
void MissionCliSetAudioLanguage(uint32_t language) { SetLanguage(0x93, language); }

const MissionVersionCache& MissionCliGetVersionCacheForTest() { return M().cache; }
