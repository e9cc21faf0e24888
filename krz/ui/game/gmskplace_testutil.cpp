// The place dialog's test forms (see gmskplace_testutil.h).
#include "krz/ui/game/gmskplace_testutil.h"

#include <vector>

#include "engine/frame/frapi.h"
#include "engine/frame/frform.h"
#include "krz/ui/game/gmskplace.h"

// Builds the two layouts the place dialog asks for by name, so tests can open it without the
// game's content. One control list serves both: the not-owned form is the learned one without the
// "later" text. The new skill's image has no entry because the dialog places it itself.
void GmSkPlaceTestRegisterForms() {
  constexpr uint32_t kTopLeft = FRAME_FORM_LEFT | FRAME_FORM_TOP;
  constexpr uint32_t kTopWide = FRAME_FORM_LEFT | FRAME_FORM_RIGHT | FRAME_FORM_TOP;
  constexpr uint32_t kBottomLeft = FRAME_FORM_LEFT | FRAME_FORM_BOTTOM;
  constexpr uint32_t kBottomRight = FRAME_FORM_RIGHT | FRAME_FORM_BOTTOM;
  std::vector<FrameFormControl> learned = {
      {GM_SKPLACE_CHILD_TITLE, 10, 8, 440, 20, kTopWide, 0, 0},
      {GM_SKPLACE_CHILD_LEARNED, 10, 30, 440, 20, kTopWide, 0, 0},
      {GM_SKPLACE_CHILD_INFO, 10, 52, 440, 92, kTopWide, 0, 0},
      {GM_SKPLACE_CHILD_NO_ROOM, 10, 150, 440, 20, kTopWide, 0, 0},
      {GM_SKPLACE_CHILD_LATER, 10, 172, 440, 20, kTopWide, 0, 0},
      {GM_SKPLACE_CHILD_BORDER, 16, 247, 428, 50, kTopLeft, 0, 0},
      {GM_SKPLACE_CHILD_EQUIP, 10, 304, 120, 26, kBottomLeft, 0, 0},
      {GM_SKPLACE_CHILD_CANCEL, 330, 304, 120, 26, kBottomRight, 0, 0},
  };
  // Icons are 44 wide at a step of 52, leaving 8 between them: slot 0 starts at x 22, slot 7 at
  // 386 and ends at 430.
  for (int32_t slot = 0; slot < 8; ++slot)
    learned.push_back({GM_SKPLACE_CHILD_SLOT_FIRST + slot, 22 + 52 * slot, 250, 44, 44, kTopLeft, 0, 0});
  std::vector<FrameFormControl> notOwned;
  for (const FrameFormControl& c : learned)
    if (c.childCode != GM_SKPLACE_CHILD_LATER) notOwned.push_back(c);
  // Registering needs a frame, so a hidden one is made for the two calls and destroyed afterwards.
  const FrameId holder = FrameCreate(0, FRAME_STYLE_HIDDEN, 0x7FFE, nullptr, 0, u"GmSkPlaceForms");
  FrameRegisterForm(holder, u"GmSkillPlace", 460, 340, uint32_t(learned.size()), learned.data());
  FrameRegisterForm(holder, u"GmSkillPlace-NotOwned", 460, 340, uint32_t(notOwned.size()), notOwned.data());
  FrameDestroy(holder);
}
