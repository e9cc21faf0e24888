// The comm client: the chat line sender, the ring of sent lines and the
// forward request, the chat line printer and the result texts.
#include "krz/comm/commcli.h"

#include "base/os/exe/mem.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/text/text.h"
#include "krz/char/charcli.h"
#include "krz/mission/modcli.h"
#include "krz/net/cli/gcapi.h"

namespace {

constexpr uint32_t kSendChat[] = {COMM_MSG_CHAT, MODCLI_U32, ModCliStr(COMM_TEXT_CHARS)};
constexpr uint32_t kRecvForward[] = {COMM_MSG_FORWARD, MODCLI_U32};

struct RecChat {
  uint32_t msgId;
  uint32_t agent;
  wchar text[COMM_TEXT_CHARS];
};
// ModCliSend takes the struct's raw bytes, so its layout must match the field row: 4 for the id, 4
// for the agent and 138 * 2 for the text make 284.
static_assert(MsgDefGetSendBytes(kSendChat) == sizeof(RecChat));
static_assert(sizeof(RecChat) == 284);
struct RecForward {
  uint32_t msgId, slot;
};
static_assert(MsgDefGetSendBytes(kRecvForward) == sizeof(RecForward));

// The ring of sent lines.
struct CommRing {
  // Each entry is an owned StrDup copy, or null for an empty slot.
  wchar* lines[COMM_SENT_LINES];
  // The slot the next line goes to, kept in 0..15.
  uint32_t position;
};
CommRing s_ring;

void FreeLines() {
  for (wchar*& line : s_ring.lines) {
    FREE(line);
    // Null marks the slot empty, so a later forward skips it and a later send does not free it
    // twice.
    line = nullptr;
  }
}

// The slot comes straight from the message; CommCliForwardLine checks its range.
uint32_t OnForward(const void* record, uintptr_t) {
  CommCliForwardLine(static_cast<const RecForward*>(record)->slot);
  return 1;
}

const MsgSendRow kSendRows[] = {ModCliSendRow(kSendChat)};
const MsgRecvRow kRecvRows[] = {ModCliRow(kRecvForward, OnForward)};

struct ResultText {
  uint32_t code, textId;
};
constexpr ResultText kResultTexts[] = {
    {2, 1646},  {118, 1646}, {23, 501},  {28, 715},  {31, 1275},  {36, 499},
    {37, 500},  {44, 1268},  {52, 1922}, {53, 1920}, {54, 1921},  {55, 1918},
    {65, 1924}, {91, 502},   {117, 1919}, {123, 1294}, {231, 83574},
};

}  // namespace

void CommCliRegisterChannel() {
  MsgChannelRegister(0, nullptr, kSendRows, 1, kRecvRows, 1);
}

void CommCliSendChat(const wchar* text, uint32_t targetAgent) {
  if (!text) text = u"";
  // Once the ring is full the oldest line is replaced: after a reset the 17th line lands in slot 0
  // and leaves the position at 1.
  uint32_t position = s_ring.position % COMM_SENT_LINES;
  FREE(s_ring.lines[position]);
  s_ring.lines[position] = StrDup(text);
  s_ring.position = (position + 1) % COMM_SENT_LINES;
  // The empty initializer zeroes the whole text field, so no stale stack bytes go out after a
  // short line.
  RecChat record = {COMM_MSG_CHAT, targetAgent, {}};
  StrCopy(record.text, text, COMM_TEXT_CHARS);
  ModCliSend(&record, sizeof(record));
}

void CommCliPrintMessage(uint32_t channel, const wchar* coded) {
  if (!coded || !TextValidateCoded(coded)) {
    LogMsgA(2, "CommCli: chat line on channel %u dropped (invalid coded text)", channel);
    return;
  }
  const wchar* rewritten = TextSubstituteParams(coded, 13, 15, CharCliPlayerGetEncodedName);
  CommNoticePrint notice = {channel, rewritten};
  ModCliNotify(COMM_NOTICE_PRINT, &notice);
}

void CommCliForwardLine(uint32_t slot) {
  // The range test must come first, as it guards the array index.
  if (slot >= COMM_SENT_LINES || !s_ring.lines[slot]) return;
  GcApiSendText(s_ring.lines[slot]);
}

void CommCliResetSentLines() {
  FreeLines();
  s_ring.position = 0;
}

void CommCliFreeLines() { FreeLines(); }

// Scans the rows in turn, so their order is free; codes may share a text, as 2 and 118 both give
// 1646.
uint32_t CommCliGetResultText(uint32_t code) {
  for (const ResultText& row : kResultTexts)
    if (row.code == code) return row.textId;
  return 0;
}
