// Fuzzes the chat log's and the chat edit state's event handlers with posts
// of codes 38 and 44..50 whose payloads have any size (0..65535 bytes), with
// the log ready and not ready and flag preference 85 on and off, between
// lines added, enumerated and browsed. The input is a sequence of steps
// {selector, 16-bit length, length bytes}: selectors 0..7 post one of the
// codes with the bytes (38 and 44 reach the friend list as well); the others
// set or clear ready, switch preference 85, add and enumerate log lines, save
// and browse lines, add whisper names or restart the chat. After every step
// the log and the name list must hold together; nothing may crash or assert.
#include <cstdlib>
#include <vector>

#include "base/rtl/assert.h"
#include "base/rtl/str.h"
#include "engine/text/text.h"
#include "krz/chat/ctchatedit.h"
#include "krz/chat/ctchatlog.h"
#include "krz/comm/commcli.h"
#include "krz/friend/friendcli.h"
#include "krz/friend/friendtable.h"
#include "krz/net/cli/gcapi.h"
#include "krz/net/cli/gcresults.h"
#include "krz/pref/prapi.h"
#include "testing/modcli/modclitest.h"

namespace {

constexpr uint32_t kCodes[] = {GC_RESULT_CODE_ADD_FRIEND, GC_NOTICE_CODE44, CHAT_EVENT_WHISPER,
                               CHAT_EVENT_NOTICE,         CHAT_EVENT_47,    CHAT_EVENT_KEY,
                               CHAT_EVENT_49,             CHAT_EVENT_50};

HandleRec* NoSound(const wchar*, uint32_t) { return nullptr; }

// A short non-empty text from the bytes (a few letters, so that names meet).
void MakeText(const std::vector<uint8_t>& bytes, wchar text[8]) {
  unsigned length = 1 + (bytes.size() > 1 ? bytes[1] % 4 : 0);
  for (unsigned n = 0; n < length; ++n)
    text[n] = wchar(u'a' + (n + 2 < bytes.size() ? bytes[n + 2] % 3 : 0));
  text[length] = 0;
}

void Call(uint32_t kind, const std::vector<uint8_t>& bytes) {
  wchar text[8];
  MakeText(bytes, text);
  switch (kind % 12) {
    case 0: ChatLogSetReady(); break;
    case 1: ChatLogClearReady(); break;
    case 2: PrefSetFlag(CHAT_PREF_WHISPER_FRIENDS, !PrefGetFlag(CHAT_PREF_WHISPER_FRIENDS)); break;
    case 3: ChatLogAdd(text, bytes.empty() ? 0 : bytes[0] % COMM_TYPES); break;
    case 4: ChatEditSaveLine(text); break;
    case 5: ChatEditHistoryPrev(); break;
    case 6: ChatEditHistoryNext(); break;
    case 7: ChatEditHistoryReset(); break;
    case 8: ChatEditAddWhisperName(text); break;
    case 9: ChatEditRefreshNames(); break;
    case 10: ChatStart(); break;
    default: {
      ChatLogClear();
      ChatStart();
      break;
    }
  }
}

void Check() {
  uint32_t cursor = 0, channel = 0, lines = 0;
  uint64_t time = 0;
  while (const wchar* line = ChatLogEnum(&cursor, &channel, &time)) {
    ASSERT(line && channel < COMM_TYPES && channel != CHAT_CHANNEL_UNSTORED);
    ++lines;
  }
  ASSERT(lines <= CHAT_LOG_LINES && channel == CHAT_CHANNEL_NONE);
  TArray<wchar> list;
  ChatEditGetNameList(&list);
  ASSERT(list.Empty() || *list.Last() == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ModCliSession& session = ModCliFuzzSession("chat_post_fuzz");
  // One run for the whole input: the posts reach the handlers' bodies directly
  // (the unit tests post through the event context).
  session.Run([&] {
    ChatLogSetSoundForTest(NoSound);
    FriendListStart();
    ChatStart();
    ChatEditEnableNames();
    size_t at = 0;
    while (at + 3 <= size) {
      const uint8_t selector = data[at];
      size_t length = data[at + 1] | size_t(data[at + 2]) << 8;
      at += 3;
      if (length > size - at) length = size - at;
      std::vector<uint8_t> bytes(data + at, data + at + length);
      at += length;
      if (selector % 16 < 8) {
        uint32_t code = kCodes[selector % 8];
        if (code == GC_RESULT_CODE_ADD_FRIEND || code == GC_NOTICE_CODE44)
          FriendOnPosted(code, bytes.data(), uint32_t(bytes.size()));
        ChatLogOnPosted(code, bytes.data(), uint32_t(bytes.size()));
        ChatEditOnPosted(code);
      } else {
        Call(selector / 16, bytes);
      }
      Check();
    }
    ChatLogClear();
    ChatEditDisableNames();
    FriendListStop();
    PrefSetFlag(CHAT_PREF_WHISPER_FRIENDS, 0);
    // The interactive context recycles the coded strings every rendered
    // frame; this context does not render.
    TextRecycleBuffers();
  });
  session.Logs();  // the session's log reader keeps what is not taken
  return 0;
}
