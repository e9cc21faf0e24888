/*
 * Keeps a log of the messages that the recording procedures receive and turns it into short text
 * lines for a test to compare. A recording procedure calls Record, which logs the message and then
 * runs the scripted action set for that procedure and message. Take formats the log and empties
 * it, so a test reads it in stages. The fixture resets the shared recorder and makes a labelled
 * root before each test, then destroys that root and releases the ids afterwards.
 */
#include "engine/frame/frame_testutil.h"

#include <algorithm>

FrameRecorder g_rec;

void FrameRecorder::Reset() {
  m_entries.clear();
  m_actions.clear();
  m_labels.clear();
}

uintptr_t FrameRecorder::Record(char proc, const FrameMsgHeader* hdr, void* param, void* reply) {
  // The header's reserved word is logged as the class index, the number printed after "c".
  Entry entry{proc, hdr->frameId, hdr->msgId, hdr->reserved, 0, 0};
  switch (hdr->msgId) {
    case FRAME_MSG_ACTIVATE:
      // Here the parameter itself is the value; for the other cases it points to the data.
      entry.word = reinterpret_cast<uintptr_t>(param);
      break;
    case FRAME_MSG_CREATE:
      entry.word = *static_cast<uintptr_t*>(param);
      break;
    case FRAME_MSG_NOTIFY:
    case FRAME_MSG_NOTIFY_SELF:
      entry.word = static_cast<FrameNotifyRecord*>(param)->code;
      entry.other = static_cast<FrameNotifyRecord*>(param)->childId;
      break;
    case FRAME_MSG_TIMER:
      entry.word = static_cast<FrameMsgTimer*>(param)->code;
      break;
  }
  // Logged before the action runs, so messages that the action causes come after this entry.
  m_entries.push_back(entry);
  auto action = m_actions.find({proc, hdr->msgId});
  if (action == m_actions.end() || !action->second) return 0;
  // A copy: the action may replace itself.
  FrameAction run = action->second;
  return run(hdr, param, reply);
}

std::string FrameRecorder::Name(FrameId id) const {
  if (!id) return "-";
  auto label = m_labels.find(id);
  return label != m_labels.end() ? label->second : "f" + std::to_string(id);
}

std::vector<std::string> FrameRecorder::Take() {
  std::vector<std::string> lines;
  for (const Entry& e : m_entries) {
    // A create message 9 to procedure A of the root, class 0, word 5, reads "A root m9 c0 w5".
    std::string line = std::string(1, e.proc) + " " + Name(e.frame) + " m" +
                       std::to_string(e.msgId) + " c" + std::to_string(e.classIndex);
    switch (e.msgId) {
      case FRAME_MSG_ACTIVATE:
        line += " v" + std::to_string(e.word);
        break;
      case FRAME_MSG_CREATE:
        line += " w" + std::to_string(e.word);
        break;
      case FRAME_MSG_NOTIFY:
      case FRAME_MSG_NOTIFY_SELF:
        line += " n" + std::to_string(e.word) + " " + Name(e.other);
        break;
      case FRAME_MSG_TIMER:
        line += " t" + std::to_string(e.word);
        break;
    }
    lines.push_back(line);
  }
  m_entries.clear();
  return lines;
}

std::vector<std::string> FrameRecorder::Take(std::initializer_list<uint32_t> msgIds) {
  std::vector<std::string> lines;
  std::vector<Entry> kept;
  for (const Entry& e : m_entries)
    if (std::find(msgIds.begin(), msgIds.end(), e.msgId) != msgIds.end()) kept.push_back(e);
  // The entries not asked for are dropped for good; a later Take cannot return them.
  m_entries = kept;
  return Take();
}

void FrameFixture::SetUp() {
  g_rec.Reset();
  // The frame clock as a fresh process has it: an earlier test's ticks must
  // not carry time into this one's first frames.
  FrTimingTestReset();
  IFrame* root = FrameCreateInternal(nullptr, 0, 0, nullptr, 0, nullptr);
  // Stops SetUp here on failure, before root is dereferenced below.
  ASSERT_TRUE(root);
  m_root = root->msg.m_id;
  g_rec.Label(m_root, "root");
}

void FrameFixture::TearDown() {
  FrameDestroy(m_root);
  EXPECT_FALSE(FrameIsValid(m_root));
  EXPECT_EQ(FrRelationGetRoot(), nullptr);
  FrameReleaseIds();
  // Comes last because destroying the root can still add entries through Record.
  g_rec.Reset();
}

FrameId FrameFixture::Make(const std::string& label, FrameProc proc, FrameId parent,
                           uint32_t styles, int32_t code, const wchar* name) {
  // Entries are formatted at Take, so the label also names the creation's entries.
  FrameId id = FrameCreate(parent, styles, code, proc, 0, name);
  g_rec.Label(id, label);
  return id;
}
