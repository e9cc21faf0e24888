// The creation context under random sequences of calls, ticks with random
// clock steps and server answers of any value (professions, equipped and
// unequipped items of any equipment slot and kind). The context must never
// begin a second request while one is out, nor fail on what the server says.
// The frame system, preferences, texts and icon cache are this target's own
// stand-ins; the clients are the creation tests' recording stand-ins.
#include <cstddef>
#include <cstdint>

#include "base/rtl/time.h"
#include "engine/frame/frame.h"
#include "engine/text/text.h"
#include "krz/pref/prapi.h"
#include "krz/ui/game/charcreate/cr_testfakes.h"
#include "krz/ui/game/charcreate/crcontext.h"
#include "krz/ui/uiicon.h"

namespace {
uint32_t s_now = 0;
}  // namespace

uint32_t TimeGetMs() { return s_now; }
void FrameBroadcast(uint32_t, void*, void*) {}
void PrefSetFlag(unsigned, uint32_t) {}
void TextSetPlayerSex(uint32_t) {}
void UiIconForgetItemQuiet(uint32_t) {}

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  CrFakesReset();
  s_now = in.Word();
  CrContext context;
  context.Init(0, in.Word());
  context.SetPvp(in.Byte() & 1);
  while (in.size) {
    switch (in.Byte() % 14) {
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
        s_now += in.Byte() * 8;  // up to two seconds
        context.Tick();
        break;
      case 9: context.OnProfessionChanged(in.Word()); break;
      case 10: {
        // A server item: its equipment slot and kind are the server's word.
        const uint32_t item = in.Byte();
        ItemData record{};
        record.fileId = 1;
        record.type = uint8_t(in.Byte());
        CrFake().items[item] = record;
        CrFake().equipSlot[item] = in.Byte() % 12;
        break;
      }
      case 11: context.OnItemEquipped(in.Word() & 0x1FF); break;
      case 12: context.OnItemUnequipped(in.Word() & 0x1FF); break;
      default:
        // Queries the panes make.
        for (uint32_t p : {0u, 1u, 2u, 5u, 7u}) {
          const uint32_t count = context.ChoiceCount(p);
          for (uint32_t i = 0; i < count; ++i) (void)context.ValueToIndex(p, context.IndexToValue(p, int32_t(i)));
        }
        (void)context.GetWord();
        (void)context.IsReady();
        CrFake().sent.clear();
        break;
    }
  }
  return 0;
}
