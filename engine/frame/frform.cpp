// Form files and control layouts. Form files are downloaded data: every fault
// in them is logged and skipped.
#include "engine/frame/frform.h"

#include <algorithm>

#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/services/profile.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frscale.h"

namespace {

// Holds every form and answers layout queries for the frames attached to them. Forms sit in one
// array sorted by name hash, and each owns a contiguous run of a second array that holds all
// control layouts. Loading a file or registering a form appends the run first and inserts the form
// last. Attaching then stores the form's hash and a layout index in the frames, and the size and
// position queries work from that link, the parent's size and the form's default size. Layouts are
// only ever appended, so the stored indices stay valid.
struct FrForm {
  uint32_t nameHash;
  uint16_t defWidth, defHeight;
  // Kept in 32 bits: a file whose controls pass 65535 must not wrap them.
  uint32_t firstControl, controlCount;
};

struct FrCtlLayout {
  // The name hash of a control from a file, or the child code when FRAME_FORM_REGISTERED is set.
  uint32_t key;
  uint32_t formHash;
  uint32_t flags;
  int16_t x, y;
  uint16_t width, height;
  uint16_t minWidth, minHeight;
};

// Sorted by nameHash without duplicates, which the binary search needs. An insert shifts later
// entries, so a pointer or index into it must not be kept across one.
TArray<FrForm> s_forms;
TArray<FrCtlLayout> s_ctlLayouts;

// The index where a form of this hash is or would go.
unsigned LowerBound(uint32_t hash) {
  unsigned lo = 0, hi = s_forms.Count();
  while (lo < hi) {
    unsigned mid = (lo + hi) / 2;
    if (s_forms[mid].nameHash < hash)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// The result points into s_forms and holds only until the next form is inserted.
const FrForm* FindForm(uint32_t hash) {
  unsigned i = LowerBound(hash);
  return i < s_forms.Count() && s_forms[i].nameHash == hash ? &s_forms[i] : nullptr;
}

// Turns anchor letters into bits in either case, so "LT" gives 0x2 | 0x8 = 0xA. Other letters are
// ignored, and a null or empty string gives 0, which centres the control on both axes.
uint32_t Anchors(const wchar* letters) {
  uint32_t flags = 0;
  for (const wchar* c = letters; c && *c; ++c) {
    switch (*c) {
      case u'B': case u'b': flags |= FRAME_FORM_BOTTOM; break;
      case u'L': case u'l': flags |= FRAME_FORM_LEFT; break;
      case u'R': case u'r': flags |= FRAME_FORM_RIGHT; break;
      case u'T': case u't': flags |= FRAME_FORM_TOP; break;
      case u'S': case u's': flags |= FRAME_FORM_SCREEN; break;
      default: break;
    }
  }
  return flags;
}

// Links the frame to the form, then links each child the form has a layout for. An unknown hash
// changes nothing. Only children that exist at the time of the call are found, so create them
// first; layouts without a child are passed over.
void Attach(IFrame* frame, uint32_t formHash) {
  const FrForm* form = FindForm(formHash);
  if (!form) return;
  frame->form.formHash = formHash;
  FrameId id = frame->msg.m_id;
  uint32_t first = form->firstControl, count = form->controlCount;
  for (uint32_t i = first; i < first + count; ++i) {
    const FrCtlLayout ctl = s_ctlLayouts[i];
    IFrame* child = nullptr;
    // Registered layouts name the child by its code, file layouts by the hash of its name; the bit
    // says how to read the key.
    if (ctl.flags & FRAME_FORM_REGISTERED) {
      FrameId childId = FrameGetChild(id, int32_t(ctl.key));
      child = childId ? FrameLookup(childId) : nullptr;
    } else {
      child = FrRelationFindNamed(frame, ctl.key);
    }
    if (!child) continue;
    child->form.layoutIndex = i;
    child->form.formHash = formHash;
    FrRectQueue(child, false);
  }
}

// Null for a frame no form places. The pointer goes into s_ctlLayouts, so it must not be held
// while layouts are added.
const FrCtlLayout* LayoutOf(const IFrame* frame) {
  if (frame->form.layoutIndex == 0xFFFFFFFF) return nullptr;
  ASSERTMSG(frame->form.layoutIndex < s_ctlLayouts.Count(), "m_ctlSpec < s_ctlSpecs.Count()");
  return &s_ctlLayouts[frame->form.layoutIndex];
}

uint16_t FormDefault(const FrCtlLayout& ctl, bool height) {
  const FrForm* form = FindForm(ctl.formHash);
  if (!form) return 0;
  return height ? form->defHeight : form->defWidth;
}

// The parent's size, or the screen's for S controls, rounded to integers.
void ParentSize(const IFrame* frame, const FrCtlLayout& ctl, int32_t pw, int32_t ph, int32_t* w,
                int32_t* h) {
  (void)frame;
  if (ctl.flags & FRAME_FORM_SCREEN) {
    Vec2 ui = FrameGetUiSize();
    *w = MathRound(ui.x);
    *h = MathRound(ui.y);
  } else {
    *w = pw;
    *h = ph;
  }
}

// Reads one section as a form. The first form of a hash wins, so loading the same section again
// logs a message and leaves the tables as they were.
void LoadSection(HProfile profile, const wchar* section) {
  uint32_t hash = StrHashI(section);
  if (FindForm(hash)) {
    LogMsg(2, u"Frame: Form '%s' hashes to same value as an existing form.", section);
    return;
  }
  FrForm form{};
  form.nameHash = hash;
  // DefSize holds the width in field 0 and the height in field 1. Both keep their low 16 bits, so
  // 65636 would be stored as 100.
  form.defWidth = uint16_t(ProfileGetUnsigned(profile, section, u"DefSize", 0, 0));
  form.defHeight = uint16_t(ProfileGetUnsigned(profile, section, u"DefSize", 0, 1));
  // Taken before the first control is added: the run starts here and stays contiguous because
  // nothing else appends until the form is complete.
  form.firstControl = s_ctlLayouts.Count();
  HProfKeyEnum keys = ProfileEnumKeys(profile, section);
  while (const wchar* key = ProfileKeyEnumNext(keys)) {
    // DefSize describes the form itself and must not become a control.
    if (!StrCmpI(key, u"DefSize")) continue;
    uint32_t keyHash = StrHashI(key);
    bool collides = false;
    // Only this form's run is searched, since the same key may appear in different forms.
    for (uint32_t i = form.firstControl; i < s_ctlLayouts.Count(); ++i)
      if (s_ctlLayouts[i].key == keyHash) collides = true;
    if (collides) {
      LogMsg(2,
             u"Frame: Control key '%s' in form '%s' hashes to the same value as another key in "
             u"the same section.",
             key, section);
      continue;
    }
    FrCtlLayout ctl{};
    ctl.key = keyHash;
    ctl.formHash = hash;
    // The fields of a control are x, y, width, height, anchor letters, minimum width and minimum
    // height, numbered from 0; the letters are field 4.
    ctl.flags = Anchors(ProfileGetString(profile, section, key, u"", 4));
    if (!(ctl.flags & FRAME_FORM_SCREEN)) {
      // Left alone is the one horizontal anchoring that never uses the default width; right, both
      // and neither all measure against it. The fault is only logged, and the control is still
      // added.
      if ((ctl.flags & (FRAME_FORM_LEFT | FRAME_FORM_RIGHT)) != FRAME_FORM_LEFT &&
          !form.defWidth)
        LogMsg(2, u"Control '%s' in form '%s' requires a non-zero 'DefSize' width value", key,
               section);
      if ((ctl.flags & (FRAME_FORM_BOTTOM | FRAME_FORM_TOP)) != FRAME_FORM_TOP &&
          !form.defHeight)
        LogMsg(2, u"Control '%s' in form '%s' requires a non-zero 'DefSize' height value", key,
               section);
    }
    ctl.x = int16_t(ProfileGetInt(profile, section, key, 0, 0));
    ctl.y = int16_t(ProfileGetInt(profile, section, key, 0, 1));
    ctl.width = uint16_t(ProfileGetUnsigned(profile, section, key, 0, 2));
    ctl.height = uint16_t(ProfileGetUnsigned(profile, section, key, 0, 3));
    ctl.minWidth = uint16_t(ProfileGetUnsigned(profile, section, key, 0, 5));
    ctl.minHeight = uint16_t(ProfileGetUnsigned(profile, section, key, 0, 6));
    s_ctlLayouts.Add(ctl);
  }
  HandleClose(keys);
  form.controlCount = s_ctlLayouts.Count() - form.firstControl;
  // The place is looked up now to keep the hashes sorted. A section without controls still becomes
  // a form, with a count of 0.
  s_forms.InsertAt(LowerBound(hash), form);
}

}  // namespace

// A file that can't be added leaves the tables unchanged. Forms from several files gather in the
// same tables.
void FrameLoadForms(const wchar* filename) {
  ASSERTMSG(filename, "filename");
  HProfile profile = ProfileCreate();
  if (!ProfileAddFile(profile, filename)) {
    if (uint32_t fileId = FileIdFromPath(filename))
      LogMsgA(2, "Frame: Failed to load form file %#08x", fileId);
    else
      LogMsg(2, u"Frame: Failed to load form file %s", filename);
    HandleClose(profile);
    return;
  }
  HProfSectionEnum sections = ProfileEnumSections(profile);
  while (const wchar* section = ProfileSectionEnumNext(sections)) LoadSection(profile, section);
  HandleClose(sections);
  HandleClose(profile);
}

// When the name is already known, the sizes and controls passed in are ignored and the existing
// form is attached.
void FrameRegisterForm(FrameId frameId, const wchar* formName, int32_t defWidth,
                       int32_t defHeight, uint32_t controlCount,
                       const FrameFormControl* controls) {
  ASSERTMSG(formName, "formName");
  ASSERTMSG(controlCount, "formControlCount");
  ASSERTMSG(controls, "formControls");
  uint32_t hash = StrHashI(formName);
  if (!FindForm(hash)) {
    FrForm form{hash, uint16_t(defWidth), uint16_t(defHeight), s_ctlLayouts.Count(), controlCount};
    for (uint32_t i = 0; i < controlCount; ++i) {
      const FrameFormControl& c = controls[i];
      // The added bit makes Attach look the child up by code. A negative code survives the trip
      // through uint32_t, as Attach casts it back.
      s_ctlLayouts.Add({uint32_t(c.childCode), hash, c.flags | FRAME_FORM_REGISTERED, int16_t(c.x),
                      int16_t(c.y), uint16_t(c.width), uint16_t(c.height),
                      uint16_t(c.minWidth), uint16_t(c.minHeight)});
    }
    s_forms.InsertAt(LowerBound(hash), form);
  }
  FrameSetForm(frameId, formName);
}

// A name that no form has leaves the frame's link as it was, without a message.
void FrameSetForm(FrameId frameId, const wchar* formName) {
  ASSERTMSG(formName, "formName");
  IFrame* frame = frameId ? FrameLookup(frameId) : FrRelationGetRoot();
  ASSERTMSG(frame, "root");
  Attach(frame, StrHashI(formName));
}

// True for a child that a form places; a frame that merely had a form attached to it has a form
// hash but no layout index.
bool FrFormHasLayout(const IFrame* frame) { return frame->form.layoutIndex != 0xFFFFFFFF; }

void FrFormGetDefaultSize(const IFrame* frame, int32_t* width, int32_t* height) {
  *width = *height = 0;
  if (frame->form.formHash == 0xFFFFFFFF) return;
  const FrForm* form = FindForm(frame->form.formHash);
  // Attach stores a hash only after finding its form, and forms are never removed, so the lookup
  // should succeed.
  ASSERTMSG(form, "dlgSpec");
  *width = form->defWidth;
  *height = form->defHeight;
}

void FrFormGetMinSize(const IFrame* frame, int32_t* width, int32_t* height) {
  *width = *height = 0;
  if (const FrCtlLayout* ctl = LayoutOf(frame)) {
    *width = ctl->minWidth;
    *height = ctl->minHeight;
  }
}

// A control anchored to both sides of an axis stretches with the parent and keeps both margins;
// otherwise it keeps its designed size. With width 100 in a form 400 wide, a parent of 500 gives
// 100 + 500 - 400 = 200. A parent of 250 would give -50, which is raised to 1.
void FrFormGetControlSize(const IFrame* frame, int32_t parentWidth, int32_t parentHeight,
                          int32_t* width, int32_t* height) {
  *width = *height = 0;
  const FrCtlLayout* ctl = LayoutOf(frame);
  if (!ctl) return;
  int32_t pw, ph;
  ParentSize(frame, *ctl, parentWidth, parentHeight, &pw, &ph);
  *width = ctl->width;
  // A designed width of 0 is left at 0 and not stretched, so callers can still tell that the form
  // gives no width.
  if (*width && (ctl->flags & (FRAME_FORM_LEFT | FRAME_FORM_RIGHT)) ==
                    (FRAME_FORM_LEFT | FRAME_FORM_RIGHT))
    *width = std::max(*width + pw - int32_t(FormDefault(*ctl, false)), 1);
  *height = ctl->height;
  if (*height && (ctl->flags & (FRAME_FORM_BOTTOM | FRAME_FORM_TOP)) ==
                     (FRAME_FORM_BOTTOM | FRAME_FORM_TOP))
    *height = std::max(*height + ph - int32_t(FormDefault(*ctl, true)), 1);
}

// Takes the control's final width and height, which may differ from the designed ones, and keeps
// the designed margin or centre with them.
void FrFormGetControlPosition(const IFrame* frame, int32_t parentWidth, int32_t parentHeight,
                              int32_t width, int32_t height, int32_t* x, int32_t* y) {
  *x = *y = 0;
  const FrCtlLayout* ctl = LayoutOf(frame);
  if (!ctl) return;
  int32_t pw, ph;
  ParentSize(frame, *ctl, parentWidth, parentHeight, &pw, &ph);
  int32_t dw = FormDefault(*ctl, false), dh = FormDefault(*ctl, true);
  uint32_t h = ctl->flags & (FRAME_FORM_LEFT | FRAME_FORM_RIGHT);
  // Left wins when both sides are set, because the stretched width already keeps the right margin.
  // Right alone keeps the right margin: x 280 and width 100 in a form of 400 leave 20, and a
  // parent of 500 gives 280 + 100 + 500 - 400 - 100 = 380, again 20 from the edge. With neither,
  // the distance between the two centres is kept; each term is halved by itself, so odd sizes can
  // land up to a unit off.
  if (h & FRAME_FORM_LEFT)
    *x = ctl->x;
  else if (h == FRAME_FORM_RIGHT)
    *x = ctl->x + ctl->width + pw - dw - width;
  else
    *x = ctl->width / 2 + pw / 2 + ctl->x - dw / 2 - width / 2;
  uint32_t v = ctl->flags & (FRAME_FORM_BOTTOM | FRAME_FORM_TOP);
  if (v & FRAME_FORM_TOP)
    *y = ctl->y;
  else if (v == FRAME_FORM_BOTTOM)
    *y = ctl->y + ctl->height + ph - dh - height;
  else
    *y = ctl->height / 2 + ph / 2 + ctl->y - dh / 2 - height / 2;
  // So far x and y count from the screen's corner, so the parent's own offset is taken off to make
  // them relative to the parent. Without a parent they stay as they are.
  if (ctl->flags & FRAME_FORM_SCREEN) {
    // The parent's offset from the screen's left and top.
    IFrame* parent = frame->relation.GetParent();
    if (parent) {
      // The rect's y grows upward while form y grows downward: with a screen 768 high and a parent
      // top at 700, the parent starts 68 below the screen's top.
      Vec2 ui = FrameGetUiSize();
      *x -= MathRound(parent->rect.client.x0);
      *y -= MathRound(ui.y - parent->rect.client.y1);
    }
  }
}
