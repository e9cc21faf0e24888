// Event queues: packed events in 8 kB blocks, appended under the queue's lock by
// any thread and read by the context's step through a reader that takes the
// queued blocks in one move.
#include <cstring>

#include "base/rtl/log.h"
#include "engine/event/eventpriv.h"

namespace {

// Stores each event as a 4-byte header, the id with its live mark and a 16-bit data size, followed
// by its data. The public appends all end in AppendLocked, which fills the tail block and
// otherwise takes a spare or a new one. A reader moves the queued blocks into its own list, walks
// them without the lock and returns emptied ones as spares. Its destructor puts the rest back at
// the front, so the queue must outlive its readers.
constexpr uint32_t kHeaderBytes = 4;

uint32_t Align4(uint32_t n) { return (n + 3) & ~3u; }

EventBlock* BlockAlloc(uint32_t total) {
  // A larger event gets a block rounded up to whole kilobytes: 20016 bytes take 20480.
  uint32_t size = total > EVENT_BLOCK_BYTES ? (total + 1023) & ~1023u : EVENT_BLOCK_BYTES;
  auto* block = static_cast<EventBlock*>(ALLOC(sizeof(EventBlock) + size));
  // ALLOC gives raw memory, so the constructor runs in place and BlockFree calls the destructor by
  // hand.
  new (block) EventBlock();
  block->readPos = 0;
  block->writeEnd = 0;
  block->dataSize = size;
  return block;
}

void BlockFree(EventBlock* block) {
  block->~EventBlock();
  FREE(block);
}

void FreeAll(EventBlockList* list) {
  while (EventBlock* block = list->PopHead()) BlockFree(block);
}

}  // namespace

CEventQueue::~CEventQueue() {
  FreeAll(&m_data);
  FreeAll(&m_spare);
}

// The mark is stored with each event as it is appended; events already queued keep theirs.
void CEventQueue::SetLiveMark(bool live) {
  CritSectLock lock(&m_lock);
  m_state = live ? (m_state | LIVE) : (m_state & ~LIVE);
}

unsigned CEventQueue::Append(unsigned id, uint32_t bytes, const void* data, uint32_t bytes2,
                             const void* data2) {
  CritSectLock lock(&m_lock);
  return AppendLocked(id, bytes, data, bytes2, data2, (m_state & LIVE) != 0);
}

unsigned CEventQueue::AppendMarked(unsigned id, uint32_t bytes, const void* data,
                                   uint32_t bytes2, const void* data2, bool live) {
  CritSectLock lock(&m_lock);
  return AppendLocked(id, bytes, data, bytes2, data2, live);
}

unsigned CEventQueue::AppendPosted(uint32_t code, uint32_t source, const void* data,
                                   uint32_t bytes) {
  // Unlike an oversized Append, which asserts, a post that is too large is logged and refused.
  if (bytes > EVENT_POST_MAX_PAYLOAD) {
    LogMsgA(2, "Posted event too large: code %u, %u bytes", code, bytes);
    return 0;
  }
  PostedEvent posted{code, source, bytes};
  CritSectLock lock(&m_lock);
  return AppendLocked(EVENT_POSTED, sizeof(posted), &posted, bytes, data, (m_state & LIVE) != 0);
}

// The caller holds m_lock. The two pieces are stored back to back and read as one; 0 means nothing
// was queued.
unsigned CEventQueue::AppendLocked(unsigned id, uint32_t bytes, const void* data,
                                   uint32_t bytes2, const void* data2, bool live) {
  ASSERTMSG(!bytes || data, "!bytes || data");
  ASSERTMSG(!bytes2 || data2, "!bytes2 || data2");
  ASSERTMSG(id < EVENT_LIVE_MARK, "hdr.id < SOURCE_FLAG");
  // The count is 16 bits wide: a larger event would wrap it and corrupt the queue.
  ASSERTMSG(uint64_t(bytes) + bytes2 <= EVENT_MAX_BYTES, "bytes + bytes2 <= 0xFFFF");
  if (uint64_t(bytes) + bytes2 > EVENT_MAX_BYTES) return 0;
  if (m_state & CLOSED) return 0;
  // Set after the check above, so the shutdown event itself still gets in and later ones are
  // refused.
  if (id == EVENT_SHUTDOWN) m_state |= CLOSED;

  uint32_t total = kHeaderBytes + bytes + bytes2;
  EventBlock* block = m_data.Tail();
  // An event is not split: if it does not fit whole, the rest of the tail block stays unused.
  if (!block || block->dataSize - block->writeEnd < total) {
    block = nullptr;
    for (EventBlock* spare = m_spare.Head(); spare; spare = m_spare.Next(spare)) {
      if (spare->dataSize >= total) {
        block = spare;
        m_spare.Unlink(spare);
        // A spare still has the offsets of its last use, which would leave it little or no room.
        block->readPos = block->writeEnd = 0;
        break;
      }
    }
    if (!block) block = BlockAlloc(total);
    ASSERTMSG(block->dataSize >= total, "ptr->dataSize >= totalBytes");
    m_data.InsertTail(block);
  }
  uint8_t* p = block->Data() + block->writeEnd;
  uint16_t header[2] = {uint16_t(id | (live ? EVENT_LIVE_MARK : 0)), uint16_t(bytes + bytes2)};
  memcpy(p, header, kHeaderBytes);
  if (bytes) memcpy(p + kHeaderBytes, data, bytes);
  if (bytes2) memcpy(p + kHeaderBytes + bytes, data2, bytes2);
  // The next header starts at a multiple of 4: 4 + 5 bytes advance writeEnd by 12.
  block->writeEnd = Align4(block->writeEnd + total);
  return 1;
}

// Blocks held by a reader are not in m_data, so their unread events do not count here.
bool CEventQueue::IsEmpty() {
  CritSectLock lock(&m_lock);
  for (EventBlock* block = m_data.Head(); block; block = m_data.Next(block))
    if (block->readPos < block->writeEnd) return false;
  return true;
}

bool CEventQueue::IsClosed() {
  CritSectLock lock(&m_lock);
  return (m_state & CLOSED) != 0;
}

uint32_t CEventQueue::BytesQueued() {
  CritSectLock lock(&m_lock);
  uint32_t sum = 0;
  for (EventBlock* block = m_data.Head(); block; block = m_data.Next(block))
    sum += block->writeEnd - block->readPos;
  return sum;
}

// Takes the lock itself; the reader calls it while not holding the lock.
void CEventQueue::ReleaseBlock(EventBlock* block) {
  CritSectLock lock(&m_lock);
  m_spare.InsertTail(block);
}

CEventReader::CEventReader(CEventQueue* queue) : m_queue(queue) {
  CritSectLock lock(&queue->m_lock);
  // Spare blocks are kept only while the queue is idle; a queue with work frees them.
  if (!queue->m_data.Empty()) FreeAll(&queue->m_spare);
  m_blocks.Splice(&queue->m_data);
}

CEventReader::~CEventReader() {
  EventBlock* head = m_blocks.Head();
  // Next leaves a block in the list after its last event, because the caller may still be using
  // the data.
  if (head && head->readPos >= head->writeEnd) {
    m_blocks.Unlink(head);
    m_queue->ReleaseBlock(head);
  }
  CritSectLock lock(&m_queue->m_lock);
  // Unread and put-back events go before anything appended meanwhile.
  m_queue->m_data.Splice(&m_blocks, nullptr, nullptr, LIST_LINK_AFTER, nullptr);
}

// The data pointer leads into the block. Use it before the next call or the reader's end, since a
// released block can be refilled by an append.
bool CEventReader::Next(const void** data, unsigned* id, uint32_t* bytes, bool* live) {
  EventBlock* block;
  for (;;) {
    block = m_blocks.Head();
    if (!block) return false;
    if (block->readPos < block->writeEnd) break;
    m_blocks.Unlink(block);
    // PutBack must not rewind a block that has gone back to the queue.
    if (m_lastBlock == block) m_lastBlock = nullptr;
    m_queue->ReleaseBlock(block);
  }
  uint8_t* p = block->Data() + block->readPos;
  uint16_t header[2];
  memcpy(header, p, kHeaderBytes);
  ASSERTMSG(block->readPos + kHeaderBytes + header[1] <= block->writeEnd, "hdr");
  *data = p + kHeaderBytes;
  *id = header[0] & ~EVENT_LIVE_MARK;
  *bytes = header[1];
  *live = (header[0] & EVENT_LIVE_MARK) != 0;
  m_lastBlock = block;
  m_lastPos = block->readPos;
  block->readPos = Align4(block->readPos + kHeaderBytes + header[1]);
  return true;
}

// Only the event from the latest Next can be put back, and only once.
void CEventReader::PutBack() {
  ASSERTMSG(m_lastBlock && m_lastBlock == m_blocks.Head(), "node->curr");
  m_lastBlock->readPos = m_lastPos;
  m_lastBlock = nullptr;
}
