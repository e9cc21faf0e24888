// The chapter, profession and name panes of the creation wizard.
#include "krz/ui/game/charcreate/crpanes.h"

#include <vector>

#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/str.h"
#include "base/rtl/handle.h"
#include "engine/controls/ctldef.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frform.h"
#include "engine/frame/frrect.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexture.h"
#include "engine/text/text.h"
#include "krz/const/constappearance.h"
#include "krz/const/constdata.h"
#include "krz/ui/controls/uictlinstance.h"
#include "krz/ui/controls/uictltextshy.h"
#include "krz/ui/controls/uictltip.h"
#include "krz/ui/uiapi.h"
#include "krz/ui/uiart.h"
#include "krz/ui/uicardselect.h"
#include "krz/ui/uicharcreateprep.h"
#include "krz/ui/uinamecreator.h"

namespace {

// Card art of chapters 1..3 and professions 1..10 (content files the content
// has not named yet: 0 until given).
constexpr uint32_t kChapterArt[4] = {0, 0, 0, 0};
constexpr uint32_t kProfessionArt[CR_PROFESSIONS] = {};
// Indexed by profession number, so entry 0 is filler for the unused profession 0. The ids do not
// run in step with the professions: 1 is 425, 2 is 428 and 8 is 427.
constexpr uint32_t kDescriptions[CR_PROFESSIONS] = {0, 425, 428, 429, 430, 431, 432, 426, 427, 31546, 31547};

// Carousels receive the address of one of these sets as their create parameter, so the sets need
// static storage. The two profession sets differ in their last value, 8 or 10, and BuildCards
// chooses between them by chapter.
constexpr UiCardSelectParams kChapterCarousel{0.5f, 0.5f, 0.0f, 0.5f, 1.0f, 5};
constexpr UiCardSelectParams kProfessionCarousel8{0.33297f, 1.3f, 0.0f, 0.98899f, 1.0f, 8};
constexpr UiCardSelectParams kProfessionCarousel10{0.33297f, 1.3f, 0.0f, 0.98899f, 1.0f, 10};
constexpr uint32_t kCarouselStyle = 128;
constexpr int32_t kCarouselTextStyle = 9;
constexpr uint32_t kAccountContentNotice = 0x10000006;
// Sent to the parent when a card notice carries the double click flag, after the choice has been
// stored in the context.
constexpr uint32_t kNotifyNext = 6;

// A card's material: the art with texture flags 384 and the material flags;
// a plain grey card while the content has not named the art.
HGrMaterial CardMaterial(uint32_t art, uint32_t materialFlags) {
  // The texture handle is local and is closed once the material has been made from it. The
  // returned material belongs to the caller, who must close it.
  HGrTexture texture;
  if (art) {
    wchar path[FILE_ID_MAX_PATH];
    FileIdToPath(art, path);
    texture = GrTextureCreateFromFile(path, 64);
  } else {
    // 16 texels fill the 4 x 4 texture, each an opaque grey.
    uint32_t grey[16];
    for (uint32_t& texel : grey) texel = 0xFF404040;
    void* bits[1] = {grey};
    texture = GrTextureCreate(bits, GR_FORMAT_ARGB8888, {4, 4}, 1, 0);
  }
  const uint32_t texOp = 0, texFlags = 384;
  HGrMaterial material = GrMaterialCreate(1, &texture, &texOp, &texFlags, nullptr, nullptr, materialFlags, 0);
  HandleCloseSafe(texture);
  return material;
}

// The old carousel is destroyed first because both use the same child code. Its cards and
// selection go with it, so callers must add the cards again. Returns 0 when the frame could not be
// created.
FrameId NewCarousel(FrameId pane, const UiCardSelectParams* params) {
  if (const FrameId old = FrameGetChild(pane, CR_PANE_CHILD_CAROUSEL)) FrameDestroy(old);
  const FrameId carousel =
      FrameCreate(pane, kCarouselStyle, CR_PANE_CHILD_CAROUSEL, UiCardSelectProc, uintptr_t(params), nullptr);
  if (carousel) FrameSetTextStyle(carousel, kCarouselTextStyle);
  return carousel;
}

// The caption message addresses the card by index, so the index must be the number of cards added
// before this one: 0 for the first, 1 for the second.
void AddCard(FrameId carousel, uint32_t index, HGrMaterial material, const float rect[4], uint32_t text) {
  UiCardAddMsg add{1, material, {rect[0], rect[1], rect[2], rect[3]}};
  FrameSendMessage(carousel, UI_CARD_MSG_ADD, &add, nullptr);
  UiCardCaptionMsg caption{index, 0, carousel, TextEncode(text)};
  FrameSendMessage(carousel, UI_CARD_MSG_SET_CAPTION, &caption, nullptr);
}

// The carousel's selection notice: {double click, index}; false without one.
bool CardNotice(const FrameNotifyRecord* rec, UiCardNotice* out) {
  // The value1 test must come before the copy below, which reads through it as a pointer. An index
  // of -1 means no card; the notice has then been copied out already, but the result is false.
  if (rec->childCode != CR_PANE_CHILD_CAROUSEL || rec->code != UI_CARD_NOTIFY_SELECTED || !rec->value1) return false;
  *out = *reinterpret_cast<const UiCardNotice*>(rec->value1);
  return out->index != uint32_t(-1);
}

// Acts on showing and ignores hiding, so the cards fade in afresh whenever the pane comes back.
void RestartFade(FrameId pane, uintptr_t shown) {
  if (!shown) return;
  if (const FrameId carousel = FrameGetChild(pane, CR_PANE_CHILD_CAROUSEL))
    FrameSendMessage(carousel, UI_CARD_MSG_RESTART_FADE, nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// Chapter pane

class CrChapterPane : public UiCtlInstance {
 public:
  // The create parameter holds the address of the context. The pane keeps the bare pointer and
  // does not free it, so the context must outlive the pane.
  void OnCreate(const uintptr_t* createParam) override {
    m_context = reinterpret_cast<CrContext*>(*createParam);
    ASSERTMSG(m_context, "m_context");
    BuildCards();
    FrameRegisterMessage(m_frameId, kAccountContentNotice);
  }
  void OnChildNotify(const FrameNotifyRecord* rec) override {
    UiCardNotice notice;
    if (!CardNotice(rec, &notice) || notice.index >= kChapters) return;
    // Card indexes start at 0 and chapters at 1, so card 2 stands for chapter 3. The context is
    // set before the parent is told to go on, so the next step finds the new chapter.
    m_context->SetChapter(notice.index + 1);
    if (notice.flag) FrameNotifyParent(m_frameId, kNotifyNext, 0, 0);
  }
  void OnShow(uintptr_t shown) override { RestartFade(m_frameId, shown); }

  static bool OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    (void)param, (void)reply;
    *result = 0;
    if (hdr->msgId != kAccountContentNotice) return false;
    // The parameter points to a value. With a null pointer or a zero value the cards stay as they
    // are, yet the message still counts as handled.
    if (hdr->param && *hdr->param) UiCtlInstanceGet<CrChapterPane>(hdr)->BuildCards();
    return true;
  }

 private:
  static constexpr uint32_t kChapters = 3;
  // Builds the carousel anew and starts on the last chapter: card index 2 is selected and the
  // context gets chapter 3. A rebuild after an account content notice therefore also replaces the
  // chapter chosen before it.
  void BuildCards() {
    const FrameId carousel = NewCarousel(m_frameId, &kChapterCarousel);
    if (!carousel) return;
    static constexpr float kRect[4] = {0, 0, 1, 1};
    for (uint32_t chapter = 1; chapter <= kChapters; ++chapter) {
      HGrMaterial material = CardMaterial(CrChapterCardArt(chapter), 256);
      AddCard(carousel, chapter - 1, material, kRect, ConstChapterGetCardNameId(chapter));
      HandleCloseSafe(material);
    }
    FrameSendMessage(carousel, UI_CARD_MSG_SELECT, reinterpret_cast<void*>(uintptr_t(kChapters - 1)), nullptr);
    m_context->SetChapter(kChapters);
  }

  CrContext* m_context = nullptr;
};

// ---------------------------------------------------------------------------
// Profession pane

class CrProfessionPane : public UiCtlInstance {
 public:
  void OnCreate(const uintptr_t* createParam) override {
    m_context = reinterpret_cast<CrContext*>(*createParam);
    ASSERTMSG(m_context, "m_context");
    m_professions.reserve(64);
    BuildCards();
    const FrameId description =
        FrameCreate(m_frameId, 0x24100, CR_PROFESSION_CHILD_DESCRIPTION, CtlTextProc, 0, u"Description");
    FrameAddClass(description, UiCtlTipProc, 0);
    const FrameId name = FrameCreate(m_frameId, 0x24000, CR_PROFESSION_CHILD_NAME, CtlTextProc, 0, u"Name");
    FrameAddClass(name, UiCtlTipProc, 0);
    FrameSetTextStyle(name, 8);
    // Both updates look the text frames up by child code and skip missing ones, so they have to
    // follow the creation of the description and the name.
    UpdateTexts();
    UpdateLanguage();
    FrameRegisterMessage(m_frameId, CR_MSG_SEX_CHANGED);
    FrameRegisterMessage(m_frameId, CR_MSG_CHAPTER_CHANGED);
    FrameRegisterMessage(m_frameId, CR_MSG_PROFESSION_CHANGED);
  }
  void OnLanguageChange(const FrameMsgLanguage* msg) override {
    (void)msg;
    UpdateLanguage();
  }
  void OnChildNotify(const FrameNotifyRecord* rec) override {
    UiCardNotice notice;
    if (!CardNotice(rec, &notice) || notice.index >= m_professions.size()) return;
    // The card index is a position in m_professions, not a profession number. With professions 1,
    // 2 and 4 listed, card 2 sets profession 4.
    m_context->SetProfession(m_professions[notice.index]);
    if (notice.flag) FrameNotifyParent(m_frameId, kNotifyNext, 0, 0);
  }
  void OnShow(uintptr_t shown) override { RestartFade(m_frameId, shown); }
  void OnResized(const FrameMsgRemeasured* msg) override {
    const FrameId description = FrameGetChild(m_frameId, CR_PROFESSION_CHILD_DESCRIPTION);
    if (!description) return;
    // The description wraps at half the client width and is then centred by its measured width. In
    // a client 800 wide it may take 400; if it measures 380, its left edge is at (800 - 380) / 2 =
    // 210.
    const Vec2 size = FrameCalcSize(description, {msg->clientWidth / 2, FRAME_SIZE_UNLIMITED});
    FrameSetOriginTopLeft(description, {(msg->clientWidth - size.x) / 2, kDescriptionTop});
    FrameSetSize(description, size);
  }

  static bool OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    (void)param, (void)reply;
    *result = 0;
    switch (hdr->msgId) {
      case CR_PROFESSION_MSG_LISTED: {
        auto* self = UiCtlInstanceGet<CrProfessionPane>(hdr);
        // Narrowing to 32 bits lets a pointer-sized -1 match the count request below on 64-bit
        // builds too.
        const auto index = uint32_t(reinterpret_cast<uintptr_t>(param));
        if (index == uint32_t(-1)) *result = self->m_professions.size();
        else if (index < self->m_professions.size()) *result = self->m_professions[index];
        return true;
      }
      case CR_MSG_SEX_CHANGED:
      case CR_MSG_CHAPTER_CHANGED:
      case CR_MSG_PROFESSION_CHANGED: {
        if (!hdr->param || !*hdr->param) return true;
        auto* self = UiCtlInstanceGet<CrProfessionPane>(hdr);
        // A sex change renews cards and texts, a chapter change the cards, a profession change the
        // texts. Leaving the carousel alone on a profession change matters because OnChildNotify
        // sets the profession while handling that carousel's own notice.
        if (hdr->msgId != CR_MSG_PROFESSION_CHANGED) self->BuildCards();
        if (hdr->msgId != CR_MSG_CHAPTER_CHANGED) self->UpdateTexts();
        return true;
      }
      default:
        return false;
    }
  }

 private:
  // Entry i is the profession of card i. BuildCards clears and refills the list together with the
  // carousel, and the two must stay in step.
  std::vector<uint32_t> m_professions;
  static constexpr float kDescriptionTop = 68;
  void BuildCards() {
    const FrameId carousel =
        NewCarousel(m_frameId, m_context->GetChapter() == 1 ? &kProfessionCarousel8 : &kProfessionCarousel10);
    // Cleared before the carousel is checked, so if creation fails the list is empty and no card
    // index resolves to a profession.
    m_professions.clear();
    if (!carousel) return;
    static constexpr float kRect[4] = {0, 0, 0.8984375f, 0.876953125f};
    for (uint32_t p = 1; p < CR_PROFESSIONS; ++p) {
      // Professions that are not allowed leave no gap: the next allowed one takes the next free
      // card index, which is the list's size at that moment.
      if (!m_context->IsProfessionAllowed(p)) continue;
      HGrMaterial material = CardMaterial(CrProfessionCardArt(p), 384);
      AddCard(carousel, uint32_t(m_professions.size()), material, kRect, ConstCharGetProfessionCardNameId(p));
      HandleCloseSafe(material);
      m_professions.push_back(p);
    }
    // The selection starts on profession 1, wherever its card stands. If it is not allowed, no
    // selection message is sent. This loop tells the carousel and does not write the context
    // itself.
    for (uint32_t i = 0; i < m_professions.size(); ++i)
      if (m_professions[i] == 1)
        FrameSendMessage(carousel, UI_CARD_MSG_SELECT, reinterpret_cast<void*>(uintptr_t(i)), nullptr);
  }
  void UpdateTexts() {
    const uint32_t p = m_context->GetProfession();
    // A profession outside the table, such as none chosen yet, leaves the present texts standing
    // and keeps kDescriptions[p] in range.
    if (p < 1 || p >= CR_PROFESSIONS) return;
    const uint32_t nameText = ConstCharGetProfessionNameId(p);
    if (const FrameId name = FrameGetChild(m_frameId, CR_PROFESSION_CHILD_NAME))
      CtlTextSetCodedText(name, TextEncode(nameText));
    if (const FrameId description = FrameGetChild(m_frameId, CR_PROFESSION_CHILD_DESCRIPTION)) {
      wchar coded[64] = {};
      // The description text takes the profession's name as a parameter. The coded name is held in
      // a local buffer of 64 characters while the description is encoded around it.
      StrCopy(coded, TextEncode(nameText), 64);
      CtlTextSetCodedText(description, TextEncodeParams(kDescriptions[p], TEXT_PARAM_SEGMENT_1, coded, 0));
    }
    // The description's size depends on its text, so new text calls for a new layout.
    FrameUpdateLayout(m_frameId);
  }
  // The name frame is hidden rather than destroyed, so a later language change can show it again.
  void UpdateLanguage() {
    if (const FrameId name = FrameGetChild(m_frameId, CR_PROFESSION_CHILD_NAME))
      FrameShow(name, CrProfessionShowsName(TextGetLanguage()) ? 1 : 0);
  }

  CrContext* m_context = nullptr;
};

// ---------------------------------------------------------------------------
// Name pane

class CrNamePane : public UiCtlInstance {
 public:
  void OnCreate(const uintptr_t* createParam) override {
    m_context = reinterpret_cast<CrContext*>(*createParam);
    ASSERTMSG(m_context, "m_context");
    FrameAddClass(m_frameId, UiArtPanelProc, 0);
    FrameAddClass(m_frameId, CtlDefProc, 0);
    const FrameId label = FrameCreate(m_frameId, 0x300, CR_NAME_CHILD_LABEL, CtlTextProc,
                                      uintptr_t(TextEncode(kLabelText)), u"Label");
    FrameSetTextStyle(label, 7);
    const uint32_t colour = kLabelColor;
    CtlTextSetColor(label, &colour);
    const FrameId creator =
        FrameCreate(m_frameId, 0x300, CR_NAME_CHILD_CREATOR, UiNameCreatorProc, UI_NAME_CREATOR_CHARACTER, u"Name");
    // The name creator takes the focus at once, so the player can type without clicking it first.
    if (creator) FrameSetFocus(creator);
  }
  void OnChildNotify(const FrameNotifyRecord* rec) override {
    if (rec->childCode != CR_NAME_CHILD_CREATOR || rec->code != UI_NAME_CREATOR_NOTIFY_CHANGED) return;
    UiPlaySound(UI_SOUND_CLICK);
    // Starts at 0, so a query that is not answered counts as an invalid name.
    uint32_t valid = 0;
    FrameSendMessage(rec->childId, UI_NAME_CREATOR_MSG_IS_VALID, nullptr, &valid);
    m_context->SetNameValid(valid != 0);
  }
  // The label stands above the name creator: the width is the larger of the two, the height their
  // sum plus the gap. A label of 120 x 20 and a creator of 200 x 30 give 200 x 54. OnResized must
  // stack them the same way.
  void OnMeasure(const FrameMsgMeasure* msg) override {
    if (!msg->result) return;
    const Vec2 label = Size(CR_NAME_CHILD_LABEL, msg->width), name = Size(CR_NAME_CHILD_CREATOR, msg->width);
    *msg->result = {label.x > name.x ? label.x : name.x, label.y + kGap + name.y};
  }
  void OnResized(const FrameMsgRemeasured* msg) override {
    const Vec2 label = Size(CR_NAME_CHILD_LABEL, msg->clientWidth);
    const Vec2 name = Size(CR_NAME_CHILD_CREATOR, msg->clientWidth);
    if (const FrameId l = FrameGetChild(m_frameId, CR_NAME_CHILD_LABEL)) {
      FrameSetOriginTopLeft(l, {0, 0});
      FrameSetSize(l, label);
    }
    if (const FrameId n = FrameGetChild(m_frameId, CR_NAME_CHILD_CREATOR)) {
      FrameSetOriginTopLeft(n, {0, label.y + kGap});
      FrameSetSize(n, name);
    }
  }

  static bool OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    *result = 0;
    // Without a name creator the reply becomes an empty string, but only if there is a buffer and
    // its capacity is not zero, as the terminator needs room for one character.
    if (hdr->msgId != CR_NAME_MSG_GET_NAME) return false;
    // The name creator copies the name (capacity in characters, buffer).
    if (const FrameId creator = FrameGetChild(hdr->frameId, CR_NAME_CHILD_CREATOR))
      *result = FrameSendMessage(creator, UI_NAME_CREATOR_MSG_GET_TEXT, param, reply);
    else if (reply && param)
      static_cast<wchar*>(reply)[0] = 0;
    return true;
  }

 private:
  static constexpr uint32_t kLabelText = 359, kLabelColor = 0xFFFFEAB8;
  static constexpr float kGap = 4;
  // Measures a child at the given width with unlimited height. A missing child counts as 0 x 0,
  // though the gap between the two is still added by the callers.
  Vec2 Size(int32_t code, float width) const {
    const FrameId child = FrameGetChild(m_frameId, code);
    return child ? FrameCalcSize(child, {width, FRAME_SIZE_UNLIMITED}) : Vec2{0, 0};
  }

  CrContext* m_context = nullptr;
};

}  // namespace

// Chapters outside the table give 0, the same value as art not yet named, and CardMaterial turns
// it into the grey card.
uint32_t CrChapterCardArt(uint32_t chapter) { return chapter < 4 ? kChapterArt[chapter] : 0; }
uint32_t CrProfessionCardArt(uint32_t profession) {
  return profession < CR_PROFESSIONS ? kProfessionArt[profession] : 0;
}
// Gives the bare text id; the profession's name still has to be supplied as its parameter, as
// UpdateTexts does.
uint32_t CrProfessionDescriptionText(uint32_t profession) {
  return profession < CR_PROFESSIONS ? kDescriptions[profession] : 0;
}
bool CrProfessionShowsName(uint32_t language) {
  return language == 1 || language == 6 || language == 7 || language == 8;
}

// This and the two procs below bind a frame to its pane class. Frames made with them need the
// address of a CrContext as create parameter, since each OnCreate asserts on it.
uintptr_t CrChapterFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<CrChapterPane>(hdr, param, reply);
}
uintptr_t CrProfessionFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<CrProfessionPane>(hdr, param, reply);
}
uintptr_t CrNameFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<CrNamePane>(hdr, param, reply);
}
