// The character selection screen over an account made from arbitrary bytes:
// character records (names with or without their terminator, list states,
// summary byte counts beyond the field, summaries, play codes), the slot
// order preference, the slot feature count and the current character; then a
// rebuild in each sort order, plays, selector notices, content notices and
// posted results 20, 26, 33, 35, 36, 37, 193 and 203 with any byte counts, with
// the delete and rename dialogs opened and their requests sent. The server
// sends all of these: nothing may assert, hang or leak, no play record may
// carry more than its 64 summary bytes, and no slot may exceed 255.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctledit.h"
#include "engine/event/event.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frrect.h"
#include "krz/net/cli/gcapi.h"
#include "krz/net/cli/gcresults.h"
#include "krz/pref/prapi.h"
#include "krz/ui/char/uichselect.h"
#include "krz/ui/char/uichselector.h"
#include "krz/ui/controls/uictlshell_fuzzutil.h"

// No event context here: the preferences the screen stores are flushed at
// exit, outside any playback.
unsigned EventContextIsPlayback() { return 0; }

namespace {

struct Reader {
  const uint8_t* data;
  size_t size, at = 0;
  bool More() const { return at < size; }
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  uint16_t Half() { return uint16_t(Byte() | Byte() << 8); }
  uint32_t Word() {
    uint32_t w = 0;
    for (int k = 0; k < 4; ++k) w |= uint32_t(Byte()) << (8 * k);
    return w;
  }
};

unsigned s_slots = 0;

uintptr_t PregameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_NOTIFY) {
    const auto* n = static_cast<const FrameNotifyRecord*>(param);
    if (n->childCode == 1) {
      if (n->code == UI_CH_SELECT_NOTIFY_CLEAR_SLOTS) s_slots = 0;
      if (n->code == UI_CH_SELECT_NOTIFY_ADD_SLOT && ++s_slots > UI_CH_SELECT_MAX_SLOTS) abort();
      if (n->code == UI_CH_SELECT_NOTIFY_PLAY) {
        const auto* play = reinterpret_cast<const UiChSelectPlayRecord*>(n->value1);
        if (play->summaryBytes > sizeof(play->summary) || play->status > 3) abort();
      }
    }
  }
  return FrameDefProc(hdr, param, reply);
}

void Post(uint32_t code, const std::vector<uint8_t>& bytes) {
  FrameMsgPostedData msg{{code, 0, uint32_t(bytes.size())}, bytes.empty() ? nullptr : bytes.data()};
  CMsg::Broadcast(FRAME_MSG_POSTED_DATA, &msg, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  shellfuzz::Start();
  Reader in{data, size};
  GcApiLogout();
  uint8_t features[4] = {1, 0, 0, 0};
  const uint16_t extra = (in.Byte() & 0x80) ? in.Half() : uint16_t(in.Byte() % 8);
  memcpy(features + 2, &extra, 2);
  GcApiSetFeatures(features, 4);
  const unsigned characters = in.Byte() % 12;
  std::vector<std::u16string> names;
  for (unsigned i = 0; i < characters && in.More(); ++i) {
    char16_t name[21] = {};
    const unsigned length = 1 + in.Byte() % 20;
    for (unsigned k = 0; k < length; ++k) name[k] = char16_t(u'A' + in.Byte() % 40);
    GcCharacter* c = GcApiEditCharacter(name);
    c->status = (in.Byte() & 0xC0) == 0xC0 ? in.Word() : 0;
    c->summaryBytes = (in.Byte() & 0x80) ? in.Word() : in.Byte() % 65;
    for (uint8_t& b : c->summary) b = in.Byte();
    c->value = (in.Byte() & 0xE0) == 0xE0 ? in.Word() : 0;
    // Sometimes a name that fills its field without a terminator.
    if ((in.Byte() & 0xF0) == 0xF0)
      for (char16_t& ch : c->name) ch = u'Z';
    names.push_back(name);
  }
  std::u16string order;
  const unsigned orderLength = in.Byte();
  for (unsigned k = 0; k < orderLength && in.More(); ++k) order.push_back(char16_t(1 + in.Byte()));
  PrefSetString(UI_CH_SELECT_PREF_SLOT_ORDER, order.c_str());
  PrefSetEnum(UI_CH_SELECT_PREF_SORT, in.Byte() % 3);
  if (!names.empty() && (in.Byte() & 1)) GcApiSetCharacterName(names[in.Byte() % names.size()].c_str());
  GcApiSetAccountTerritory(int32_t(in.Byte() % 8));

  const FrameId root = shellfuzz::BeginInput();
  const FrameId pregame = FrameCreate(root, 0, 5, PregameProc, 0, u"Pregame");
  FrameSetRect(pregame, {0, 0}, {1024, 768});
  const FrameId screen = FrameCreate(pregame, FRAME_STYLE_PARENT_CLIENT, 1, UiChSelectFrameProc, 0,
                                     u"UiCharSelect");
  FrRectLayoutPass();
  const FrameId sort = FrameGetChild(screen, UI_CH_SELECT_CHILD_SORT);
  // Each sort order rebuilds every card; a screen of many slots (the empty
  // ones repeat one card) goes straight to the last order, as the others end.
  const bool manySlots = s_slots > 64;
  for (uint32_t o : {0u, 1u, 2u})
    if (!manySlots || o == 2) FrameNotifyParent(FrameGetChild(sort, 0), 6, o, 0);

  unsigned steps = 0;
  while (in.More() && FrameIsValid(screen) && ++steps < 64) {
    const uint8_t op = in.Byte() % 8;
    switch (op) {
      case 0: {  // a posted result with any byte count
        static constexpr uint32_t kCodes[] = {20, 26, 33, 35, 36, 193, 37, 203};
        const uint32_t code = kCodes[in.Byte() % 8];
        std::vector<uint8_t> bytes(in.Byte() % 100);
        for (uint8_t& b : bytes) b = in.Byte();
        if (!bytes.empty() && (in.Byte() & 1)) bytes[0] = in.Byte() % 6;  // result codes 0..5
        Post(code, bytes);
        break;
      }
      case 1: {
        // Play, or a delete or paid rename through its dialog with a typed name.
        static constexpr int32_t kButtons[] = {UI_CH_SELECT_CHILD_PLAY, UI_CH_SELECT_CHILD_DELETE,
                                               UI_CH_SELECT_CHILD_RENAME};
        const int32_t code = kButtons[in.Byte() % 3];
        if (const FrameId button = FrameGetChild(screen, code))
          FrameSendMessage(button, CTL_BTN_MSG_CLICK, nullptr, nullptr);
        if (!FrameIsValid(screen) || names.empty()) break;
        const wchar* typed = names[in.Byte() % names.size()].c_str();
        for (int32_t dialogCode : {int32_t(UI_CH_SELECT_CHILD_DELETE_DIALOG),
                                   int32_t(UI_CH_SELECT_CHILD_PAID_RENAME_DIALOG),
                                   int32_t(UI_CH_SELECT_CHILD_RENAME_DIALOG)}) {
          const FrameId dialog = FrameGetChild(screen, dialogCode);
          if (!dialog) continue;
          // The dialog's edit box (the old name again) or its name creator's.
          FrameId edit;
          if (dialogCode == UI_CH_SELECT_CHILD_DELETE_DIALOG)
            edit = FrameGetChild(dialog, 1);
          else if (dialogCode == UI_CH_SELECT_CHILD_PAID_RENAME_DIALOG)
            edit = FrameGetChild(dialog, 4);
          else
            edit = FrameGetChild(FrameGetChild(dialog, 4), 1);
          if (edit) {
            CtlEditSetText(edit, typed);
            FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
          }
          if (dialogCode == UI_CH_SELECT_CHILD_PAID_RENAME_DIALOG)
            if (const FrameId creator = FrameGetChild(dialog, 5)) {
              const FrameId newEdit = FrameGetChild(creator, 1);
              CtlEditSetText(newEdit, names[in.Byte() % names.size()].c_str());
              FrameNotifyParent(newEdit, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
            }
          const int32_t go = dialogCode == UI_CH_SELECT_CHILD_DELETE_DIALOG ? 2 : 1;
          if (const FrameId button = FrameGetChild(dialog, go))
            FrameSendMessage(button, CTL_BTN_MSG_CLICK, nullptr, nullptr);
          if (FrameIsValid(dialog))
            if (const FrameId confirm = FrameGetChild(dialog, 13))
              if (const FrameId yes = FrameGetChild(confirm, 6))
                FrameSendMessage(yes, CTL_BTN_MSG_CLICK, nullptr, nullptr);
          break;
        }
        break;
      }
      case 2: {
        const wchar* name = names.empty() ? nullptr : names[in.Byte() % names.size()].c_str();
        FrameSendMessage(screen, in.Byte() & 1 ? UI_CH_SELECT_MSG_PLAY_NAME : UI_CH_SELECT_MSG_SELECTED_NAME,
                         const_cast<wchar*>(name), nullptr);
        break;
      }
      case 3: {
        const wchar* name = names.empty() || (in.Byte() & 1) ? nullptr
                                                             : names[in.Byte() % names.size()].c_str();
        UiChSelectorNotice notice{name, uint32_t(in.Byte() & 1), in.Word()};
        FrameNotifyParent(FrameGetChild(screen, UI_CH_SELECT_CHILD_SELECTOR),
                          UI_CH_SELECTOR_NOTIFY_SELECTED, uintptr_t(&notice), 0);
        break;
      }
      case 4: {
        features[2] = in.Byte();
        features[3] = in.Byte() & 1;
        GcApiSetFeatures(features, 4);
        FrameSendMessage(screen, UI_CH_SELECT_NOTICE_CONTENT, nullptr, nullptr);
        break;
      }
      case 5:
        FrameNotifyParent(FrameGetChild(sort, 0), 6, in.Byte() % 4, 0);
        break;
      case 6:
        if (const FrameId cancel = FrameGetChild(screen, UI_CH_SELECT_CHILD_PLAY_CANCEL))
          FrameNotifyParent(cancel, 7, 0, 0);
        if (const FrameId cancel = FrameGetChild(screen, UI_CH_SELECT_CHILD_DELETE_CANCEL))
          FrameNotifyParent(cancel, 7, 0, 0);
        break;
      default: {
        uint32_t slot = 0;
        FrameSendMessage(screen, UI_CH_SELECT_MSG_GET_SELECTED, nullptr, &slot);
        if (const FrameId create = FrameGetChild(screen, UI_CH_SELECT_CHILD_CREATE))
          FrameSendMessage(create, CTL_BTN_MSG_CLICK, nullptr, nullptr);
        break;
      }
    }
    FrRectLayoutPass();
  }
  shellfuzz::EndInput(root);
  return 0;
}
