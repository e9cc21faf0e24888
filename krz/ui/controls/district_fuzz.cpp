// The district chooser driven by a script from arbitrary bytes, in both
// modes: account territories, districts the player is in (class message 70
// with any four words), counts answers as the connection posts them, the
// notices that end a travel wait, and the player's picks on the drop list,
// its selection dialog (regions, languages, OK, Cancel) and its
// confirmation. The servers send all of these numbers: nothing may assert,
// hang or leak, and every entry value must decode back to its fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctldroplist.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/frame/frapi.h"
#include "krz/net/cli/gcresults.h"
#include "krz/ui/controls/uictldistrict.h"
#include "krz/ui/controls/uictlshell_fuzzutil.h"
#include "krz/ui/uidistrict.h"
#include "krz/ui/uigame_testfakes.h"

namespace {

struct Reader {
  const uint8_t* data;
  size_t size, at = 0;
  bool More() const { return at < size; }
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  uint32_t Word() {
    uint32_t w = 0;
    for (int k = 0; k < 4; ++k) w |= uint32_t(Byte()) << (8 * k);
    return w;
  }
  // A small value most of the time, any 32-bit value sometimes.
  int32_t Field(int32_t span) {
    const uint8_t b = Byte();
    return (b & 0x80) ? int32_t(Word()) : int32_t(b % span) - 2;
  }
  // A map id: mostly small ones from 3 up, any 32-bit value sometimes (the sum
  // wraps as the server's unsigned word would, instead of overflowing).
  uint32_t Map() { return uint32_t(Field(10)) + 5u; }
};

// Checks the entries of a drop list; returns how many it holds.
uint32_t CheckEntries(FrameId list) {
  if (!list) return 0;
  const uint32_t count = CtlDropListGetCount(list);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t value = CtlDropListGetItemData(list, i);
    int32_t t, l, n;
    uint32_t kind;
    UiDistrictEntryDecode(value, &t, &l, &kind, &n);
    if (UiDistrictEntryValue(t, l, kind, n) != value) abort();
  }
  return count;
}

void PickIn(FrameId list, uint8_t b) {
  if (!list) return;
  const uint32_t count = CtlDropListGetCount(list);
  if (!count) return;
  const uint32_t index = b % count;
  CtlDropListSelect(list, int32_t(index));
  FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_SELECTED, index, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  shellfuzz::Start();
  GameFakesReset();
  g_districtNumber = 0;
  DistrictCountsCreate();
  const FrameId root = shellfuzz::BeginInput();
  Reader in{data, size};
  const uint32_t styles = (in.Byte() & 1) ? uint32_t{UI_DISTRICT_STYLE_TRAVEL} : 0u;
  const FrameId chooser = FrameCreate(root, styles, 1, UiCtlDistrictListProc, 0, u"District");
  // The entries the lists held after each step, summed: a territory of
  // thousands of districts rebuilt on step after step repeats the same code
  // (and took over 20 s), so an input ends once it has shown this many.
  constexpr uint32_t kEntryBudget = 8192;
  uint32_t entriesShown = 0;
  for (unsigned steps = 0; in.More() && steps < 256 && FrameIsValid(chooser) &&
                           entriesShown < kEntryBudget;
       ++steps) {
    const FrameId list = FrameGetChild(chooser, UI_DISTRICT_CHILD_LIST);
    const FrameId dialog = FrameGetChild(chooser, UI_DISTRICT_CHILD_SELECTION_DIALOG);
    const FrameId confirm = FrameGetChild(chooser, UI_DISTRICT_CHILD_CONFIRM);
    switch (in.Byte() % 10) {
      case 0:
        g_game.accountTerritory = in.Field(12);
        break;
      case 1: {
        UiDistrictKey k{int32_t(in.Map()), in.Field(12), in.Field(22), in.Field(8)};
        FrameSendMessage(chooser, UI_DISTRICT_MSG_SET_CURRENT, &k, nullptr);
        break;
      }
      case 2: {
        const uint32_t map = in.Map(), territory = uint32_t(in.Field(12));
        if (in.Byte() & 1) DistrictCountsRequest(map, territory);
        GcResultDistrictCounts r{};
        r.values[0] = 1;
        r.values[1] = map;
        r.values[2] = territory;
        for (uint32_t& c : r.counts) c = (in.Byte() & 0x80) ? in.Word() : in.Byte() % 6;
        DistrictCountsOnPosted(GC_RESULT_CODE_DISTRICT_COUNTS, &r, sizeof(r));
        break;
      }
      case 3: {
        static const uint32_t kNotices[] = {UI_DISTRICT_MSG_PARTY, UI_DISTRICT_MSG_TRAVEL_DONE,
                                            UI_DISTRICT_MSG_PARTY_STATE};
        uintptr_t flag = in.Byte() & 1;
        FrameBroadcast(kNotices[in.Byte() % 3], &flag, nullptr);
        break;
      }
      case 4:
        PickIn(list, in.Byte());
        break;
      case 5:
        if (list) FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_OPENED, 0, 0);
        break;
      case 6:
        if (dialog) {
          const int32_t code = in.Byte() % 3 + UI_DISTRICT_DLG_CHILD_DISTRICTS;
          const FrameId child = FrameGetChild(dialog, code);
          if (code == UI_DISTRICT_DLG_CHILD_DISTRICTS && (in.Byte() & 1))
            FrameNotifyParent(child, CTL_DROPLIST_NOTIFY_OPENED, 0, 0);
          else
            PickIn(child, in.Byte());
        }
        break;
      case 7:
        if (dialog) CtlBtnClick(FrameGetChild(dialog, (in.Byte() & 1) ? UI_DISTRICT_DLG_CHILD_OK
                                                                      : UI_DISTRICT_DLG_CHILD_CANCEL));
        break;
      case 8:
        if (confirm)
          FrameNotifyParent(confirm, (in.Byte() & 1) ? DLG_MSG_NOTIFY_BTN6 : DLG_MSG_NOTIFY_BTN4, 0, 0);
        break;
      default:
        g_game.mapId = in.Map();
        g_game.territory = in.Field(12);
        g_game.districtLanguage = uint32_t(in.Field(22));
        g_districtNumber = in.Field(8);
        break;
    }
    if (FrameIsValid(chooser)) {
      entriesShown += CheckEntries(FrameGetChild(chooser, UI_DISTRICT_CHILD_LIST));
      if (const FrameId d = FrameGetChild(chooser, UI_DISTRICT_CHILD_SELECTION_DIALOG))
        entriesShown += CheckEntries(FrameGetChild(d, UI_DISTRICT_DLG_CHILD_DISTRICTS));
    }
  }
  shellfuzz::EndInput(root);
  DistrictCountsDestroy();
  GameFakesReset();  // the calls it recorded go with the input
  return 0;
}
