// The unlock blurb (see gmunlockblurb.h).
#include "krz/ui/game/gmunlockblurb.h"

#include <algorithm>
#include <string>

#include "base/rtl/array.h"
#include "base/rtl/assert.h"
#include "base/rtl/endian.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/controls/ctlimage.h"
#include "engine/controls/ctlinstance.h"
#include "engine/controls/ctltextml.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frmargins.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grtex2d.h"
#include "engine/text/text.h"
#include "krz/account/acctcli.h"
#include "krz/char/charclinotice.h"
#include "krz/comm/commcli.h"
#include "krz/composite/composite.h"
#include "krz/const/constdata.h"
#include "krz/ui/controls/uictlpanel.h"
#include "krz/ui/controls/uictltip.h"
#include "krz/ui/game/gmapi.h"
#include "krz/ui/game/gmdoll.h"
#include "krz/ui/game/gmskhelpers.h"
#include "krz/ui/uiframequeue.h"
#include "krz/ui/uiicon.h"
#include "krz/ui/uimapimage.h"

namespace {

// Turns one unlock record into a popup that lives as an item of a frame queue. OnCreate resolves
// the name and description, then builds one picture child and three text children while the blurb
// is fully transparent. It appears only when two things have happened, in either order: the
// description text is decoded, which fixes m_seconds, and the queue makes the blurb its active
// item. Show then fades it in and starts the timer, and Expire fades it out and tells the queue it
// is done. A record that can't be described sets m_invalid, and OnMessage then handles only
// activation and the timer.
constexpr uint32_t kTimerShow = 0;
// The texts ignore the mouse; the title and the name are single-line wide
// texts, the description wraps.
constexpr uint32_t kTitleStyles = 0x80300, kNameStyles = 0x80300, kDescriptionStyles = 768;
constexpr int32_t kTitleTextStyle = 9, kNameTextStyle = 8, kDescriptionTextStyle = 0;
constexpr uint32_t kPictureStyles = 0x2000;
constexpr uint32_t kDollStyles = 0xD000;
// The item icon: 52 x 64 of its 64 x 64 texture, centred.
constexpr Vec2 kItemDims{52, 64};
// The texture operation and the layer value go to GrMaterialCreate by address, as one-element
// arrays for its single texture layer, so they must stay objects and match the count of 1.
constexpr uint32_t kItemTexOp = 7, kItemLayerValue = 402, kItemMaterialFlags = 0x3E0;
constexpr float kPictureSize = 64;
// Placement: the picture on the left, the title and name stacked on the top,
// the description filling the rest.
constexpr uint32_t kPicturePlace = FRAME_MARGINS_LEFT | FRAME_MARGINS_TOP | FRAME_MARGINS_ADVANCE_X;
// Each line takes the full remaining width and moves the top margin below itself, which is what
// stacks the name under the title.
constexpr uint32_t kLinePlace = FRAME_MARGINS_TOP | FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_ADVANCE_Y;
// Used for the last child placed, so it takes what is left and advances nothing.
constexpr uint32_t kRestPlace = FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT;
constexpr float kPictureGap = 8, kNameGap = 2, kDescriptionMinWidth = 200;
// The hero doll's set-up.
constexpr GmDollBackground kDollBackground{0xFFFFFFFF, 1};
constexpr GmDollInteraction kDollInteraction{0, 0, DOLL_VIEW_NONE};
constexpr GmDollFrameView kDollView{DOLL_VIEW_HEAD_COMPUTED, 1};

// The picture child of each kind.
constexpr int32_t kPictureChild[GM_UNLOCK_KINDS] = {
    GM_UNLOCK_CHILD_HERO_DOLL, GM_UNLOCK_CHILD_ITEM_PICTURE, GM_UNLOCK_CHILD_MAP_PICTURE,
    GM_UNLOCK_CHILD_SKILL_ICON};

// Guards against a null pointer, from which a string can't be constructed; null and empty both
// give an empty string, which CreateTexts later replaces.
std::u16string Coded(const wchar* coded) { return coded && coded[0] ? coded : u""; }

// Reads the 32-bit text id stored at the given byte offset of a table record and returns its coded
// form, not the readable text.
std::u16string StringText(const uint8_t* record, unsigned byte) {
  return TextEncode(LoadU32(record + byte));
}

class GmUnlockBlurb : public CtlInstance {
 public:
  static FrameProc Base() { return UiCtlTipProc; }

  void OnCreate(const FrameMsgHeader* hdr, uintptr_t createParam);
  bool OnMessage(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result);
  void OnDestroy(const FrameMsgHeader* hdr);

  // Reading time in seconds, which doubles as the ready flag: 0 until the description is decoded,
  // at least GM_UNLOCK_MIN_SECONDS afterwards.
  float m_seconds = 0;

 private:
  bool Describe(const GmUnlockBlurbCreate& unlock);
  void CreateTexts();
  void CreatePicture(const GmUnlockBlurbCreate& unlock);
  void CreateHeroDoll(const AccountNoticeFlag& hero);
  void CreateItemPicture(const AccountNoticePvp& item);
  void CreateSkillIcon(uint32_t skill);
  void OnDecoded();
  void Show();
  void Expire();
  void Arrange(const FrameMsgRemeasured& m);
  Vec2 Measure(const FrameMsgMeasure& m);
  FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

  // Indexes the picture, title and announcement tables, so it may be used for that only after
  // Describe has accepted the kind.
  uint32_t m_kind = 0;
  // When set, no child frames exist, so the layout and text code must not run.
  bool m_invalid = false;
  // Coded text, kept after creation because Show needs the name again for the chat line, while the
  // record is read only during OnCreate.
  std::u16string m_name;
  std::u16string m_description;
  // Owned by the blurb and closed in OnDestroy; stays null for kinds other than a skill.
  HFrameImageList m_skillIcons = nullptr;
};

// The name and description of the unlock; false for an id outside its table
// (the id comes from the server, and the tables assert their ranges).
bool GmUnlockBlurb::Describe(const GmUnlockBlurbCreate& unlock) {
  switch (unlock.kind) {
    case GM_UNLOCK_HERO: {
      // The record pointer is untyped, so the cast is right only if the caller paired the kind
      // with its record type.
      const uint32_t hero = static_cast<const AccountNoticeFlag*>(unlock.record)->flag;
      if (hero >= CONST_HEROES) {
        LOG_MSG_ONCE_A(2, "Unlock blurb: hero %u is outside the hero table", hero);
        return false;
      }
      const uint8_t* record = ConstHeroGetClientData(hero);
      m_name = StringText(record, CONST_HERO_NAME_BYTE);
      m_description = StringText(record, CONST_HERO_DESCRIPTION_BYTE);
      return true;
    }
    case GM_UNLOCK_ITEM: {
      // An item brings its own coded texts, so there is no table index to check and this case
      // can't fail; missing texts just become empty strings.
      const auto* item = static_cast<const AccountNoticePvp*>(unlock.record);
      m_name = Coded(item->text);
      m_description = Coded(item->value);
      return true;
    }
    case GM_UNLOCK_MISSION: {
      const uint32_t map = static_cast<const CharNoticeMapExtra*>(unlock.record)->mapId;
      if (map >= CONST_MISSION_MAPS) {
        LOG_MSG_ONCE_A(2, "Unlock blurb: map %u is outside the map table", map);
        return false;
      }
      const uint8_t* record = ConstMissionGetClientData(map);
      m_name = StringText(record, CONST_MISSION_NAME_BYTE);
      m_description = StringText(record, CONST_MISSION_DESCRIPTION_BYTE);
      return true;
    }
    case GM_UNLOCK_SKILL: {
      const uint32_t skill = static_cast<const AccountNoticeSkill*>(unlock.record)->skill;
      if (skill >= CONST_SKILLS) {
        LOG_MSG_ONCE_A(2, "Unlock blurb: skill %u is outside the skill table", skill);
        return false;
      }
      m_name = StringText(ConstSkillGetData(skill), CONST_SKILL_NAME_BYTE);
      m_description = Coded(GmSkillGetMaxRankDescription(skill));
      return true;
    }
    default:
      // An unknown kind also ends in the false result below if the assertion returns, so it is
      // treated like an id outside its table.
      ErrAssert("No valid case for switch variable 'unlock.type'", __FILE__, __LINE__);
  }
  return false;
}

void GmUnlockBlurb::OnCreate(const FrameMsgHeader* hdr, uintptr_t createParam) {
  (void)hdr;
  const auto* unlock = reinterpret_cast<const GmUnlockBlurbCreate*>(createParam);
  ASSERTMSG(unlock, "msg.createParam");
  ASSERTMSG(unlock->record, "unlock.data");
  m_kind = unlock->kind;
  // Set before the children are made: the blurb stays hidden until Show, and CreateHeroDoll copies
  // this opacity to the doll.
  FrameSetOpacity(m_frameId, 0);
  if (!Describe(*unlock)) {
    // Nothing to show: the queue moves on at once, and the blurb goes on its
    // first timer.
    m_invalid = true;
    FrameNotifyParent(m_frameId, UI_FRAME_QUEUE_NOTIFY_DONE, 0, 0);
    // The frame is destroyed from the timer message instead of here, so it still exists when its
    // creation returns.
    FrameSetTimer(m_frameId, kTimerShow, 0);
    return;
  }
  // Describe has succeeded at this point, so the kind is one of the four known ones and the table
  // lookups by m_kind stay in range.
  CreatePicture(*unlock);
  CreateTexts();
}

// Creates the title, name and description. The description matters beyond its looks: its decoded
// notification is what leads to OnDecoded and so to the blurb being shown.
void GmUnlockBlurb::CreateTexts() {
  const FrameId title = FrameCreate(m_frameId, kTitleStyles, GM_UNLOCK_CHILD_TITLE, CtlTextMlProc, 0, nullptr);
  FrameSetTextStyle(title, kTitleTextStyle);
  CtlTextMlSetCodedText(title, TextEncode(GM_UNLOCK_TEXT_TITLE[m_kind]));
  const FrameId name = FrameCreate(m_frameId, kNameStyles, GM_UNLOCK_CHILD_NAME, CtlTextMlProc, 0, nullptr);
  FrameSetTextStyle(name, kNameTextStyle);
  CtlTextMlSetTextColor(name, &GM_UNLOCK_NAME_COLOR);
  FrameSetUserData(name, m_kind);
  // An empty name is replaced by the coded form of text 1, so the control gets a coded string in
  // either case.
  CtlTextMlSetCodedText(name, m_name.empty() ? TextEncode(1) : m_name.c_str());
  const FrameId description = FrameCreate(m_frameId, kDescriptionStyles, GM_UNLOCK_CHILD_DESCRIPTION,
                                          CtlTextMlProc, 0, nullptr);
  FrameSetTextStyle(description, kDescriptionTextStyle);
  // The same fallback keeps the blurb going: with nothing to decode there might be no
  // notification, m_seconds would stay 0 and Show would not run.
  CtlTextMlSetCodedText(description, m_description.empty() ? TextEncode(1) : m_description.c_str());
  // The blurb itself handles the left click that closes it, so its texts are kept out of mouse
  // handling.
  for (FrameId text : {title, name, description}) FrameSetMouseFlags(text, 0, ~0u);
}

// Creates exactly the child that kPictureChild names for the kind. Arrange asserts that this child
// exists, so a new kind needs an entry in both places.
void GmUnlockBlurb::CreatePicture(const GmUnlockBlurbCreate& unlock) {
  switch (unlock.kind) {
    case GM_UNLOCK_HERO:
      CreateHeroDoll(*static_cast<const AccountNoticeFlag*>(unlock.record));
      break;
    case GM_UNLOCK_ITEM:
      CreateItemPicture(*static_cast<const AccountNoticePvp*>(unlock.record));
      break;
    case GM_UNLOCK_MISSION: {
      const uint32_t map = static_cast<const CharNoticeMapExtra*>(unlock.record)->mapId;
      const FrameId picture = FrameCreate(m_frameId, kPictureStyles, GM_UNLOCK_CHILD_MAP_PICTURE,
                                          UiCtlMapImageProc, map, nullptr);
      FrameSetMouseFlags(picture, 0, ~0u);
      break;
    }
    case GM_UNLOCK_SKILL:
      CreateSkillIcon(static_cast<const AccountNoticeSkill*>(unlock.record)->skill);
      break;
    default:
      break;
  }
}

// The doll shows a monster composite of the hero's model. The composite takes
// no colour, so the record's colour word is not applied.
void GmUnlockBlurb::CreateHeroDoll(const AccountNoticeFlag& hero) {
  const FrameId doll = FrameCreate(m_frameId, kDollStyles, GM_UNLOCK_CHILD_HERO_DOLL, GmDollFrameProc, 0, nullptr);
  FrameAddClass(doll, UiCtlPanelProc, 0);
  FrameSetMouseFlags(doll, 0, ~0u);
  static const float kOrigin[3] = {0, 0, 0};
  // A model word of 0 gives a null composite, which is still sent to the doll below, so the doll
  // frame exists either way.
  HComposite composite = hero.word1 ? CompositeCreateMonster(hero.word1, 0, kOrigin, nullptr, nullptr) : nullptr;
  GmDollComposite show{composite};
  FrameSendMessage(doll, DOLL_MSG_SHOW_COMPOSITE, &show, nullptr);
  HandleCloseSafe(composite);
  // The doll is told its opacity by message, so it starts from the blurb's current value, which is
  // 0 during creation.
  const float opacity = FrameGetOpacity(m_frameId);
  FrameSendMessage(doll, DOLL_MSG_SET_OPACITY, const_cast<float*>(&opacity), nullptr);
  FrameSendMessage(doll, DOLL_MSG_SET_BACKGROUND, const_cast<GmDollBackground*>(&kDollBackground), nullptr);
  FrameSendMessage(doll, DOLL_MSG_SET_INTERACTION, const_cast<GmDollInteraction*>(&kDollInteraction), nullptr);
  FrameSendMessage(doll, DOLL_MSG_FRAME_VIEW, const_cast<GmDollFrameView*>(&kDollView), nullptr);
  // Ticks let OnMessage pass the changing opacity on to the doll; without them it would keep its
  // first value while the blurb fades.
  FrameRegisterMessage(m_frameId, FRAME_MSG_TICK);
}

// The item's icon file (the record's last word; 0 none) as 52 x 64 of its
// 64 x 64 texture.
void GmUnlockBlurb::CreateItemPicture(const AccountNoticePvp& item) {
  const FrameId picture = FrameCreate(m_frameId, kPictureStyles, GM_UNLOCK_CHILD_ITEM_PICTURE, CtlImgProc, 0, nullptr);
  FrameSetMouseFlags(picture, 0, ~0u);
  const uint32_t file = item.firstWord;
  // The picture frame already exists here, so without an icon the layout still finds its child and
  // reserves the space.
  if (!file) return;
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(file, path);
  HGrTexture texture = GrTextureCreateFromFile(path, 0);
  if (!texture) {
    LOG_MSG_ONCE_A(2, "Unlock blurb: the item icon file %u did not load", file);
    return;
  }
  HGrMaterial material =
      GrMaterialCreate(1, &texture, &kItemTexOp, &kItemLayerValue, nullptr, nullptr, kItemMaterialFlags, 0);
  // This function's texture handle is closed before the material is checked, so it is released
  // whether or not the material was created.
  HandleClose(texture);
  if (!material) return;
  // The texture window is 52 / 64 = 0.8125 wide and starts at (64 - 52) / 2 / 64 = 0.09375, which
  // leaves out 6 texels on each side and keeps the full height.
  CtlImgSetImage(picture, material, kItemDims, {kItemDims.x / kPictureSize, 1},
                 {(kPictureSize - kItemDims.x) / 2 / kPictureSize, 0});
  HandleClose(material);
}

// No skill control takes the skill id, so the icon is composed into an image
// list of one and shown by an image-list image.
void GmUnlockBlurb::CreateSkillIcon(uint32_t skill) {
  m_skillIcons = UiIconCreateImageList(1, UI_ICON_LIST_OVERLAY_LAYER);
  // Stays at this value if the image list could not be created; the icon child is made regardless,
  // because Arrange requires it.
  uint32_t index = 0xFFFFFFFF;
  if (m_skillIcons) {
    index = FrameImageListAllocIndex(m_skillIcons);
    UiIconDraw(m_skillIcons, index, skill, 0);
  }
  // The create parameter points to this local, so it is valid only until the function returns.
  const CtlImageListImage image{m_skillIcons, index};
  const FrameId icon = FrameCreate(m_frameId, 0, GM_UNLOCK_CHILD_SKILL_ICON, CtlImageListProc,
                                   reinterpret_cast<uintptr_t>(&image), nullptr);
  FrameSetMouseFlags(icon, 0, ~0u);
}

void GmUnlockBlurb::OnDestroy(const FrameMsgHeader* hdr) {
  (void)hdr;
  HandleCloseSafe(m_skillIcons);
  m_skillIcons = nullptr;
}

// The description is decoded: the reading time is known. The queue answers
// whether the blurb is its shown frame, and only then is it shown now.
void GmUnlockBlurb::OnDecoded() {
  // A later decoded notification must not restart the blurb or print the announcement again.
  if (m_seconds != 0) return;
  TArray<wchar> decoded;
  CtlTextMlGetDecodedText(Child(GM_UNLOCK_CHILD_DESCRIPTION), &decoded);
  const wchar* text = decoded.Count() ? decoded.Data() : u"";
  // A text rated at 3 seconds stays for 6, one rated at 9 stays for 9. The value is stored before
  // the queue is asked, so an activation from then on finds the blurb ready.
  m_seconds = std::max(GM_UNLOCK_MIN_SECONDS, GmApiGetTextSeconds(text));
  // Starts at 0, so without an answer from the parent the blurb stays hidden and waits for the
  // activate message.
  uintptr_t active = 0;
  FrameNotifyParent(m_frameId, UI_FRAME_QUEUE_NOTIFY_IS_ACTIVE, uintptr_t(m_seconds * 1000),
                    reinterpret_cast<uintptr_t>(&active));
  if (active) Show();
}

// Reached from OnDecoded if the blurb is already active, or from the activate message if decoding
// finished first; both paths guarantee that m_seconds is set.
void GmUnlockBlurb::Show() {
  FrameKillTimer(m_frameId, kTimerShow);
  FrameFadeOpacity(m_frameId, 0, 1, GM_UNLOCK_FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
  // The timer starts together with the fade in, so the fade is added on top: 6 seconds of reading
  // give a 7 second timer.
  FrameSetTimer(m_frameId, kTimerShow, m_seconds + GM_UNLOCK_FADE_SECONDS);
  CommCliPrintMessage(GM_UNLOCK_CHANNEL, TextEncodeParams(GM_UNLOCK_TEXT_ANNOUNCE[m_kind], TEXT_PARAM_SEGMENT_1,
                                                          m_name.c_str(), 0));
  FrameActivate(m_frameId);
}

// The reading time ran out: fade away and close; the queue dequeues it and
// shows the next while it fades.
void GmUnlockBlurb::Expire() {
  // The frame lives on during the fade out, so the timer is stopped first to keep Expire from
  // running twice.
  FrameKillTimer(m_frameId, kTimerShow);
  FrameFadeOpacity(m_frameId, 1, 0, GM_UNLOCK_FADE_SECONDS, FRAME_FADE_DESTROY | FRAME_FADE_FROM_SOURCE);
  FrameNotifyParent(m_frameId, UI_FRAME_QUEUE_NOTIFY_DONE, 0, 0);
}

// Places the children in order, each one taking its part of the shared margins. The order matters:
// the picture must claim the left side before the texts fill the remaining width.
void GmUnlockBlurb::Arrange(const FrameMsgRemeasured& m) {
  FrameRect margins{0, 0, m.clientWidth, m.clientHeight};
  const FrameId picture = Child(kPictureChild[m_kind]);
  ASSERTMSG(picture, "iconFrame");
  FrameMarginsParams size{FrameMarginsParams::INPUT_WIDTH | FrameMarginsParams::INPUT_HEIGHT,
                          m_kind == GM_UNLOCK_ITEM ? kItemDims.x : kPictureSize, kPictureSize, 0, 0, 0, 0};
  FrameSetMargins(picture, kPicturePlace, &margins, &size);
  // With the picture already taken off the left, the texts start at 52 + 8 = 60 for an item and at
  // 64 + 8 = 72 for the other kinds.
  FrameMarginsShrink(kPictureGap, FRAME_MARGINS_LEFT, &margins);
  FrameSetMargins(Child(GM_UNLOCK_CHILD_TITLE), kLinePlace, &margins, nullptr);
  FrameMarginsShrink(kNameGap, FRAME_MARGINS_TOP, &margins);
  FrameSetMargins(Child(GM_UNLOCK_CHILD_NAME), kLinePlace, &margins, nullptr);
  // Leaves one line of the blurb's font empty between the name and the description.
  FrameMarginsShrink(FrameGetFontHeight(m_frameId), FRAME_MARGINS_TOP, &margins);
  FrameSetMargins(Child(GM_UNLOCK_CHILD_DESCRIPTION), kRestPlace, &margins, nullptr);
}

// Computes the wanted size from the texts and the picture beside them. The picture size and gaps
// come from the same constants as in Arrange, so change both together.
Vec2 GmUnlockBlurb::Measure(const FrameMsgMeasure& m) {
  const Vec2 pictureSize{m_kind == GM_UNLOCK_ITEM ? kItemDims.x : kPictureSize, kPictureSize};
  const Vec2 unlimited{FRAME_SIZE_UNLIMITED, FRAME_SIZE_UNLIMITED};
  const Vec2 title = FrameCalcSize(Child(GM_UNLOCK_CHILD_TITLE), unlimited);
  const Vec2 name = FrameCalcSize(Child(GM_UNLOCK_CHILD_NAME), unlimited);
  float width = std::max(title.x, name.x);
  // The description is measured last because its height depends on the wrap width. With a title
  // 120 wide and a name 90 wide it wraps at 200, not at 120.
  const Vec2 description =
      FrameCalcSize(Child(GM_UNLOCK_CHILD_DESCRIPTION), {std::max(width, kDescriptionMinWidth), FRAME_SIZE_UNLIMITED});
  width = std::max(width, description.x);
  const float height = title.y + kNameGap + kNameGap + name.y + FrameGetFontHeight(m_frameId) + description.y;
  (void)m;
  // For an item with texts 200 wide the result is 200 + 52 + 8 = 260 wide, and never lower than
  // the 64 high picture.
  return {width + pictureSize.x + kPictureGap, std::max(height, pictureSize.y)};
}

// Returns true for a message it has dealt with and false for one it leaves alone.
bool GmUnlockBlurb::OnMessage(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
  *result = 0;
  if (m_invalid) {
    switch (hdr->msgId) {
      case UI_FRAME_QUEUE_ITEM_ACTIVATE:
        // The queue may activate the blurb before its timer has destroyed it, so the done
        // notification is repeated to let the queue move on.
        FrameNotifyParent(m_frameId, UI_FRAME_QUEUE_NOTIFY_DONE, 0, 0);
        return true;
      case FRAME_MSG_TIMER:
        FrameKillTimer(m_frameId, kTimerShow);
        FrameDestroy(m_frameId);
        return true;
      default:
        return false;
    }
  }
  switch (hdr->msgId) {
    case UI_FRAME_QUEUE_ITEM_ACTIVATE:
      // If the description is not decoded yet, nothing is shown now; OnDecoded asks the queue
      // later and calls Show itself.
      if (m_seconds != 0) Show();
      return true;
    case UI_FRAME_QUEUE_ITEM_REMOVE:
      // Stops the timer so that Expire can't start a second fade and send a done notification for
      // an item that is already being removed.
      FrameKillTimer(m_frameId, kTimerShow);
      FrameFadeOpacity(m_frameId, 1, 0, GM_UNLOCK_FADE_SECONDS, FRAME_FADE_DESTROY | FRAME_FADE_FROM_SOURCE);
      if (reply) *static_cast<uintptr_t*>(reply) = 0;
      return true;
    case FRAME_MSG_NOTIFY: {
      const auto* n = static_cast<const FrameNotifyRecord*>(param);
      // The title and name are text controls too, but only the description sets the reading time,
      // so notifications from them are left alone.
      if (n->childCode == GM_UNLOCK_CHILD_DESCRIPTION && n->code == CTL_TEXTML_NOTIFY_DECODED) {
        OnDecoded();
        return true;
      }
      return false;
    }
    case FRAME_MSG_TIMER:
      if (static_cast<const FrameMsgTimer*>(param)->code == kTimerShow) Expire();
      return true;
    case FRAME_MSG_MOUSE_DOWN:
      if (static_cast<const FrameMsgMouse*>(param)->button == FRAME_MOUSE_BUTTON_LEFT) {
        // A click closes the blurb at once, without the fade out that Expire uses.
        FrameDestroy(m_frameId);
        return true;
      }
      return false;
    case FRAME_MSG_TICK:
      if (m_kind == GM_UNLOCK_HERO) {
        if (const FrameId doll = Child(GM_UNLOCK_CHILD_HERO_DOLL)) {
          float opacity = FrameGetOpacity(m_frameId);
          FrameSendMessage(doll, DOLL_MSG_SET_OPACITY, &opacity, nullptr);
        }
      }
      // Returns false even after updating the doll, so the tick is not claimed by the blurb.
      return false;
    case FRAME_MSG_REMEASURED:
      Arrange(*static_cast<const FrameMsgRemeasured*>(param));
      return true;
    case FRAME_MSG_MEASURE: {
      const auto* m = static_cast<const FrameMsgMeasure*>(param);
      if (m->result) *m->result = Measure(*m);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

uintptr_t GmUnlockBlurbProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return CtlInstanceProc<GmUnlockBlurb>(hdr, param, reply);
}
