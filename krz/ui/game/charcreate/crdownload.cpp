// The creation doll's download indicator.
#include "krz/ui/game/charcreate/crdownload.h"

#include <vector>

#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "krz/ui/controls/uictlinstance.h"

namespace {

// Keeps a row of icons for equipment slots whose pieces are waiting, sliding them along as others
// come and go. The waiting and ready messages add and remove entries in m_entries, and each change
// calls Layout, which restarts the slides from where the icons stand now. OnRender then advances
// the entries and Place moves their child frames. Frames are found by child code, slot + 1 for an
// icon, so the entries hold no frame ids. The image list s_icons is shared by the icons and lives
// from class registration to unregistration.
constexpr uint32_t kTextStyle = 0x22000;
constexpr uint32_t kRenderMsg = 67;
// The icon list: eight 18-unit icons of one art, image-list kind 17, flags 7.
constexpr uint32_t kListKind = 17, kListFlags = 7, kListImages = 8;
constexpr uint32_t kIconArt = 18;
// The first icon stands 4 after the text, icon n (from 1) 28 n after it.
constexpr float kFirstGap = 4, kStep = 28;
// Indexed by equipment slot. Slots 7 and 8 share image 2 with slot 2, so several entries can show
// the same picture while staying separate by slot.
constexpr unsigned kSlotIcons[9] = {CR_DOWNLOAD_NO_ICON, CR_DOWNLOAD_NO_ICON, 2, 3, 4, 5, 6, 2, 2};

HFrameImageList s_icons = nullptr;

// One icon child: image n of the shared list over its rect.
class CrDownloadIcon : public UiCtlInstance {
 public:
  void OnCreate(const uintptr_t* createParam) override { m_icon = unsigned(*createParam); }
  void OnPaint(const FrameMsgPaint* msg) override {
    // The bound also covers the default CR_DOWNLOAD_NO_ICON, which equals kListImages and would
    // index one past the last image.
    if (!(msg->invalid & 1) || !s_icons || m_icon >= kListImages) return;
    FrameContentAddImage(m_frameId, msg->clientRect, s_icons, m_icon, 0, nullptr);
  }

 private:
  unsigned m_icon = CR_DOWNLOAD_NO_ICON;
};

uintptr_t IconProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<CrDownloadIcon>(hdr, param, reply);
}

class CrDownloadPane : public UiCtlInstance {
 public:
  struct Entry {
    uint32_t slot;
    float from, to, progress;
  };

  void OnCreate(const uintptr_t* createParam) override {
    (void)createParam;
    const FrameId text = FrameCreate(m_frameId, kTextStyle, CR_DOWNLOAD_CHILD_TEXT, CtlTextProc,
                                     uintptr_t(TextEncode(CR_DOWNLOAD_TEXT)), u"Text");
    if (text) {
      // The text starts invisible; Waiting fades it in when the first entry arrives.
      FrameSetOpacity(text, 0);
      FrameSetMouseFlags(text, 0, ~0u);
    }
    FrameSetMouseFlags(m_frameId, 0, ~0u);
    FrameRegisterMessage(m_frameId, kRenderMsg);
  }
  void OnDestroy() override { FrameUnregisterMessage(m_frameId, kRenderMsg); }
  void OnRender(const FrameMsgLayoutDone* msg) override {
    // A null message or a negative time counts as 0, so a slide never runs backwards.
    const float elapsed = msg && msg->elapsed > 0 ? msg->elapsed : 0;
    for (Entry& entry : m_entries) {
      entry.progress += elapsed;
      if (entry.progress > 1) entry.progress = 1;
      Place(entry);
    }
  }

  // An iconless slot or one already in the list is ignored, so each slot has at most one entry.
  void Waiting(uint32_t slot) {
    const unsigned icon = CrDownloadIconOfSlot(slot);
    if (icon == CR_DOWNLOAD_NO_ICON || Find(slot)) return;
    // Tested before the push, since an empty list is what marks the first piece.
    if (m_entries.empty()) Fade(FrameGetChild(m_frameId, CR_DOWNLOAD_CHILD_TEXT), 0, 1);
    m_entries.push_back({slot, 0, 0, 0});
    const int32_t code = int32_t(slot) + 1;
    // Ready only fades an icon out and leaves its frame, so a slot that waits again may still own
    // a child with this code.
    if (const FrameId old = FrameGetChild(m_frameId, code)) FrameDestroy(old);
    const FrameId child = FrameCreate(m_frameId, 0, code, IconProc, uintptr_t(icon), u"Icon");
    if (child) {
      FrameSetMouseFlags(child, 0, ~0u);
      Fade(child, 0, 1);
    }
    Layout();
    // The new icon starts where it belongs.
    Entry& added = m_entries.back();
    // Layout took the fresh entry from 0 with progress 0, which would slide it in from the left
    // edge. Equal ends and full progress pin it to its target while the older icons keep sliding.
    added.from = added.to;
    added.progress = 1;
    Place(added);
  }

  void Ready(uint32_t slot) {
    Entry* entry = Find(slot);
    if (!entry) return;
    Fade(FrameGetChild(m_frameId, int32_t(slot) + 1), 1, 0);
    // The erase leaves entry pointing at another element or past the end, so the fade above must
    // come first. The faded icon no longer has an entry and stays put while the rest close the
    // gap.
    m_entries.erase(m_entries.begin() + (entry - m_entries.data()));
    Layout();
    if (m_entries.empty()) Fade(FrameGetChild(m_frameId, CR_DOWNLOAD_CHILD_TEXT), 1, 0);
  }

  static bool OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    (void)reply;
    *result = 0;
    switch (hdr->msgId) {
      case FRAME_MSG_CLASS_REGISTER: {
        wchar path[FILE_ID_MAX_PATH];
        FileIdToPath(CR_DOWNLOAD_ART_ICONS, path);
        HandleCloseSafe(s_icons);
        s_icons = FrameImageListCreateFromArt(0, kListFlags, kListKind, {kIconArt, kIconArt},
                                              {kIconArt * kListImages, kIconArt}, path, kListImages);
        return true;
      }
      case FRAME_MSG_CLASS_UNREGISTER:
        HandleCloseSafe(s_icons);
        s_icons = nullptr;
        return true;
      case CR_DOWNLOAD_MSG_WAITING:
      case CR_DOWNLOAD_MSG_READY: {
        // With no instance behind the frame the message still counts as handled.
        if (!hdr->param || !*hdr->param) return true;
        auto* self = UiCtlInstanceGet<CrDownloadPane>(hdr);
        // The slot number travels in the pointer value itself; param is not dereferenced.
        const auto slot = uint32_t(reinterpret_cast<uintptr_t>(param));
        if (hdr->msgId == CR_DOWNLOAD_MSG_WAITING)
          self->Waiting(slot);
        else
          self->Ready(slot);
        return true;
      }
      default:
        return false;
    }
  }

 private:
  Entry* Find(uint32_t slot) {
    for (Entry& entry : m_entries)
      if (entry.slot == slot) return &entry;
    return nullptr;
  }
  static void Fade(FrameId frame, float from, float to) {
    if (frame) FrameFadeOpacity(frame, from, to, CR_DOWNLOAD_FADE_SECONDS, 0);
  }
  // Measured without limits, so the row follows the text's natural width; with no text frame it
  // starts from 0.
  float TextWidth() const {
    const FrameId text = FrameGetChild(m_frameId, CR_DOWNLOAD_CHILD_TEXT);
    return text ? FrameCalcSize(text, {FRAME_SIZE_UNLIMITED, FRAME_SIZE_UNLIMITED}).x : 0;
  }
  // Linear slide: from 78 to 54 at progress 0.25 gives 78 - 6 = 72.
  float CurrentX(const Entry& entry) const { return entry.from + entry.progress * (entry.to - entry.from); }
  void Layout() {
    const float width = TextWidth();
    for (unsigned i = 0; i < m_entries.size(); ++i) {
      Entry& entry = m_entries[i];
      // Must be read before to and progress change, or an icon caught in mid-slide would jump.
      entry.from = CurrentX(entry);
      entry.to = CrDownloadTargetX(width, i);
      entry.progress = 0;
    }
  }
  void Place(const Entry& entry) {
    const FrameId child = FrameGetChild(m_frameId, int32_t(entry.slot) + 1);
    if (!child) return;
    Vec2 pos, size, parent;
    FrameGetGeometry(m_frameId, &pos, &size, &parent, nullptr);
    // Centres the icon vertically: a pane 40 high gives y = 8, and one lower than the icon is held
    // at 0.
    const float y = (size.y - CR_DOWNLOAD_ICON_SIZE) / 2;
    FrameSetRect(child, {CurrentX(entry), y > 0 ? y : 0}, {CR_DOWNLOAD_ICON_SIZE, CR_DOWNLOAD_ICON_SIZE});
  }

  std::vector<Entry> m_entries;
};

}  // namespace

unsigned CrDownloadIconOfSlot(uint32_t equipSlot) {
  return equipSlot < 9 ? kSlotIcons[equipSlot] : CR_DOWNLOAD_NO_ICON;
}

// After a text 50 wide, positions 0, 1 and 2 stand at 54, 78 and 106. The first step is therefore
// 24, the icon size, and later ones are 28.
float CrDownloadTargetX(float textWidth, unsigned position) {
  return textWidth + (position ? kStep * float(position) : kFirstGap);
}

uintptr_t CrDownloadFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<CrDownloadPane>(hdr, param, reply);
}
