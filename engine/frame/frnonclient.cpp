// Non-client elements (close box, caption, resize handles) of the non-client
// focus frame, and the frames' title and hot-key texts.
#include "engine/frame/frnonclient.h"

#include <algorithm>
#include <vector>

#include "base/rtl/assert.h"
#include "base/rtl/math.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frcursor.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frscale.h"
#include "engine/text/text.h"

namespace {

// --- Text records

// A text: the coded string and its 0, then, once decoded, the decoded string
// and its 0.
using Text = std::vector<wchar>;

// One record for each frame that was given a title or hot-key text. An empty vector means that
// this text was never set, since a set text holds at least its closing 0; FrameGetTitle relies on
// the difference.
struct TextRecord {
  FrameId key = 0;
  Text hotkey;
  Text title;
};

// The values serve as the low bit of the decode parameter, so there is room for these two kinds
// and no third.
enum : uintptr_t { kTitle = 0, kHotkey = 1 };

// Sorted by key.
std::vector<TextRecord> s_texts;

// The pointer leads into s_texts and goes stale with the next insert or erase. Callers look the
// key up again instead of keeping it.
TextRecord* FindRecord(FrameId key) {
  auto it = std::lower_bound(s_texts.begin(), s_texts.end(), key,
                             [](const TextRecord& r, FrameId k) { return r.key < k; });
  return it != s_texts.end() && it->key == key ? &*it : nullptr;
}

// Inserting at the lower bound keeps the vector sorted, which the binary searches depend on. The
// insert may move every record, so earlier pointers and references into s_texts end here.
TextRecord& GetRecord(FrameId key) {
  auto it = std::lower_bound(s_texts.begin(), s_texts.end(), key,
                             [](const TextRecord& r, FrameId k) { return r.key < k; });
  if (it == s_texts.end() || it->key != key) it = s_texts.insert(it, TextRecord{key, {}, {}});
  return *it;
}

Text& TextOf(TextRecord& record, uintptr_t kind) {
  return kind == kHotkey ? record.hotkey : record.title;
}

// Counts up to the first 0, so a decoded part behind it doesn't matter: for a, b, 0, X, 0 the
// result is 2. Resizing to this length + 1 keeps the coded part with its 0 and drops the rest.
size_t CodedLength(const Text& text) {
  return size_t(std::find(text.begin(), text.end(), wchar(0)) - text.begin());
}

void DecodeResult(uintptr_t param, const wchar* decoded);

// Packs key and kind into one word: key 5 with kHotkey gives 11, and DecodeResult gets back 11 >>
// 1 = 5 and 11 & 1 = 1.
uintptr_t DecodeParam(FrameId key, uintptr_t kind) { return uintptr_t(key) << 1 | kind; }

// Starts decoding the stored coded text (a decode still running for it stops).
void StartDecode(FrameId key, uintptr_t kind) {
  const uintptr_t param = DecodeParam(key, kind);
  // Callback and param together name a decode, so a title's decode can be stopped without touching
  // the hot-key text of the same frame. The record must exist by now: it is dereferenced below
  // without a check.
  TextDecodeCancel(DecodeResult, param);
  // The text may move while the decode runs (records are inserted): the
  // service copies the coded string it is handed.
  Text coded = TextOf(*FindRecord(key), kind);
  TextDecode(coded.data(), DecodeResult, param);
}

// Called by the text service when a decode is done, possibly from within TextDecode itself. It
// replaces an earlier decoded part, so a second decode doesn't append to the first. Coded a, b
// with the result Bag is stored as a, b, 0, B, a, g, 0; a null result is stored like an empty
// string.
void DecodeResult(uintptr_t param, const wchar* decoded) {
  const FrameId key = FrameId(param >> 1);
  const uintptr_t kind = param & 1;
  TextRecord* record = FindRecord(key);
  if (!record) return;
  Text& text = TextOf(*record, kind);
  text.resize(CodedLength(text) + 1);
  for (const wchar* p = decoded; p && *p; ++p) text.push_back(*p);
  text.push_back(0);
  // Only titles touch the content; a new hot-key text is stored without invalidating the frame.
  if (kind == kTitle) {
    if (IFrame* frame = FrameLookup(key)) {
      FrContentInvalidate(frame, FRAME_CONTENT_LAYERS_MASK, FRAME_LAYERS_ALL);
    }
  }
}

void SetText(FrameId frameId, const wchar* coded, uintptr_t kind) {
  IFrame* frame = FrameLookup(frameId);
  ASSERTMSG(frame, "frame");
  // FrNonClientDestroy looks at this flag first. Were it not set, the record would outlive the
  // frame and its decodes would not be cancelled.
  frame->nonClient.hasTexts = true;
  Text& text = TextOf(GetRecord(frameId), kind);
  text.clear();
  for (const wchar* p = coded; *p; ++p) text.push_back(*p);
  text.push_back(0);
  // Comes last, because it reads the stored text and may run DecodeResult at once, which rewrites
  // that text.
  StartDecode(frameId, kind);
}

// Just coded, a, b, 0 has size 3 and 2 + 1 < 3 fails, so the result is the empty literal. With a
// decoded part the result points right behind the coded 0. A text that was never set also gives
// the empty literal.
const wchar* Decoded(const Text& text) {
  const size_t coded = CodedLength(text);
  return coded + 1 < text.size() ? text.data() + coded + 1 : u"";
}

// --- Gestures

IFrame* s_focus = nullptr;
// The element the left button went down on, 0 between gestures. Like the other gesture variables
// it belongs to the one focus frame, not to each frame.
uint32_t s_click = 0;
// The element under the mouse. While a handle or the caption is held it stays at that element,
// wherever the mouse goes.
uint32_t s_track = 0;
// In window fractions from 0 to 1; Motion turns the difference into UI units, in which the
// position and size below are kept.
Vec2 s_startPoint{0, 0};
Vec2 s_startPos{0, 0};  // left edge from the parent's client left, top edge below its top
Vec2 s_startSize{0, 0};
// Set once the motion has left the dead zone and kept until the next press, so moving back near
// the start still moves or resizes the frame.
bool s_started = false;
uint32_t s_cursor = 0;

// The square of 4 units, compared with the squared distance to save the root. A motion of exactly
// 4 still counts as a click; (5, 4) gives 41 and starts the gesture.
constexpr float kDeadZoneSquared = 16;
constexpr float kMinimumSide = 10;

// Relies on the handle codes being one unbroken run, 4 to 11.
bool IsHandle(uint32_t element) {
  return element >= FRAME_ELEMENT_TOP_LEFT && element <= FRAME_ELEMENT_LEFT;
}

// A shift by 32 or more is undefined, so elements from 32 up give no bit and a change to them goes
// unmarked in changed.
uint32_t ElementBit(uint32_t element) { return element < 32 ? 1u << element : 0; }

// Stores the elements and tells the frame (message 41) when they changed.
void SetState(IFrame* frame, uint32_t click, uint32_t track, uint32_t flags) {
  if (click == s_click && track == s_track) return;
  // Old and new element are both marked: the track element going from 0 to 2 gives 1 | 4 = 5.
  uint32_t changed = 0;
  if (click != s_click) changed |= ElementBit(s_click) | ElementBit(click);
  if (track != s_track) changed |= ElementBit(s_track) | ElementBit(track);
  // Stored before the message goes out, so that a handler asking FrameNonclientGetState sees the
  // new elements. After the Send the frame is not touched again, as the handler may have destroyed
  // it.
  s_click = click;
  s_track = track;
  FrameMsgNonClientState msg{flags, changed, click, track};
  frame->msg.Send(FRAME_MSG_NONCLIENT_STATE, &msg, nullptr);
}

// Opposite corners and opposite edges share a cursor. The close box, the caption and all other
// elements fall back to 0.
void SetCursorFor(uint32_t element) {
  uint32_t cursor = 0;
  switch (element) {
    case FRAME_ELEMENT_TOP_LEFT:
    case FRAME_ELEMENT_BOTTOM_RIGHT: cursor = 5; break;
    case FRAME_ELEMENT_TOP_RIGHT:
    case FRAME_ELEMENT_BOTTOM_LEFT: cursor = 4; break;
    case FRAME_ELEMENT_RIGHT:
    case FRAME_ELEMENT_LEFT: cursor = 2; break;
    case FRAME_ELEMENT_TOP:
    case FRAME_ELEMENT_BOTTOM: cursor = 3; break;
    default: break;
  }
  if (cursor == s_cursor) return;
  s_cursor = cursor;
  FrCursorSetNonClientCursor(cursor);
}

// The y value runs downward from the parent's client top, while rectangles have y upward: a client
// top of 600 and a frame top of 250 give 350.
Vec2 PositionInParent(IFrame* frame) {
  const FrameRect& r = frame->rect.frame;
  IFrame* parent = frame->relation.GetParent();
  if (!parent) return {r.x0, 0};
  const FrameRect& client = parent->rect.client;
  return {r.x0 - client.x0, client.y1 - r.y1};
}

Vec2 Motion(const Vec2& point) {
  const Vec2 ui = FrameGetUiSize();
  return {(point.x - s_startPoint.x) * ui.x, (point.y - s_startPoint.y) * ui.y};
}

// Sends a gesture message after setting or clearing its state bit; false
// when the frame did not survive it.
bool GestureMessage(IFrame* frame, uint32_t set, uint32_t clear, uint32_t msgId) {
  // The id is taken first, because the state change may already destroy the frame; after that the
  // pointer can't be asked for it.
  const FrameId id = frame->msg.m_id;
  FrameStateChange(frame, set, clear, 0);
  if (!CMsg::Validate(id)) return false;
  frame->msg.Send(msgId, nullptr, nullptr);
  return CMsg::Validate(id);
}

bool Resize(IFrame* frame, uint32_t k, const Vec2& point) {
  const Vec2 d = Motion(point);
  // True means that the frame is alive, not that it was resized. The dead zone matters only until
  // the gesture has started.
  if (!s_started && d.x * d.x + d.y * d.y <= kDeadZoneSquared) return true;
  float w = s_startSize.x, h = s_startSize.y;
  const bool leftEdge = k == FRAME_ELEMENT_TOP_LEFT || k == FRAME_ELEMENT_BOTTOM_LEFT ||
                        k == FRAME_ELEMENT_LEFT;
  const bool rightEdge = k == FRAME_ELEMENT_TOP_RIGHT || k == FRAME_ELEMENT_BOTTOM_RIGHT ||
                         k == FRAME_ELEMENT_RIGHT;
  const bool topEdge = k == FRAME_ELEMENT_TOP_LEFT || k == FRAME_ELEMENT_TOP_RIGHT ||
                       k == FRAME_ELEMENT_TOP;
  const bool bottomEdge = k == FRAME_ELEMENT_BOTTOM_RIGHT || k == FRAME_ELEMENT_BOTTOM_LEFT ||
                          k == FRAME_ELEMENT_BOTTOM;
  // Sizes are worked out from the start of the gesture, not from the last move, so limits and
  // rounding don't add up. Dragging the left edge to the right shrinks the width; y runs upward,
  // so the top edge grows the height with d.y and the bottom edge shrinks it.
  if (leftEdge) w = s_startSize.x - d.x;
  if (rightEdge) w = s_startSize.x + d.x;
  if ((leftEdge || rightEdge) && w < kMinimumSide) w = kMinimumSide;
  if (topEdge) h = s_startSize.y + d.y;
  if (bottomEdge) h = s_startSize.y - d.y;
  if ((topEdge || bottomEdge) && h < kMinimumSide) h = kMinimumSide;
  const FrameId id = frame->msg.m_id;
  int32_t minW = 0, minH = 0;
  FrameGetMinSize(id, &minW, &minH);
  // A limit of 0 means none. The maximum comes last and wins over both the minimum and the 10
  // units above.
  if (minW) w = std::max(w, float(minW));
  if (minH) h = std::max(h, float(minH));
  if (frame->rect.maxWidth) w = std::min(w, float(frame->rect.maxWidth));
  if (frame->rect.maxHeight) h = std::min(h, float(frame->rect.maxHeight));
  Vec2 pos = s_startPos;
  // Uses the limited width, so the right edge stays put. A frame 200 wide at 100 whose left edge
  // is dragged 298 to the right gets width 10 and lands at 100 - (10 - 200) = 290.
  if (leftEdge) pos.x = s_startPos.x - (w - s_startSize.x);
  if (topEdge) pos.y = s_startPos.y + s_startSize.y - h;
  if (!s_started) {
    s_started = true;
    // The begin message goes out before the first change of size. Its handler may destroy the
    // frame, in which case nothing more may be done with it.
    if (!GestureMessage(frame, FRAME_STATE_RESIZING, 0, FRAME_MSG_RESIZE_BEGIN)) return false;
  }
  FrameSetOriginTopLeft(id, pos);
  FrameSetSize(id, {w, h});
  return CMsg::Validate(id);
}

}  // namespace

void FrameSetTitle(FrameId frameId, const wchar* encodedTitle) {
  ASSERTMSG(frameId, "frameId");
  ASSERTMSG(encodedTitle, "encodedTitle");
  SetText(frameId, encodedTitle, kTitle);
}

void FrameSetHotkeyText(FrameId frameId, const wchar* encodedHotkey) {
  ASSERTMSG(frameId, "frameId");
  ASSERTMSG(encodedHotkey, "encodedHotkey");
  SetText(frameId, encodedHotkey, kHotkey);
}

const wchar* FrameGetTitle(FrameId frameId) {
  TextRecord* record = FindRecord(frameId);
  if (!record) return u"";
  // A record with only a hot-key text has an empty title vector, and asking for that title
  // asserts. A frame with no record at all just gives the empty text.
  ASSERTMSG(!record->title.empty(), "ptr->title.Count()");
  return Decoded(record->title);
}

const wchar* FrameGetHotkeyText(FrameId frameId) {
  TextRecord* record = FindRecord(frameId);
  return record ? Decoded(record->hotkey) : u"";
}

void FrameNonclientGetState(FrameId frameId, uint32_t* clickElement, uint32_t* trackElement) {
  ASSERTMSG(clickElement, "clickElement");
  ASSERTMSG(trackElement, "trackElement");
  const bool focus = s_focus && s_focus->msg.m_id == frameId;
  *clickElement = focus ? s_click : 0;
  *trackElement = focus ? s_track : 0;
}

void FrNonClientFocusChange(IFrame* old, IFrame* now) {
  // Cleared while s_focus is still the old frame, so its handler for message 41 can query its
  // state and gets zeros.
  if (old) SetState(old, 0, 0, 0);
  s_focus = now;
}

void FrNonClientButtonDown(IFrame* frame, const FrNonClientEvent& event, uint32_t element) {
  // The left button must be the only one down after the event; a value of 5, with another button
  // held, starts nothing.
  if (event.buttons != 1) return;
  s_startPoint = {event.x, event.y};
  s_started = false;
  if (IsHandle(element)) {
    s_startPos = PositionInParent(frame);
    const FrameRect& r = frame->rect.frame;
    ASSERTMSG(r.x1 >= r.x0 && r.y1 >= r.y0, "MathRectIsValid(rect)");
    s_startSize = {r.x1 - r.x0, r.y1 - r.y0};
    const FramePlacement& p = frame->rect.placement;
    // When the placement's two values for the undragged axis are equal, that side starts at 0.
    // Resize then hands 0 to FrameSetSize for it, unless a minimum size raises it.
    if ((element == FRAME_ELEMENT_TOP || element == FRAME_ELEMENT_BOTTOM) && p.x1 == p.x2)
      s_startSize.x = 0;
    if ((element == FRAME_ELEMENT_RIGHT || element == FRAME_ELEMENT_LEFT) && p.y1 == p.y2)
      s_startSize.y = 0;
  } else if (element == FRAME_ELEMENT_CAPTION) {
    s_startPos = PositionInParent(frame);
  }
  if (element == FRAME_ELEMENT_CLOSE || IsHandle(element) || element == FRAME_ELEMENT_CAPTION) {
    SetCursorFor(element);
    SetState(frame, element, element, event.flags);
  }
}

void FrNonClientMove(IFrame* frame, const FrNonClientEvent& event, uint32_t element) {
  // A mouse outside the window counts as being at its edge, so dragging further out adds no
  // motion.
  const Vec2 point{std::clamp(event.x, 0.0f, 1.0f), std::clamp(event.y, 0.0f, 1.0f)};
  if (IsHandle(s_click)) {
    const uint32_t click = s_click;
    if (Resize(frame, click, point)) SetState(frame, click, click, event.flags);
  } else if (s_click == FRAME_ELEMENT_CLOSE) {
    // The click element stays while the track element follows the mouse, so the frame can tell
    // whether a release now would close it.
    SetState(frame, FRAME_ELEMENT_CLOSE, element, event.flags);
  } else if (s_click == FRAME_ELEMENT_CAPTION) {
    const Vec2 d = Motion(point);
    if (!s_started) {
      if (d.x * d.x + d.y * d.y <= kDeadZoneSquared) {
        SetState(frame, FRAME_ELEMENT_CAPTION, FRAME_ELEMENT_CAPTION, event.flags);
        return;
      }
      s_started = true;
      if (!GestureMessage(frame, FRAME_STATE_MOVING, 0, FRAME_MSG_MOVE_BEGIN)) return;
    }
    const FrameId id = frame->msg.m_id;
    // d.y is upward and the position runs downward, hence the minus: from 350, a motion of 4 up
    // gives 346.
    FrameSetOriginTopLeft(id, {s_startPos.x + d.x, s_startPos.y - d.y});
    if (CMsg::Validate(id))
      SetState(frame, FRAME_ELEMENT_CAPTION, FRAME_ELEMENT_CAPTION, event.flags);
  } else {
    SetCursorFor(element);
    SetState(frame, s_click, element, event.flags);
  }
}

void FrNonClientButtonUp(IFrame* frame, const FrNonClientEvent& event, uint32_t element) {
  const FrameId id = frame->msg.m_id;
  // A press that stayed in the dead zone sent no begin message, so it gets no end message either.
  if (IsHandle(s_click) && s_started) {
    if (!GestureMessage(frame, 0, FRAME_STATE_RESIZING, FRAME_MSG_RESIZE_END)) return;
  }
  if (s_click == FRAME_ELEMENT_CLOSE && element == FRAME_ELEMENT_CLOSE) {
    if (FrameCloseInternal(frame)) return;
  }
  if (s_click == FRAME_ELEMENT_CAPTION && s_started) {
    if (!GestureMessage(frame, 0, FRAME_STATE_MOVING, FRAME_MSG_MOVE_END)) return;
  }
  if (!CMsg::Validate(id)) return;
  // The elements are updated after the end message, so its handler still sees the click element of
  // the finished gesture.
  SetCursorFor(element);
  SetState(frame, 0, element, event.flags);
}

uint32_t FrNonClientGetCursor() { return s_cursor; }

void FrNonClientRefreshTitles() {
  std::vector<FrameId> keys;
  for (TextRecord& record : s_texts) {
    // Leaves records with only a hot-key text alone. Resizing an empty title would store a 0 and
    // make it look set.
    if (record.title.empty()) continue;
    record.title.resize(CodedLength(record.title) + 1);
    keys.push_back(record.key);
  }
  // A decode may finish at once and invalidate content: walk the keys, not
  // the records.
  for (FrameId key : keys) {
    // An earlier decode in this loop may have led to a frame's end, and StartDecode needs its
    // record to exist.
    if (FindRecord(key)) StartDecode(key, kTitle);
  }
}

void FrNonClientDestroy(IFrame* frame) {
  // The focus must have moved away first, or s_focus would point to a destroyed frame.
  ASSERTMSG(frame != s_focus, "this != s_focus");
  if (!frame->nonClient.hasTexts) return;
  const FrameId key = frame->msg.m_id;
  // Both kinds are cancelled before the record is erased, so no decode started for this frame
  // reports back later.
  TextDecodeCancel(DecodeResult, DecodeParam(key, kTitle));
  TextDecodeCancel(DecodeResult, DecodeParam(key, kHotkey));
  auto it = std::lower_bound(s_texts.begin(), s_texts.end(), key,
                             [](const TextRecord& r, FrameId k) { return r.key < k; });
  if (it != s_texts.end() && it->key == key) s_texts.erase(it);
  frame->nonClient.hasTexts = false;
}
