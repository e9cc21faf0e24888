// The appearance value picker and its cells.
#include "krz/ui/game/charcreate/crappearancepick.h"

#include <cstdio>
#include <map>

#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/math.h"
#include "base/rtl/random.h"
#include "base/rtl/str.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frform.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "krz/ui/controls/uictlinstance.h"
#include "krz/ui/game/charcreate/crappearance.h"
#include "krz/ui/game/charcreate/crcontext.h"
#include "krz/ui/game/gmdoll.h"
#include "krz/ui/uiapi.h"
#include "krz/ui/uicharcreateprep.h"

namespace {

constexpr uint32_t kCellStyle = 0x18200;
constexpr uint32_t kLabelStyle = 0x24000, kLabelColor = 0xFFFFEAB8, kLabelFont = 16;
constexpr int32_t kLabelTextStyle = 8;
constexpr int32_t kLayerBackground = 0, kLayerCell = 1, kLayerCellLifted = 2, kLayerSelection = 4;
constexpr uint32_t kTimerFill = 1, kTimerFade = 2;
constexpr float kStartDelayMax = 2;
constexpr int32_t kPartMask = -16;
constexpr FrameMsgInsets kBackgroundInsets{13, 10, 11, 13};
constexpr float kSelectionShift[2] = {-8.1f, -7.1f};
constexpr float kSelectionSize = 85.1f;
constexpr float kCellFrameGrowth = 2.5f;
constexpr uint32_t kKeyFirst = 28, kKeyLast = 31, kKeyFlags = 4;
constexpr const wchar* kForm = u"CharCreate-AppearancePick";
// The art's texture operation: blended, so that the frames' opacity shows.
constexpr uint32_t kArtTexOp = 7;

uint32_t LabelText(uint32_t property) {
  switch (property) {
    case CR_PROP_FACE: return 419;
    case CR_PROP_HAIR_COLOR: return 416;
    case CR_PROP_HAIR_STYLE: return 415;
    default: return 417;
  }
}

void ArtPath(uint32_t file, wchar path[FILE_ID_MAX_PATH]) { FileIdToPath(file, path); }

// ---------------------------------------------------------------------------
// The label art and the plain art frames

uintptr_t BackgroundProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->frameId && hdr->msgId == FRAME_MSG_PAINT) {
    const auto* msg = static_cast<const FrameMsgPaint*>(param);
    if (msg->invalid & 1) {
      wchar path[FILE_ID_MAX_PATH];
      ArtPath(CR_APPEARANCE_ART_BACKGROUND, path);
      FrameContentAddArtBorderThirds(hdr->frameId, {0, 0, msg->clientWidth, msg->clientHeight}, path, {128, 128},
                                     kArtTexOp, 0, 0, nullptr);
    }
  } else if (hdr->msgId == FRAME_MSG_INSETS && reply) {
    *static_cast<FrameMsgInsets*>(reply) = kBackgroundInsets;
    return 0;
  }
  return FrameDefProc(hdr, param, reply);
}

uintptr_t SelectionProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->frameId && hdr->msgId == FRAME_MSG_PAINT) {
    const auto* msg = static_cast<const FrameMsgPaint*>(param);
    if (msg->invalid & 1) {
      wchar path[FILE_ID_MAX_PATH];
      ArtPath(CR_APPEARANCE_ART_SELECTION, path);
      FrameContentAddArt(hdr->frameId, {0, 0, msg->clientWidth, msg->clientHeight}, path, {128, 128}, {0, 0},
                         {128, 128}, kArtTexOp, 0, 0, nullptr);
    }
  }
  return FrameDefProc(hdr, param, reply);
}

// ---------------------------------------------------------------------------
// The cell

struct Cell {
  CrContext* context = nullptr;
  FrameId frame = 0;
  uint32_t property = 0;
  uint32_t index = 0;
  bool hovered = false;
  bool current = false;
  float fadeFrom = 0, fadeTo = 0, fadeDuration = CR_APPEARANCE_FADE_SECONDS,
        fadeElapsed = CR_APPEARANCE_FADE_SECONDS;
  MathSpring1 offset{CR_APPEARANCE_SPRING_TIME, 0, 0, 0};
  MathSpring1 size{CR_APPEARANCE_SPRING_TIME, CR_APPEARANCE_CELL_SIZE, CR_APPEARANCE_CELL_SIZE, 0};
};
struct CellParam {
  CrContext* context;
  uint32_t property;
  uint32_t index;
};
std::map<FrameId, Cell*> s_cells;

Cell* CellOf(const FrameMsgHeader* hdr) {
  return hdr->param ? reinterpret_cast<Cell*>(*hdr->param) : nullptr;
}

void CellTargets(Cell* c) {
  const bool lifted = c->hovered || c->current;
  c->offset.target = lifted ? CR_APPEARANCE_CELL_OFFSET : 0;
  c->size.target = lifted ? CR_APPEARANCE_CELL_GROWN : CR_APPEARANCE_CELL_SIZE;
  FrameSetLayer(c->frame, lifted ? kLayerCellLifted : kLayerCell);
}

void CellPlace(Cell* c) {
  const FrameId picker = FrameGetParent(c->frame);
  if (!picker) return;
  Vec2 pos, size, parent;
  FrameGetGeometry(picker, &pos, &size, &parent, nullptr);
  const Vec2 at = CrAppearanceCellPosition(c->index, size.y);
  const float s = c->size.value;
  FrameSetRect(c->frame, {at.x - c->offset.value, at.y - c->offset.value}, {s, s});
}

void CellFadeStep(Cell* c, float dt) {
  c->fadeElapsed += dt;
  if (c->fadeElapsed > c->fadeDuration) c->fadeElapsed = c->fadeDuration;
  const float t = c->fadeDuration > 0 ? c->fadeElapsed / c->fadeDuration : 1;
  FrameSetOpacity(c->frame, c->fadeFrom + t * (c->fadeTo - c->fadeFrom));
  if (c->fadeElapsed < c->fadeDuration) FrameSetTimer(c->frame, kTimerFade, CR_APPEARANCE_FADE_TICK);
}

}  // namespace

uintptr_t CrAppearanceCellProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  // The class information comes before the frame exists.
  if (hdr->msgId == FRAME_MSG_CLASS_INFO) {
    *static_cast<FrameClassInfo*>(param)->baseProc = GmDollFrameProc;
    return FrameDefProc(hdr, param, reply);
  }
  if (!hdr->frameId) return FrameDefProc(hdr, param, reply);
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
      const auto* p = reinterpret_cast<const CellParam*>(*static_cast<uintptr_t*>(param));
      ASSERTMSG(p && p->context, "m_context");
      auto* c = new Cell;
      c->context = p->context;
      c->property = p->property;
      c->index = p->index;
      c->frame = hdr->frameId;
      *hdr->param = reinterpret_cast<uintptr_t>(c);
      s_cells[hdr->frameId] = c;
      FrameRegisterMessage(hdr->frameId, FRAME_MSG_TICK);
      return FrameDefProc(hdr, param, reply);
    }
    case FRAME_MSG_DESTROY: {
      Cell* c = CellOf(hdr);
      if (c) {
        FrameUnregisterMessage(hdr->frameId, FRAME_MSG_TICK);
        s_cells.erase(hdr->frameId);
        delete c;
        *hdr->param = 0;
      }
      return FrameDefProc(hdr, param, reply);
    }
    default:
      break;
  }
  Cell* c = CellOf(hdr);
  if (!c) return FrameDefProc(hdr, param, reply);
  switch (hdr->msgId) {
    case FRAME_MSG_MOUSE_DOWN:
      c->context->SetProperty(c->property, int32_t(c->index));
      UiPlaySound(UI_SOUND_CLICK);
      break;
    case FRAME_MSG_MOUSE_OVER:
      c->hovered = reinterpret_cast<uintptr_t>(param) != 0;
      CellTargets(c);
      break;
    case FRAME_MSG_TICK: {
      const auto* tick = static_cast<const FrameMsgTick*>(param);
      const float dt = tick && tick->smoothed > 0 ? tick->smoothed : 0;
      MathSpringDamp1(&c->offset, dt);
      MathSpringDamp1(&c->size, dt);
      CellPlace(c);
      break;
    }
    case FRAME_MSG_TIMER: {
      const auto* timer = static_cast<const FrameMsgTimer*>(param);
      if (timer && timer->code == kTimerFade) {
        CellFadeStep(c, timer->elapsed);
        return 0;
      }
      break;
    }
    case FRAME_MSG_PAINT: {
      const auto* msg = static_cast<const FrameMsgPaint*>(param);
      if (msg->invalid & 1) {
        wchar path[FILE_ID_MAX_PATH];
        ArtPath(CR_APPEARANCE_ART_CELL, path);
        const float g = kCellFrameGrowth;
        FrameContentAddArtBorderThirds(hdr->frameId, {-g, -g, msg->clientWidth + g, msg->clientHeight + g}, path,
                                       {64, 64}, kArtTexOp, 0, 0, nullptr);
      }
      break;
    }
    case CR_APPEARANCE_CELL_MSG_CURRENT:
      c->current = reinterpret_cast<uintptr_t>(param) != 0;
      CellTargets(c);
      return 0;
    case CR_APPEARANCE_CELL_MSG_FADE: {
      const auto* fade = static_cast<const CrAppearanceFade*>(param);
      if (!fade) return 0;
      c->fadeFrom = fade->from;
      c->fadeTo = fade->to;
      c->fadeDuration = fade->duration;
      c->fadeElapsed = 0;
      FrameKillTimer(hdr->frameId, kTimerFade);
      CellFadeStep(c, 0);
      return 0;
    }
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

bool CrAppearanceCellGetState(FrameId cell, CrAppearanceCellState* state) {
  auto it = s_cells.find(cell);
  if (it == s_cells.end()) return false;
  const Cell* c = it->second;
  *state = {c->current, c->hovered, c->offset.value, c->size.value, c->fadeTo};
  return true;
}

uintptr_t CrLabelArtProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->frameId && hdr->msgId == FRAME_MSG_PAINT) {
    const auto* msg = static_cast<const FrameMsgPaint*>(param);
    if (msg->invalid & 1) {
      wchar path[FILE_ID_MAX_PATH];
      ArtPath(CR_APPEARANCE_ART_LABEL, path);
      // The frame's own units are y up: its top edge is the client height.
      FrameContentAddArt(hdr->frameId, {-5, 8, msg->clientWidth, msg->clientHeight + 8}, path, {256, 64}, {0, 0},
                         {256, 64}, kArtTexOp, 0, 0, nullptr);
    }
  } else if (hdr->msgId == FRAME_MSG_INSETS && reply) {
    *static_cast<FrameMsgInsets*>(reply) = {0, 0, 0, 0};
    return 0;
  }
  return FrameDefProc(hdr, param, reply);
}

namespace {

// ---------------------------------------------------------------------------
// The picker

class CrAppearancePick;
std::map<FrameId, CrAppearancePick*> s_pickers;

class CrAppearancePick : public UiCtlInstance {
 public:
  void OnCreate(const uintptr_t* createParam) override;
  void OnDestroy() override;
  void OnMeasure(const FrameMsgMeasure* msg) override {
    if (msg->result) *msg->result = CrAppearancePickMeasure(Count());
  }
  void OnResized(const FrameMsgRemeasured* msg) override { Layout(msg->clientWidth, msg->clientHeight); }
  void OnKeyCommand(const FrameMsgKey* msg) override;
  void OnTimer(const FrameMsgTimer* msg) override;

  static bool OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    (void)reply;
    *result = 0;
    const auto value = reinterpret_cast<uintptr_t>(param);
    switch (hdr->msgId) {
      case CR_APPEARANCE_PICK_MSG_ACTIVATE:
        if (hdr->param && *hdr->param) UiCtlInstanceGet<CrAppearancePick>(hdr)->Activate(value != 0);
        return true;
      case CR_MSG_PROPERTY_CHANGED:
      case CR_MSG_SEX_CHANGED:
      case CR_MSG_CHAPTER_CHANGED:
      case CR_MSG_PROFESSION_CHANGED:
      case CR_MSG_STATE_CHANGED:
        if (hdr->param && *hdr->param) UiCtlInstanceGet<CrAppearancePick>(hdr)->OnContext(hdr->msgId, value);
        return true;
      default:
        return false;
    }
  }

  bool m_active = false;
  uint32_t m_filled = 0;

 private:
  uint32_t Count() const {
    const uint32_t n = m_context->ChoiceCount(m_property);
    return n < CR_APPEARANCE_PICK_CELLS ? n : CR_APPEARANCE_PICK_CELLS;
  }
  FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
  FrameId CellFrame(uint32_t i) const { return Child(CR_APPEARANCE_PICK_CHILD_CELL + int32_t(i)); }
  uint32_t CellWord(uint32_t i) const {
    uint32_t word = CrContext::WithField(m_context->GetWord(), m_property, m_context->IndexToValue(m_property, int32_t(i)));
    return CrContext::WithField(word, CR_PROP_BODY_SCALE, ~0u);
  }
  int32_t Current() const { return m_context->ValueToIndex(m_property, m_context->GetProperty(m_property)); }
  void Activate(bool active);
  void OnContext(uint32_t msg, uintptr_t value);
  void Refill() {
    FrameKillTimer(m_frameId, kTimerFill);
    m_filled = 0;
    FrameSetTimer(m_frameId, kTimerFill, CR_APPEARANCE_FILL_TICK);
  }
  void Refresh() {
    m_needsRefresh = false;
    for (uint32_t i = 0; i < m_filled && i < Count(); ++i)
      if (const FrameId cell = CellFrame(i))
        FrameSendMessage(cell, DOLL_MSG_SET_APPEARANCE, reinterpret_cast<void*>(uintptr_t(CellWord(i))), nullptr);
    MarkCurrent();
  }
  void MarkCurrent() {
    const int32_t current = Current();
    for (uint32_t i = 0; i < CR_APPEARANCE_PICK_CELLS; ++i)
      if (const FrameId cell = CellFrame(i))
        FrameSendMessage(cell, CR_APPEARANCE_CELL_MSG_CURRENT, reinterpret_cast<void*>(uintptr_t(int32_t(i) == current)),
                         nullptr);
    PlaceSelection();
  }
  void PlaceSelection() {
    const FrameId selection = Child(CR_APPEARANCE_PICK_CHILD_SELECTION);
    const int32_t current = Current();
    if (!selection || current < 0) return;
    const Vec2 at = CrAppearanceCellPosition(uint32_t(current), m_height);
    FrameSetRect(selection, {at.x + kSelectionShift[0], at.y + kSelectionShift[1]}, {kSelectionSize, kSelectionSize});
  }
  void Layout(float width, float height);
  static void Fade(FrameId frame, float from, float to) {
    if (frame) FrameFadeOpacity(frame, from, to, CR_APPEARANCE_FADE_SECONDS, 0);
  }

  CrContext* m_context = nullptr;
  uint32_t m_property = 0;
  bool m_needsRefill = false;
  bool m_needsRefresh = false;
  uint32_t m_state = CR_STATES;
  float m_width = 0, m_height = 0;
};

const uint32_t kPickNotices[] = {CR_MSG_PROPERTY_CHANGED, CR_MSG_SEX_CHANGED, CR_MSG_CHAPTER_CHANGED,
                                 CR_MSG_PROFESSION_CHANGED, CR_MSG_STATE_CHANGED};

void CrAppearancePick::OnCreate(const uintptr_t* createParam) {
  const auto* p = reinterpret_cast<const CrAppearancePickParam*>(*createParam);
  ASSERTMSG(p && p->context, "m_context");
  m_context = p->context;
  m_property = p->property;
  m_state = m_context->GetState();
  s_pickers[m_frameId] = this;
  const FrameId background = FrameCreate(m_frameId, 0, CR_APPEARANCE_PICK_CHILD_BACKGROUND, BackgroundProc, 0,
                                         u"Background");
  if (background) {
    FrameSetLayer(background, kLayerBackground);
    FrameSetOpacity(background, CR_APPEARANCE_BACKGROUND_DIM);
    FrameSetMouseFlags(background, 0, ~0u);
  }
  const FrameId label = FrameCreate(m_frameId, kLabelStyle, CR_APPEARANCE_PICK_CHILD_LABEL, CtlTextProc,
                                    uintptr_t(TextEncode(LabelText(m_property))), u"Label");
  if (label) {
    FrameAddClass(label, CrLabelArtProc, 0);
    FrameSetTextStyle(label, kLabelTextStyle);
    const uint32_t colour = kLabelColor;
    CtlTextSetColor(label, &colour);
    CtlTextSetEffectFlags(label, kLabelFont);
    FrameSetMouseFlags(label, 0, ~0u);
  }
  const FrameId selection = FrameCreate(m_frameId, 0, CR_APPEARANCE_PICK_CHILD_SELECTION, SelectionProc, 0,
                                        u"Selection");
  if (selection) {
    FrameSetLayer(selection, kLayerSelection);
    FrameSetOpacity(selection, 0);
    FrameSetMouseFlags(selection, 0, ~0u);
  }
  for (uint32_t i = 0; i < CR_APPEARANCE_PICK_CELLS; ++i) {
    wchar name[16];
    StrPrintf(name, 16, u"Face%d", int(i + 1));
    const CellParam cellParam{m_context, m_property, i};
    const FrameId cell = FrameCreate(m_frameId, kCellStyle, CR_APPEARANCE_PICK_CHILD_CELL + int32_t(i),
                                     CrAppearanceCellProc, uintptr_t(&cellParam), name);
    if (!cell) continue;
    FrameSetLayer(cell, kLayerCell);
    FrameShow(cell, 0);
    const GmDollFrameView view{p->viewKind, 1};
    FrameSendMessage(cell, DOLL_MSG_FRAME_VIEW, const_cast<GmDollFrameView*>(&view), nullptr);
    FrameSendMessage(cell, DOLL_MSG_SET_PART_MASK, reinterpret_cast<void*>(uintptr_t(intptr_t(kPartMask))), nullptr);
    const GmDollInteraction interaction{0, 0, p->viewKind};
    FrameSendMessage(cell, DOLL_MSG_SET_INTERACTION, const_cast<GmDollInteraction*>(&interaction), nullptr);
  }
  for (uint32_t notice : kPickNotices) FrameRegisterMessage(m_frameId, notice);
  for (uint32_t key = kKeyFirst; key <= kKeyLast; ++key) FrameRegisterKey(m_frameId, key, kKeyFlags);
  FrameSetForm(m_frameId, kForm);
  Refill();
}

void CrAppearancePick::OnDestroy() {
  for (uint32_t notice : kPickNotices) FrameUnregisterMessage(m_frameId, notice);
  s_pickers.erase(m_frameId);
}

void CrAppearancePick::Layout(float width, float height) {
  m_width = width;
  m_height = height;
  if (const FrameId background = Child(CR_APPEARANCE_PICK_CHILD_BACKGROUND))
    FrameSetRect(background, {0, 0}, {width, height});
  if (const FrameId label = Child(CR_APPEARANCE_PICK_CHILD_LABEL)) {
    const Vec2 size = FrameCalcSize(label, {FRAME_SIZE_UNLIMITED, FRAME_SIZE_UNLIMITED});
    FrameSetRect(label, {CrAppearanceCellPosition(0, height).x, height - size.y}, size);
  }
  for (uint32_t i = 0; i < CR_APPEARANCE_PICK_CELLS; ++i) {
    auto it = s_cells.find(CellFrame(i));
    if (it != s_cells.end()) CellPlace(it->second);
  }
  PlaceSelection();
}

void CrAppearancePick::Activate(bool active) {
  m_active = active;
  const uint32_t count = Count();
  for (uint32_t i = 0; i < CR_APPEARANCE_PICK_CELLS; ++i) {
    const FrameId cell = CellFrame(i);
    if (!cell) continue;
    if (i >= count) {
      FrameShow(cell, 0);
      continue;
    }
    CrAppearanceFade fade{active ? 0.0f : 1.0f, active ? 1.0f : 0.0f, CR_APPEARANCE_FADE_SECONDS};
    FrameSendMessage(cell, CR_APPEARANCE_CELL_MSG_FADE, &fade, nullptr);
    if (active && i < m_filled) {
      FrameShow(cell, 1);
      const float delay = RandomFloatRange(0, kStartDelayMax);
      FrameSendMessage(cell, DOLL_MSG_FREEZE, const_cast<float*>(&delay), nullptr);
    }
  }
  const FrameId background = Child(CR_APPEARANCE_PICK_CHILD_BACKGROUND);
  const FrameId selection = Child(CR_APPEARANCE_PICK_CHILD_SELECTION);
  if (!active) {
    Fade(background, 1, CR_APPEARANCE_BACKGROUND_DIM);
    Fade(selection, 1, 0);
    return;
  }
  if (m_needsRefresh) Refresh();
  if (m_needsRefill) {
    m_needsRefill = false;
    Refill();
  }
  Fade(background, CR_APPEARANCE_BACKGROUND_DIM, 1);
  Fade(selection, 0, 1);
  FrameSetFocus(m_frameId);
}

void CrAppearancePick::OnContext(uint32_t msg, uintptr_t value) {
  switch (msg) {
    case CR_MSG_PROPERTY_CHANGED:
      if (value == m_property) {
        MarkCurrent();
      } else if (value != CR_PROP_BODY_SCALE && value != CR_PROP_PROFESSION) {
        m_needsRefill = true;
        if (m_active) {
          m_needsRefill = false;
          Refill();
        }
      }
      break;
    case CR_MSG_SEX_CHANGED:
    case CR_MSG_PROFESSION_CHANGED:
    case CR_MSG_CHAPTER_CHANGED:
      m_needsRefresh = true;
      FrameUpdateSize(m_frameId);
      if (m_active) Refresh();
      break;
    case CR_MSG_STATE_CHANGED:
      m_state = m_context->GetState();
      if (m_state == 3) {
        Activate(m_active);
        MarkCurrent();
        Layout(m_width, m_height);
      }
      break;
    default: break;
  }
}

void CrAppearancePick::OnKeyCommand(const FrameMsgKey* msg) {
  if (!msg || msg->key < kKeyFirst || msg->key > kKeyLast) return;
  const uint32_t count = Count();
  if (!m_active || !count) return;
  const int32_t current = Current();
  const uint32_t from = current < 0 ? 0 : uint32_t(current);
  m_context->SetProperty(m_property, int32_t(CrAppearanceKeyIndex(count, from, msg->key)));
}

void CrAppearancePick::OnTimer(const FrameMsgTimer* msg) {
  if (!msg || msg->code != kTimerFill) return;
  const uint32_t count = Count();
  if (m_filled >= count) return;
  if (const FrameId cell = CellFrame(m_filled)) {
    FrameSendMessage(cell, DOLL_MSG_SET_APPEARANCE, reinterpret_cast<void*>(uintptr_t(CellWord(m_filled))), nullptr);
    if (m_active) FrameShow(cell, 1);
  }
  ++m_filled;
  if (m_filled < count) FrameSetTimer(m_frameId, kTimerFill, CR_APPEARANCE_FILL_TICK);
  else MarkCurrent();
}

}  // namespace

uintptr_t CrAppearancePickFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<CrAppearancePick>(hdr, param, reply);
}

bool CrAppearancePickGetState(FrameId picker, bool* active, uint32_t* filled) {
  auto it = s_pickers.find(picker);
  if (it == s_pickers.end()) return false;
  *active = it->second->m_active;
  *filled = it->second->m_filled;
  return true;
}
