/*
 * Implements the fixture for the account client's tests. A frame below a root of its own receives
 * the client's notices, RecorderProc turns each into a line of text, and AccountNotices hands the
 * lines over and empties the list. The lines and the root's id live at file scope because the
 * frame procedure is a plain function that knows no fixture. State() reads the client's context
 * directly and prints it in a fixed layout that the tests compare literally.
 */
#include "krz/account/cli/acctclitest.h"

#include <cstdio>

#include "engine/frame/frame.h"
#include "engine/frame/frameint.h"
#include "krz/account/cli/acctclipriv.h"

namespace {

std::vector<std::string> s_lines;
uint32_t s_root = 0;

// The code decides what param is: a struct, a text, or in the default case a plain number carried
// in the pointer itself, which must not be dereferenced. A new notice that passes a struct needs a
// case here.
std::string Payload(uint32_t code, void* param) {
  char text[128];
  switch (code) {
    case ACCOUNT_NOTICE_UNLOCK: {
      auto* n = static_cast<const AccountNoticeUnlock*>(param);
      snprintf(text, sizeof(text), "%u %u %u", n->id, n->total, n->used);
      return text;
    }
    case ACCOUNT_NOTICE_FLAG_SET: {
      auto* n = static_cast<const AccountNoticeFlag*>(param);
      snprintf(text, sizeof(text), "%u %u %u %u", n->flag, n->value, n->word1, n->word2);
      return text;
    }
    case ACCOUNT_NOTICE_PVP_UPDATED: {
      auto* n = static_cast<const AccountNoticePvp*>(param);
      snprintf(text, sizeof(text), "%u %u", n->unlockId, n->firstWord);
      return text;
    }
    case ACCOUNT_NOTICE_SKILL_ADDED: {
      auto* n = static_cast<const AccountNoticeSkill*>(param);
      snprintf(text, sizeof(text), "%u %u", n->skill, n->quiet);
      return text;
    }
    case ACCOUNT_NOTICE_TEXT:
      return "'" + CharTestAscii(static_cast<const wchar*>(param)) + "'";
    default:
      return std::to_string(uintptr_t(param));
  }
}

uintptr_t RecorderProc(const FrameMsgHeader* hdr, void* param, void*) {
  char code[16];
  snprintf(code, sizeof(code), "%x ", hdr->msgId);
  // Codes below 0x10000000 are not recorded, so the frame's other messages stay out of the
  // expected lines.
  if (hdr->msgId >= 0x10000000) s_lines.push_back(code + Payload(hdr->msgId, param));
  return 0;
}

// Prints raw 32-bit words in decimal, separated by commas. With a count of 0 the pointer is not
// touched.
std::string Words(const uint32_t* words, unsigned count) {
  std::string out;
  for (unsigned n = 0; n < count; ++n) out += (n ? "," : "") + std::to_string(words[n]);
  return out;
}

// Lists the records in index order and finds each one's words by its offset, so words left behind
// by replaced records do not show.
std::string Set(const AccountPvpSet& set) {
  std::string out = "bits " + Words(set.bits.Data(), set.bits.Words()) + " records";
  for (const AccountPvpIndex& r : set.index)
    out += " " + std::to_string(r.unlockId) + ":" +
           Words(set.words.Data() + r.firstWord, r.wordCount);
  return out;
}

}  // namespace

void AccountCliTest::SetUp() {
  CharTest::SetUp();
  // The character notices' recorder gives way: one root frame at a time.
  CharNotices().Stop();
  IFrame* root = FrameCreateInternal(nullptr, 0, 0, nullptr, 0, nullptr);
  // Only the root's id is kept; TearDown destroys the frames through it.
  s_root = root->msg.m_id;
  uint32_t frame = FrameCreate(s_root, 0, 0, RecorderProc, 0, nullptr);
  // A new notice code has to be added to this list before a test can expect it.
  for (uint32_t code :
       {ACCOUNT_NOTICE_UNLOCK, ACCOUNT_NOTICE_TEMPLATE_ADDED, ACCOUNT_NOTICE_TEMPLATE_REMOVED,
        ACCOUNT_NOTICE_TEMPLATES_LISTED, ACCOUNT_NOTICE_TEMPLATE_CHANGED,
        ACCOUNT_NOTICE_FLAG_CLEARED, ACCOUNT_NOTICE_PVP_REMOVED, ACCOUNT_NOTICE_SKILL_REMOVED,
        ACCOUNT_NOTICE_FLAG_SET, ACCOUNT_NOTICE_FLAGS, ACCOUNT_NOTICE_PVP_UPDATED,
        ACCOUNT_NOTICE_SKILL_ADDED, ACCOUNT_NOTICE_SKILLS, ACCOUNT_NOTICE_TEXT,
        ACCOUNT_NOTICE_PVP_COMMITTED})
    FrameRegisterMessage(frame, code);
  s_lines.clear();
  m_wire = std::make_unique<CharWire>();
  Logs();  // the connection's own lines
}

// Undoes SetUp in reverse, with the connection first and the base class last. Clearing the lines
// after the frames are gone drops anything recorded on the way.
void AccountCliTest::TearDown() {
  m_wire.reset();
  FrameDestroy(s_root);
  s_root = 0;
  s_lines.clear();
  CharTest::TearDown();
}

// Joins all messages into one block and delivers it in a single call, so the client has to find
// each message's end itself. A failed ASSERT leaves this function only; the test goes on.
void AccountCliTest::Deliver(std::initializer_list<AccountMsg> messages) {
  std::vector<uint8_t> bytes;
  for (const AccountMsg& message : messages)
    bytes.insert(bytes.end(), message.Bytes().begin(), message.Bytes().end());
  ASSERT_EQ(m_wire->Deliver(bytes), 1u);
}

std::vector<std::string> AccountCliTest::AccountNotices() {
  std::vector<std::string> lines;
  lines.swap(s_lines);
  return lines;
}

// The labels and their order are part of the expectations: tests cut the text at "flags", "pvp"
// and "skills". The last line prints the whole flags field.
std::string AccountCliTest::State() {
  AccountCliContext* c = AccountCliGetContext();
  std::string out = "counters";
  for (const AccountUnlockCounter& r : c->counters)
    out += " " + std::to_string(r.id) + ":" + std::to_string(r.total) + "/" + std::to_string(r.used);
  out += "\nflags " + Words(c->unlockFlags.Data(), c->unlockFlags.Words());
  out += "\npvp " + Set(c->pvp) + "\npending " + Set(c->pending);
  out += "\nskills " + Words(c->skillUnlocks.Data(), c->skillUnlocks.Words());
  out += "\nready " + std::to_string(c->flags);
  return out;
}
