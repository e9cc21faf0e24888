/*
 * Builds input event records from readable arguments, feeds them to the frame system's key and
 * mouse handlers and logs the messages that come out as short text lines. The Rec functions make
 * the records, Feed passes them one by one to FrameFeedEvent, and the handlers run at once.
 * Messages that reach the recorded procedures A to D go through the callback set up by Watch,
 * which appends a line to m_log; Log hands the lines over and empties it. Records with positions
 * depend on the UI size, so they are built after SetUp has set the screen.
 */
#include "engine/frame/frinput_testutil.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "engine/event/eventinput.h"
#include "engine/frame/frscale.h"

// Delivers one record synchronously. Input-method mode records go straight to FrKeyImeModeStep; an
// id that is neither that nor in kInput is dropped without a word, so a script using one has no
// effect.
void FrameFeedEvent(uint32_t id, const void* data, uint32_t bytes) {
  if (id == EVENT_IME_MODE) {
    FrKeyImeModeStep(data);
    return;
  }
  // The key and mouse handlers only: the others need a device.
  static constexpr uint32_t kInput[] = {3, 15, 16, 17, 18, 20, 21, 22, 23, 25, 26,
                                        28, 29, 30, 31, 32, 33};
  if (std::find(std::begin(kInput), std::end(kInput), id) == std::end(kInput)) return;
  uint32_t stop = 0;
  EventInfo info{EVENT_MODE_LIVE, id, bytes, &stop, nullptr};
  // The handler is called with no null check, so an id added to kInput must be one that has a
  // handler.
  FrameGetEventHandler(id)(&info, data);
}

FrameEventRecord KeyDownRec(uint32_t key, uint32_t repeat, uint32_t modifiers) {
  return {EVENT_KEY_DOWN, {key, repeat, modifiers}};
}
// The middle word is the repeat value in a key-down record; a key-up record keeps the same
// three-word layout with 0 there.
FrameEventRecord KeyUpRec(uint32_t key, uint32_t modifiers) {
  return {EVENT_KEY_UP, {key, 0, modifiers}};
}
FrameEventRecord CharRec(uint32_t ch, uint32_t repeat, uint32_t modifiers) {
  return {EVENT_CHAR, {ch, repeat, modifiers}};
}

namespace {
// Takes a position in UI units and stores it as a fraction of the UI size, as raw float bits: with
// a UI size of 1024 x 768, (512, 192) becomes (0.5, 0.25). The size is read when the record is
// built, so a later change of size moves where the record lands.
FrameEventRecord MouseRec(uint32_t id, uint32_t button, uint32_t flags, float x, float y,
                          uint32_t buttons, uint32_t modifiers) {
  Vec2 ui = FrameGetUiSize();
  return {id, {button, flags, FloatBits(x / ui.x), FloatBits(y / ui.y), buttons, modifiers}};
}
}  // namespace

FrameEventRecord MoveRec(float x, float y, uint32_t buttons, uint32_t modifiers) {
  // BUTTONS is one past the last valid button and stands for no button.
  return MouseRec(EVENT_MOUSE_MOVE, BUTTONS, 0, x, y, buttons, modifiers);
}
FrameEventRecord DownRec(uint32_t button, float x, float y, uint32_t buttons, uint32_t flags,
                         uint32_t modifiers) {
  // The argument order differs: DownRec takes buttons before flags, MouseRec flags before buttons.
  return MouseRec(EVENT_BUTTON_DOWN, button, flags, x, y, buttons, modifiers);
}
FrameEventRecord UpRec(uint32_t button, float x, float y, uint32_t buttons, uint32_t modifiers) {
  return MouseRec(EVENT_BUTTON_UP, button, 0, x, y, buttons, modifiers);
}
FrameEventRecord WheelRec(int32_t delta, float x, float y) {
  // The wheel delta travels in the button word. A negative one wraps, -1 becoming 0xFFFFFFFF, and
  // casting back to int32_t restores it.
  return MouseRec(EVENT_WHEEL, uint32_t(delta), 0, x, y, 0, 0);
}
FrameEventRecord DeltaRec(float dx, float dy, uint32_t buttons) {
  // The movement is scaled like a position, so dx and dy are in UI units here and fractions in the
  // record.
  return MouseRec(EVENT_MOUSE_DELTA, BUTTONS, 0, dx, dy, buttons, 0);
}

// The screen size is set before the base fixture starts. The watches come last, so messages sent
// during the base set-up leave no lines from them in the log.
void FrameInputFixture::SetUp() {
  FrameSetScreenSize(1024, 768);
  FrameFixture::SetUp();
  FrRectLayoutPass();
  m_names[m_root] = "root";
  static const uint32_t kWatched[] = {
      FRAME_MSG_CHAR,       22, 23, 24, 25, 26, 27, 28, 29, FRAME_MSG_KEY_DOWN, FRAME_MSG_FOCUS,
      FRAME_MSG_KEY_UP,     FRAME_MSG_MOUSE_DOWN, FRAME_MSG_MOUSE_OVER, 36, 37, 38, 39, 40,
      FRAME_MSG_MOUSE_MOVE, FRAME_MSG_MOUSE_MOVE_RELATIVE, FRAME_MSG_MOUSE_UP,
      FRAME_MSG_MOUSE_WHEEL, FRAME_MSG_NOTIFY, FRAME_MSG_MOUSE_OVER_FRAME, FRAME_MSG_KEY_REMAP};
  for (char proc : {'A', 'B', 'C', 'D'})
    for (uint32_t msgId : kWatched) Watch(proc, msgId, nullptr);
}

void FrameInputFixture::TearDown() {
  // The base fixture goes first because the watch callbacks use m_names and m_log, and messages
  // may still arrive while it shuts down.
  FrameFixture::TearDown();
  m_names.clear();
  m_log.clear();
}

FrameId FrameInputFixture::F(const std::string& label, FrameId parent, uint32_t styles,
                             FrameProc proc, int32_t code) {
  // Named before creation's messages can be logged: the id is the next one
  // only after creation, so creation-time messages print by id.
  FrameId id = Make(label, proc, parent, styles, code);
  m_names[id] = label;
  return id;
}

// The layout pass makes the new rect take effect before the next record is fed.
FrameId FrameInputFixture::Placed(const std::string& label, float x, float y, float w, float h,
                                  FrameId parent, uint32_t styles, FrameProc proc) {
  FrameId id = F(label, parent, styles, proc);
  FrameSetRect(id, {x, y}, {w, h});
  FrRectLayoutPass();
  return id;
}

// Adds an action to a message that is still logged; the action's return value becomes the reply of
// the callback.
void FrameInputFixture::On(char proc, uint32_t msgId, FrameAction extra) {
  Watch(proc, msgId, std::move(extra));
}

void FrameInputFixture::Feed(const std::vector<FrameEventRecord>& script) {
  for (const FrameEventRecord& record : script)
    FrameFeedEvent(record.id, record.words.data(), uint32_t(record.words.size() * 4));
}

std::vector<std::string> FrameInputFixture::Log() {
  std::vector<std::string> log;
  // Swapping leaves m_log empty, so each call returns only the lines added since the one before.
  log.swap(m_log);
  return log;
}

std::string FrameInputFixture::Name(FrameId id) const {
  // Id 0 means no frame and prints as "-"; an id without a label prints as "f" and its number,
  // such as "f12".
  if (!id) return "-";
  auto it = m_names.find(id);
  return it != m_names.end() ? it->second : "f" + std::to_string(id);
}

namespace {
std::string Num(float value) {
  char text[32];
  // %g drops trailing zeros, so 12.0 prints as "12" and 0.5 as "0.5", and keeps six significant
  // digits.
  std::snprintf(text, sizeof(text), "%g", double(value));
  return text;
}
}  // namespace

void FrameInputFixture::Watch(char proc, uint32_t msgId, FrameAction extra) {
  // The callback captures this, so it must not run once the fixture is gone. extra is captured by
  // value and outlives the call to Watch.
  g_rec.On(proc, msgId, [this, extra](const FrameMsgHeader* hdr, void* param, void* reply) {
    std::string line = Name(hdr->frameId) + " m" + std::to_string(hdr->msgId);
    // For some messages param is the value itself and not a pointer, so it is printed as a number
    // and never dereferenced.
    uintptr_t word = reinterpret_cast<uintptr_t>(param);
    switch (hdr->msgId) {
      case FRAME_MSG_CHAR: {
        auto* m = static_cast<FrameMsgChar*>(param);
        line += " c" + std::to_string(m->ch) + " r" + std::to_string(m->repeat) + " m" +
                std::to_string(m->modifiers);
        break;
      }
      case FRAME_MSG_KEY_DOWN:
      case FRAME_MSG_KEY_UP: {
        auto* m = static_cast<FrameMsgKey*>(param);
        line += " k" + std::to_string(m->key) + " " + std::to_string(m->repeat) + " m" +
                std::to_string(m->modifiers);
        break;
      }
      case FRAME_MSG_IME_MODE: {
        auto* m = static_cast<FrameMsgImeMode*>(param);
        line += " " + std::to_string(m->mode) + " " + std::to_string(m->kind);
        break;
      }
      case FRAME_MSG_FOCUS:
      case FRAME_MSG_MOUSE_OVER:
      case FRAME_MSG_DRAG_TARGET:
        line += " v" + std::to_string(word);
        break;
      case FRAME_MSG_MOUSE_DOWN:
      case FRAME_MSG_MOUSE_MOVE:
      case FRAME_MSG_MOUSE_MOVE_RELATIVE:
      case FRAME_MSG_MOUSE_UP:
      case FRAME_MSG_MOUSE_WHEEL: {
        auto* m = static_cast<FrameMsgMouse*>(param);
        // The button is printed as signed, which keeps negative wheel deltas readable.
        line += " b" + std::to_string(int32_t(m->button)) + " (" + Num(m->x) + "," + Num(m->y) +
                ") o" + std::to_string(m->over) + " s" + std::to_string(m->buttonState);
        // Double click and modifiers appear only when set, unlike in key and character lines,
        // which print the modifiers even when they are 0.
        if (m->doubleClick) line += " dbl";
        if (m->modifiers) line += " m" + std::to_string(m->modifiers);
        break;
      }
      case FRAME_MSG_DRAG_END:
      case FRAME_MSG_DRAG_MOVE: {
        auto* m = static_cast<FrameMsgDrag*>(param);
        line += " r" + std::to_string(m->result) + " k" + std::to_string(m->kind);
        break;
      }
      case FRAME_MSG_DRAG_DROP:
      case FRAME_MSG_DRAG_OVER: {
        auto* m = static_cast<FrameMsgDrag*>(param);
        line += " (" + Num(m->x) + "," + Num(m->y) + ") k" + std::to_string(m->kind);
        break;
      }
      case FRAME_MSG_NOTIFY: {
        auto* m = static_cast<FrameNotifyRecord*>(param);
        // Only the mouse-down notification is input; creation notices are not.
        if (m->code != FRAME_NOTIFY_MOUSE_DOWN) return extra ? extra(hdr, param, reply) : 0;
        line += " n5 " + Name(m->childId);
        break;
      }
      case FRAME_MSG_MOUSE_OVER_FRAME: {
        auto* m = static_cast<FrameMsgMouseOverFrame*>(param);
        line += " " + Name(m->current) + " " + Name(m->previous);
        break;
      }
    }
    // The line is stored before extra runs, so messages that extra itself causes are logged after
    // the one that triggered them.
    m_log.push_back(line);
    return extra ? extra(hdr, param, reply) : uintptr_t(0);
  });
}
