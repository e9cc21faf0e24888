// The icon cache's look-up and least-recently-used release (see uiicon.h).
// Apart from the four caches so that the benchmark links it alone.
#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "krz/ui/uiicon.h"

UiIconCache::UiIconCache(uint32_t maxCount) : m_maxCount(maxCount) {
  ASSERTMSG(maxCount, "maxCount");
}

UiIconCache::~UiIconCache() {
  // Memory only: at exit the graphics device and its handles are gone.
  while (Entry* entry = m_recent.Head()) Destroy(entry, false);
}

UiIconCache::Entry* UiIconCache::Insert(uint32_t key, HGrTexture texture) {
  Entry* entry;
  if (m_count < m_maxCount) {
    entry = new Entry;
    ++m_count;
  } else {
    // Full: the least recently used entry goes, its texture released, and its
    // record takes the new key.
    entry = m_recent.Head();
    m_table.Remove(entry);
    m_recent.Unlink(entry);
    HandleCloseSafe(entry->m_texture);
  }
  entry->m_value = key;
  entry->m_texture = texture;
  entry->m_waitFile = m_makingWaitFile;
  m_makingWaitFile = 0;
  m_table.Add(entry);
  return entry;
}

UiIconCache::Entry* UiIconCache::Refresh(Entry* entry) {
  // One archive look-up per use of a stand-in; kept icons cost nothing more.
  if (!FileArchiveHasFile(nullptr, entry->m_waitFile, 0)) return entry;
  Destroy(entry, true);
  --m_count;
  return nullptr;
}

void UiIconCache::Touch(Entry* entry) {
  // A stand-in is never the fast path's entry: each use checks its file.
  m_last = entry->m_waitFile ? nullptr : entry;
  if (m_recent.Tail() != entry) m_recent.InsertTail(entry);
}

void UiIconCache::Destroy(Entry* entry, bool release) {
  HGrTexture texture = entry->m_texture;
  if (entry == m_last) m_last = nullptr;
  m_table.Remove(entry);
  m_recent.Unlink(entry);
  delete entry;
  if (release) HandleCloseSafe(texture);
}

HGrTexture UiIconCache::Get(uint32_t key) {
  ASSERTMSG(key, "id");
  return GetWith(key, [&] { return CreateTexture(key); });
}

bool UiIconCache::Forget(uint32_t key) {
  Entry* entry = m_table.Find(Key(key));
  if (!entry) return false;
  Destroy(entry, true);
  --m_count;
  return true;
}

void UiIconCache::Clear() {
  while (Entry* entry = m_recent.Head()) Destroy(entry, true);
  m_count = 0;
}

