// The creation context under random sequences of calls, ticks with random
// clock steps and server answers of any value (professions, item records of
// any equipment slot, kind, flags, profession and detail, equip notices for
// known and unknown items), with the panes of creation states 3-5 alive on
// the real frame system as the creation frame keeps them: the doll and its
// download indicator, the appearance pickers of live character dolls of the
// composite test player and the equipment colour panes. Files the doll waits
// for arrive in the archive when the input says so, and the creation frame's
// play request is pending when it says so. Nothing the server or a file says
// may end the client: no assertion, no fault, no model, composite or file
// handle left once the panes are gone. The character client's profession
// request, the item client's dye request, the music state and the download
// request are this target's own stand-ins; the item client is the real one,
// filled as its messages would fill it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "engine/controls/ctlbtn.h"
#include "engine/frame/frame.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frinput_fuzzutil.h"
#include "engine/frame/frrect.h"
#include "engine/gr/grtexture.h"
#include "engine/model/mdlobject.h"
#include "engine/text/text.h"
#include "krz/composite/composite.h"
#include "krz/composite/data/cpsdata.h"
#include "krz/composite/testlib/cpstestlib.h"
#include "krz/composite/testlib/cpstestmodels.h"
#include "krz/download/dnapi.h"
#include "krz/item/cli/itclipriv.h"
#include "krz/item/itemcli.h"
#include "krz/pref/prapi.h"
#include "krz/ui/game/charcreate/crappearancedoll.h"
#include "krz/ui/game/charcreate/crcontext.h"
#include "krz/ui/game/charcreate/critemcolor.h"
#include "krz/ui/game/controls/gmctlcolorpick.h"
#include "krz/ui/uifuzz_util.h"

// Requests to servers go nowhere.
void CharCliSendRequest94(uint32_t, uint32_t) {}
void ItemCliSetSlotDye(uint32_t, uint32_t) {}
void SndSetMusicState(uint32_t, uint32_t) {}
int32_t DownloadRequest(unsigned, const uint32_t*, uint32_t) { return 1; }

namespace {

struct Reader {
  const uint8_t* data;
  size_t size;
  uint32_t Byte() {
    if (!size) return 0;
    --size;
    return *data++;
  }
  uint32_t Word() { return Byte() | Byte() << 8 | Byte() << 16 | Byte() << 24; }
};

// The composite test player (as the appearance tests load it).
constexpr uint32_t kSkeleton = 0x7300, kParts = 0x7310, kTexture = 0x7350;
// The files items name: the doll waits for those not yet in the archive.
constexpr uint32_t kFiles[] = {0, 0x7001, 0x7002, 0x7003, kSkeleton, 0xFFFFFFFF};
constexpr uint32_t kInventoryAgent = 40, kEquipBag = 900;

HArchive s_archive = nullptr;
bool s_playPending = false;

void StartOnce() {
  static const bool started = [] {
    uifuzz::StartOnce("ui_crcontext_fuzz", 1, &s_archive);
    PrefServices* services = PrefGetServices();
    services->sendAccount = [](unsigned, const uint8_t*) {};
    services->sendCharacter = [](unsigned, const uint8_t*) {};
    services->timerAdd = [](float, uintptr_t) {};
    services->timerCancel = [](uintptr_t) {};
    PrefInitialize();
    // The test player's model files and composite data: the pickers' cells
    // compose for real.
    MdlTestLitCylinderOptions body;
    body.height = 40;
    body.texture = kTexture;
    MdlTestSequence seq;
    seq.id = 7;
    seq.end = 200000;
    body.sequences = {seq};
    const uint32_t textures[2] = {kTexture, kTexture};
    for (const CpsTestModelFile& f : CpsTestPlayerModelFiles(kSkeleton, kParts, body, textures)) {
      HFile out = FileOpenArchiveId(s_archive, f.file, uint8_t(f.stream), FILE_OPEN_WRITE, nullptr);
      if (!out) abort();
      FileWrite(out, f.bytes.data(), unsigned(f.bytes.size()));
      HandleClose(out);
    }
    CpsTestData data = CpsTestPlayerData(kSkeleton, kParts);
    data.lists.push_back({0, 1, 2, {1}});
    const std::vector<uint8_t> bytes = CpsTestBuild(data);
    if (!CompositeDataParse(bytes.data(), unsigned(bytes.size()))) abort();
    return true;
  }();
  (void)started;
}

// The creation frame's stand-in for the doll: answers whether its play
// request is pending; the pregame's creation model messages go nowhere.
uintptr_t Pregame(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->frameId && hdr->msgId == CR_DOLL_QUERY_PLAY_PENDING) {
    if (s_playPending && reply) *static_cast<uintptr_t*>(reply) = 1;
    return 0;
  }
  return FrameDefProc(hdr, param, reply);
}

// The panes of states 3-5 as the creation frame keeps them: the doll made
// first, the others made when their state first comes, shown in theirs.
struct Pane {
  int32_t code;
  FrameProc proc;
  uint32_t states;
  const wchar* name;
};
const Pane kPanes[] = {
    {4, CrDollFrameProc, 1u << 3 | 1u << 4 | 1u << 5, u"Doll"},
    {0, CrAppearanceFrameProc, 1u << 3, u"Appearance"},
    {5, CrItemColorFrameProc, 1u << 4, u"ItemColor"},
};

void ShowStatePanes(FrameId frame, CrContext* context) {
  const uint32_t state = context->GetState();
  for (const Pane& pane : kPanes) {
    FrameId child = FrameGetChild(frame, pane.code);
    const bool shown = state < CR_STATES && (pane.states & (1u << state));
    if (!shown) {
      if (child) FrameShow(child, 0);
      continue;
    }
    if (!child) {
      child = FrameCreate(frame, 0, pane.code, pane.proc, uintptr_t(context), pane.name);
      if (child) FrameSetRect(child, {0, 0}, {1024, 768});
    }
    if (child) FrameShow(child, 1);
  }
}

void Render(float seconds) {
  FrameMsgLayoutDone done{seconds};
  CMsg::Broadcast(FRAME_MSG_LAYOUT_DONE, &done, nullptr);
  FrTimerAdvance(seconds);
  TextUpdate(uint32_t(seconds * 1000));
  TextRecycleBuffers();
  FrRectLayoutPass();
  FrContentUpdate(seconds);
}

// A server item record: general data always, the detail (with its
// profession, any byte) when the input says so, placed in an equipment slot.
void ServerItem(Reader& in, ItemClient::CBag* bag) {
  const uint32_t id = 1 + in.Byte() % 24;
  const uint32_t file = kFiles[in.Byte() % std::size(kFiles)];
  const uint32_t type = in.Byte();
  const uint32_t flags = in.Byte();
  const uint32_t detail = in.Byte();
  const uint32_t slot = in.Byte() % ITEM_EQUIP_SLOTS;
  if (!file) return;  // the item client refuses a record without a file
  ItemCliGeneral({id, file, type, 0, 0, 0, 0, flags, 0});
  ItemClient::CItem* item = ItemCliFindItem(id);
  if (!item) return;
  if (detail & 1) {
    static const std::u16string name = TextEncode(37000);
    ItemCliDetail(item, 0, 1, name.c_str(), 0, nullptr);
    item->profession = uint8_t(detail >> 1);
  }
  if (item->parentBag) ItemCliTakeOut(item);
  if (slot >= bag->Size()) return;
  if (ItemClient::CItem* there = bag->GetItem(slot)) ItemCliTakeOut(there);
  ItemCliPlaceItem(item, bag, slot);
}

// A file the doll may wait for arrives.
void Arrive(uint32_t file) {
  if (!file) return;
  HFile out = FileOpenArchiveId(s_archive, file, 0, FILE_OPEN_WRITE, nullptr);
  if (!out) return;
  FileWrite(out, "piece", 5);
  HandleClose(out);
}

void RunInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  s_playPending = false;
  TimeAdvance(in.Word() & 0xFFFFF);
  ItemClient::CInventory* inventory = ItemCliCreateInventory(kInventoryAgent, 0);
  ItemClient::CBag* bag = ItemCliCreateBag(ITEM_BAG_EQUIP, ITEM_BAG_SLOTS, kEquipBag, ITEM_EQUIP_SLOTS, nullptr);
  ItemCliInstallBag(inventory, bag);
  IFrame* root = FrameCreateInternal(nullptr, 0, 0, nullptr, 0, nullptr);
  const FrameId rootId = root->msg.m_id;
  const FrameId pregame = FrameCreate(rootId, 0, 1, Pregame, 0, u"Pregame");
  FrameRegisterMessage(pregame, CR_DOLL_QUERY_PLAY_PENDING);
  const FrameId frame = FrameCreate(rootId, 0, 3, FrameDefProc, 0, u"CharCreate");
  FrameSetRect(frame, {0, 0}, {1024, 768});
  CrContext context;
  context.Init(pregame, in.Word());
  context.SetPvp(in.Byte() & 1);
  context.SetState(3 + in.Byte() % 3);
  ShowStatePanes(frame, &context);
  unsigned steps = 0;
  while (in.size && ++steps < 400) {
    const uint32_t before = context.GetState();
    switch (in.Byte() % 22) {
      case 0: context.SetChapter(in.Byte() % 4); break;
      case 1: context.SetProfession(1 + in.Byte() % 10); break;
      case 2: context.SetSex(in.Byte() & 1); break;
      case 3: {
        static const uint32_t kProps[] = {0, 1, 2, 5, 7};
        context.SetProperty(kProps[in.Byte() % 5], int32_t(in.Word()));
        break;
      }
      case 4: context.SetSlotColour(in.Byte() % CR_SLOTS, in.Byte()); break;
      case 5: context.SetState(in.Byte() % CR_STATES); break;
      case 6: context.SetNameValid(in.Byte() & 1); break;
      case 7: context.SetPvp(in.Byte() & 1); break;
      case 8:
        TimeAdvance(in.Byte() * 8);  // up to two seconds
        context.Tick();
        break;
      case 9: context.OnProfessionChanged(in.Byte() < 240 ? 1 + in.Byte() % 10 : in.Word()); break;
      case 10: ServerItem(in, bag); break;
      case 11: context.OnItemEquipped(in.Byte() < 240 ? 1 + in.Byte() % 26 : in.Word()); break;
      case 12: context.OnItemUnequipped(in.Byte() < 240 ? 1 + in.Byte() % 26 : in.Word()); break;
      case 13: {
        // The server forgets an item.
        if (ItemClient::CItem* item = ItemCliFindItem(1 + in.Byte() % 24)) ItemCliRemoveItem(item);
        break;
      }
      case 14: Arrive(kFiles[in.Byte() % std::size(kFiles)]); break;
      case 15: s_playPending = in.Byte() & 1; break;
      case 16:
        if (in.Byte() & 1)
          context.SetFlags(CR_FLAG_SHOW_HEAD);
        else
          context.ClearFlags(CR_FLAG_SHOW_HEAD);
        break;
      case 17: {
        // The player picks a colour or ticks show head.
        const FrameId colors = FrameGetChild(frame, 5);
        const FrameId pick = colors ? FrameGetChild(colors, int32_t(in.Byte() % CR_ITEM_COLOR_SLOTS)) : 0;
        const uint32_t index = in.Byte();
        if (!pick) break;
        if (index & 0x80) {
          if (const FrameId check = FrameGetChild(pick, CR_ITEM_COLOR_PICK_CHILD_SHOW_HEAD))
            FrameSendMessage(check, CTL_BTN_MSG_CLICK, nullptr, nullptr);
        } else if (const FrameId row = FrameGetChild(pick, CR_ITEM_COLOR_PICK_CHILD_COLORS)) {
          FrameSendMessage(row, GM_CTL_COLOR_PICK_MSG_SELECT, reinterpret_cast<void*>(uintptr_t(index % 8)), nullptr);
        }
        break;
      }
      case 18: {
        // The creation frame goes and comes again: the doll closes the cache's handles.
        if (const FrameId doll = FrameGetChild(frame, 4)) FrameDestroy(doll);
        if (CrDollCacheOpenHandles()) abort();
        ShowStatePanes(frame, &context);
        break;
      }
      case 19: Render(float(in.Byte() % 64) / 32.0f); break;
      default: {
        // Queries the panes make.
        for (uint32_t p : {0u, 1u, 2u, 5u, 7u}) {
          const uint32_t count = context.ChoiceCount(p);
          for (uint32_t i = 0; i < count; ++i)
            (void)context.ValueToIndex(p, context.IndexToValue(p, int32_t(i)));
        }
        (void)context.GetWord();
        (void)context.IsReady();
        Render(1.0f / 32);
        break;
      }
    }
    if (context.GetState() != before) ShowStatePanes(frame, &context);
  }
  FrameDestroy(rootId);
  FrameReleaseIds();
  // Nothing outlives the panes: the doll's handles, its lift of the texture
  // limit, the cells' models and composites.
  CompositeUpdate();
  if (CrDollCacheOpenHandles()) abort();
  if (!GrTextureGetModificationLimit()) abort();
  ItemCliReset();
  uifuzz::EndInput();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StartOnce();
  // The process-wide caches (fonts, texts, composite textures) are made by a
  // first input, so that the leak check of each input sees only what it keeps.
  static const unsigned models = [] {
    const uint8_t warm[] = {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 19, 8, 5, 4, 19, 8, 5, 5, 19, 8};
    RunInput(warm, sizeof warm);
    CompositeUpdate();
    return ModelGetLiveCount();
  }();
  RunInput(data, size);
  if (ModelGetLiveCount() != models) abort();
  return 0;
}
