// The matrix-card dialog, its grid, cells and keypad (see actmatrixcard.h).
#include "krz/ui/account/actmatrixcard.h"

#include <cmath>

#include "base/crypt/crypt.h"
#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/random.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctlinstance.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "engine/gr/grbuild.h"
#include "engine/text/text.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictleditbox.h"

namespace {

// Shows a card of lettered columns and numbered rows, marks the requested cells on it and collects
// the answer through a keypad whose digits are shuffled. The dialog's create parameter, a pointer
// to the requested cell indexes, is passed on to the grid, which turns it into messages to its
// cells. A key's click goes from the button to the keypad and from there to the dialog, which
// appends the digit to the edit. The edit holds the only lasting copy of the answer; the copies
// made on the stack are wiped after use. Send and cancel are only reported to the parent, which
// decides what becomes of the dialog.
constexpr uint32_t kTextTitle = 58760, kTextHelp = 58761, kTextCancel = 24, kTextSend = 31,
                   kTextClear = 61655;
constexpr uint32_t kTextStyles = 256;
constexpr int32_t kTitleTextStyle = 7;
constexpr uint32_t kButtonStyles = 0x20100;
constexpr uint32_t kEditStyles = 0x1000100;
constexpr uint32_t kPartStyles = 768;
constexpr uint32_t kCellStyles = 256;
constexpr uint32_t kKeyStyles = 0x20000;
constexpr uint32_t kCellIndexLimit = MATRIX_ROW_COUNT * MATRIX_COLUMN_COUNT;  // 81
constexpr unsigned kDigits = 10;
constexpr uint32_t kCellArtLayer = 1;
constexpr uint32_t kCellTextLayer = FRAME_LAYER_TEXT;
// The cell art blends over the colour by its alpha, as the UI's other art.
constexpr uint32_t kArtTexOp = 7, kArtLayerValue = 18;

// --- a cell

enum : uint32_t { CELL_PLAIN = 0, CELL_HEADER = 1, CELL_REQUESTED = 2 };

// Lives from the cell frame's create message to its destroy message, held in the frame's parameter
// slot. A character of 0 draws no text.
struct MatrixCell {
  FrameId frameId;
  uint32_t m_type;
  wchar character;
};

MatrixCell* Cell(const FrameMsgHeader* hdr) {
  ASSERTMSG(hdr->param && *hdr->param, "matrix cell state");
  return reinterpret_cast<MatrixCell*>(*hdr->param);
}

// Content is added per layer, and only for layers whose bit is set in invalid: the art on layer 1
// is tested with 1 << 1 = 2. A cell that changes must be invalidated, or its old content stays.
void PaintCell(const MatrixCell* cell, const FrameMsgPaint* paint) {
  ASSERTMSG(cell->m_type < ACT_MATRIX_CELL_TYPES, "m_type < TYPES");
  const FrameRect rect{0, 0, paint->clientWidth, paint->clientHeight};
  if (paint->invalid & 1u << FRAME_LAYER_BACKGROUND) {
    // Plain cells add no colour at all and show only the art.
    if (cell->m_type != CELL_PLAIN) {
      const uint32_t color = cell->m_type == CELL_HEADER ? ACT_MATRIX_CELL_COLOR_HEADER
                                                         : ACT_MATRIX_CELL_COLOR_REQUESTED;
      if (HGrMaterial material = GrBuildSolidMaterial(&color)) {
        FrameContentAddMaterial(cell->frameId, rect, material, {0, 0}, {1, 1},
                                FRAME_LAYER_BACKGROUND, nullptr);
        // This function made the material, so it releases its own handle once the content is
        // added.
        HandleClose(material);
      }
    }
  }
  // The art on a layer of its own: always over the colour.
  if (paint->invalid & 1u << kCellArtLayer) {
    wchar path[FILE_ID_MAX_PATH];
    FileIdToPath(ACT_MATRIX_CELL_ART, path);
    const ImgDims art{ACT_MATRIX_CELL_ART_SIZE, ACT_MATRIX_CELL_ART_SIZE};
    FrameContentAddArt(cell->frameId, rect, path, art, {0, 0}, art, kArtTexOp, kArtLayerValue,
                       kCellArtLayer, nullptr);
  }
  if (cell->character && paint->invalid & 1u << kCellTextLayer) {
    const wchar text[2] = {cell->character, 0};
    FrameContentAddText(cell->frameId, text, 1, rect, FRAME_TEXT_CENTER | FRAME_TEXT_VCENTER,
                        FRAME_TEXT_STYLE_DEFAULT, 0, 0, nullptr, nullptr, kCellTextLayer);
  }
}

// --- the grid: a frame list laid out in rows of ten from the top left

// Cell edges fall on whole units, so that neighbours share their edges
// exactly whatever the grid's size.
void GridLayout(const TArray<FrameId>& items, const FrameMsgRemeasured& msg) {
  // Rounding the edges instead of the widths leaves no gaps or overlaps: at a width of 255 each
  // column is 25.5, so column 0 runs from 0 to 26 and column 1 from 26 to 51.
  const float w = msg.clientWidth / ACT_MATRIX_GRID_SIDE, h = msg.clientHeight / ACT_MATRIX_GRID_SIDE;
  unsigned index = 0;
  for (const FrameId item : items) {
    const unsigned column = index % ACT_MATRIX_GRID_SIDE, row = index / ACT_MATRIX_GRID_SIDE;
    const float x0 = std::round(column * w), x1 = std::round((column + 1) * w);
    // The vertical axis points up, so the first row hangs from clientHeight: at a height of 300,
    // row 0 spans 270 to 300 and row 9 spans 0 to 30.
    const float top = std::round(msg.clientHeight - row * h);
    const float bottom = std::round(msg.clientHeight - (row + 1) * h);
    FrameSetRect(item, {x0, bottom}, {x1 - x0, top - bottom});
    ++index;
  }
}

// Items are numbered row by row from the top left, and their codes are those numbers. All items
// must exist before the marking starts, because a mark is a message to an existing cell.
void GridCreate(FrameId grid, const uint32_t* cells) {
  for (unsigned i = 0; i < ACT_MATRIX_GRID_ITEMS; ++i) {
    CtlFrameListAddItem(grid, kCellStyles, int32_t(i), ActMatrixCellProc, 0);
    // The grid may have been destroyed while the item was being created; nothing more may be added
    // to it then.
    if (!FrameIsValid(grid)) return;
  }
  CtlFrameListSetLayoutFunc(grid, GridLayout);
  // The character itself travels in the pointer-sized parameter; the cell casts it back and never
  // dereferences it.
  auto mark = [grid](unsigned item, uint32_t msg, wchar character) {
    if (const FrameId cell = CtlFrameListGetItemFrameId(grid, int32_t(item)))
      FrameSendMessage(cell, msg, reinterpret_cast<void*>(uintptr_t(character)), nullptr);
  };
  for (unsigned i = 0; i < MATRIX_COLUMN_COUNT; ++i)
    mark(1 + i, ACT_MATRIX_CELL_MSG_HEADER, wchar(u'A' + i));
  for (unsigned i = 0; i < MATRIX_ROW_COUNT; ++i)
    mark((i + 1) * ACT_MATRIX_GRID_SIDE, ACT_MATRIX_CELL_MSG_HEADER, wchar(u'1' + i));
  // Without a request the card still shows its headers.
  if (!cells) return;
  // The cell indexes come from the server: one beyond the card marks nothing,
  // and the refusal is logged once for the card.
  unsigned refused = 0;
  for (unsigned k = 0; k < ACT_MATRIX_CELLS_REQUESTED; ++k) {
    // Valid indexes are 0 to 80; the values are unsigned, so one comparison covers the range.
    if (cells[k] >= kCellIndexLimit) {
      ++refused;
      continue;
    }
    // The number shown is the position in the request, not a count of marks: if the second index
    // is refused, the others still show 1, 3 and so on. When an index occurs twice, the later
    // number replaces the earlier one in that cell.
    mark(ActMatrixGridItem(cells[k]), ACT_MATRIX_CELL_MSG_REQUESTED, wchar(u'1' + k));
  }
  if (refused)
    LogMsgA(2, "Matrix card: %u of the requested cells lie beyond the card; not marked", refused);
}

// --- the keypad

struct Keypad {
  uint32_t positions[kDigits];  // digit i sits at slot positions[i]
  float width, height;          // the size the keys were last shuffled for (0: none yet)
};

Keypad* Pad(const FrameMsgHeader* hdr) {
  ASSERTMSG(hdr->param && *hdr->param, "keypad state");
  return reinterpret_cast<Keypad*>(*hdr->param);
}

// A digit key's child code is the digit itself. Shuffling moves only the frames, so a click
// reports the right digit wherever its key lies.
void KeypadCreate(FrameId pad) {
  for (unsigned i = 0; i < kDigits; ++i) {
    const FrameId key = FrameCreate(pad, kKeyStyles, int32_t(i), UiCtlBtnProc, 0, nullptr);
    // Creating a key may have ended the keypad, so this is checked before the next child is added.
    if (!FrameIsValid(pad)) return;
    const wchar caption[2] = {wchar(u'0' + i), 0};
    if (key) CtlBtnSetLiteralText(key, caption);
  }
  FrameCreate(pad, kKeyStyles, ACT_MATRIX_KEYPAD_CHILD_CLEAR, UiCtlBtnProc,
              uintptr_t(TextEncode(kTextClear)), nullptr);
}

// Shuffles the digits when the size differs from the last one, then places all keys. The state
// starts at size 0 by 0, so the first pass with a real size shuffles; until then the digits are in
// order.
void KeypadLayout(const FrameMsgHeader* hdr, const FrameMsgRemeasured* msg) {
  Keypad* pad = Pad(hdr);
  // A layout pass at the same size keeps the keys where they are.
  const bool resized = pad->width != msg->clientWidth || pad->height != msg->clientHeight;
  pad->width = msg->clientWidth;
  pad->height = msg->clientHeight;
  // Starting from 0 to 9 and only swapping entries keeps the positions a permutation, so no two
  // digits share a slot.
  if (resized) for (uint32_t i = 0; i < kDigits; ++i) pad->positions[i] = i;
  for (uint32_t i = 0; resized && i < kDigits; ++i) {
    // The limits are written out for ten digits; j indexes positions and must stay below kDigits.
    const uint32_t j = RandomRange(0, 9);
    const uint32_t t = pad->positions[i];
    pad->positions[i] = pad->positions[j];
    pad->positions[j] = t;
  }
  // Neighbouring keys are half a line height apart; the measured size in ActMatrixKeypadProc
  // counts on the same gap.
  const float slot = ACT_MATRIX_KEY_SIZE + FrameGetFontHeight(hdr->frameId) / 2;
  auto place = [&](int32_t code, uint32_t column, uint32_t row) {
    if (const FrameId key = FrameGetChild(hdr->frameId, code))
      FrameSetRect(key, {column * slot, msg->clientHeight - row * slot - ACT_MATRIX_KEY_SIZE},
                   {ACT_MATRIX_KEY_SIZE, ACT_MATRIX_KEY_SIZE});
  };
  // Slots fill three to a row: slot 7 is column 1 of row 2, and slot 9 is column 0 of row 3.
  // Column 1 of row 3 is never a digit's slot, which leaves it free for the clear key.
  for (uint32_t i = 0; i < kDigits; ++i)
    place(int32_t(i), pad->positions[i] % 3, pad->positions[i] / 3);
  place(ACT_MATRIX_KEYPAD_CHILD_CLEAR, 1, 3);
}

// --- the dialog

class MatrixCardDialog : public CtlInstance {
 public:
  // Creates the children under the codes that OnLayout and OnNotify look them up by.
  void OnCreate(const FrameMsgHeader* hdr, uintptr_t createParam) {
    const FrameId id = hdr->frameId;
    const FrameId title = FrameCreate(id, kTextStyles, ACT_MATRIX_CHILD_TITLE, CtlTextProc,
                                      uintptr_t(TextEncode(kTextTitle)), nullptr);
    if (title) FrameSetTextStyle(title, kTitleTextStyle);
    FrameCreate(id, kButtonStyles, ACT_MATRIX_CHILD_CANCEL, UiCtlBtnProc,
                uintptr_t(TextEncode(kTextCancel)), nullptr);
    const FrameId send = FrameCreate(id, kButtonStyles, ACT_MATRIX_CHILD_SEND, UiCtlBtnProc,
                                     uintptr_t(TextEncode(kTextSend)), nullptr);
    // The edit starts empty, so there is nothing to send yet; UpdateSend enables the button with
    // the first digit.
    if (send) FrameEnable(send, 0);
    // The answer is entered through the keypad only, and shown masked.
    if (const FrameId edit =
            FrameCreate(id, kEditStyles, ACT_MATRIX_CHILD_EDIT, UiCtlEditProc, 0, nullptr)) {
      CtlEditSetReadOnly(edit, true);
      CtlEditSetMaxChars(edit, ACT_MATRIX_ANSWER_CHARS);
    }
    FrameCreate(id, kTextStyles, ACT_MATRIX_CHILD_TEXT, CtlTextProc,
                uintptr_t(TextEncode(kTextHelp)), nullptr);
    // The grid reads the cell indexes while handling its create message and keeps no pointer to
    // them.
    FrameCreate(id, kPartStyles, ACT_MATRIX_CHILD_GRID, ActMatrixGridProc, createParam, nullptr);
    FrameCreate(id, kPartStyles, ACT_MATRIX_CHILD_KEYPAD, ActMatrixKeypadProc, 0, nullptr);
    FrameSetPlacement(id, {0, 0, 0, 0, 0});
    FrameSetSize(id, {ACT_MATRIX_WIDTH, ACT_MATRIX_HEIGHT});
  }

  // Stacks title, grid and a row; the row has the keypad on the left and, beside it, a column of
  // edit, help text, send and cancel. The three closing End calls match that inner column, the row
  // and the outer column, in that order.
  void OnLayout(Ui::CLayout& layout) override {
    const float half = FrameGetFontHeight(m_frameId) / 2;
    using L = Ui::CLayout;
    layout.BeginColumn(L::PLACE_FILL, L::PLACE_FILL, true);
    layout.AddFrame(ACT_MATRIX_CHILD_TITLE, L::PLACE_FILL, L::PLACE_NEAR, true);
    layout.AddSpace(half, L::PLACE_NEAR, L::PLACE_NEAR);
    layout.AddFrame(ACT_MATRIX_CHILD_GRID, L::PLACE_CENTER, L::PLACE_NEAR, true)
        ->SetDims({ACT_MATRIX_GRID_SIZE, ACT_MATRIX_GRID_SIZE}, 2);
    layout.AddSpace(half, L::PLACE_NEAR, L::PLACE_NEAR);
    layout.BeginRow(L::PLACE_FILL, L::PLACE_NEAR, true);
    layout.AddFrame(ACT_MATRIX_CHILD_KEYPAD, L::PLACE_NEAR, L::PLACE_NEAR, true);
    layout.AddSpace(half, L::PLACE_NEAR, L::PLACE_NEAR);
    layout.BeginColumn(L::PLACE_FILL, L::PLACE_NEAR, true);
    layout.AddFrame(ACT_MATRIX_CHILD_EDIT, L::PLACE_NEAR, L::PLACE_NEAR, true)
        ->SetDims({ACT_MATRIX_BUTTON_WIDTH, 0}, 2);
    layout.AddSpace(half, L::PLACE_NEAR, L::PLACE_NEAR);
    layout.AddFrame(ACT_MATRIX_CHILD_TEXT, L::PLACE_FILL, L::PLACE_NEAR, true);
    layout.AddSpace(half, L::PLACE_NEAR, L::PLACE_NEAR);
    layout.AddFrame(ACT_MATRIX_CHILD_SEND, L::PLACE_NEAR, L::PLACE_NEAR, true)
        ->SetDims({ACT_MATRIX_BUTTON_WIDTH, 0}, 2);
    layout.AddSpace(half, L::PLACE_NEAR, L::PLACE_NEAR);
    layout.AddFrame(ACT_MATRIX_CHILD_CANCEL, L::PLACE_NEAR, L::PLACE_NEAR, true)
        ->SetDims({ACT_MATRIX_BUTTON_WIDTH, 0}, 2);
    layout.End();
    layout.End();
    layout.End();
  }

  bool OnMessage(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    (void)reply, (void)result;
    // The parent may destroy the dialog during this call, so no member is touched after it.
    if (hdr->msgId == FRAME_MSG_NOTIFY) OnNotify(static_cast<const FrameNotifyRecord*>(param));
    return false;
  }

 private:
  FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

  // The answer, at most 32 characters with the terminator; the caller wipes it.
  void ReadAnswer(wchar (&answer)[ACT_MATRIX_ANSWER_CHARS + 1]) const {
    // Gives an empty answer when the edit is missing.
    answer[0] = 0;
    if (const FrameId edit = Child(ACT_MATRIX_CHILD_EDIT))
      CtlEditGetText(edit, answer, ACT_MATRIX_ANSWER_CHARS + 1);
    answer[ACT_MATRIX_ANSWER_CHARS] = 0;
  }

  // Enables the send button exactly when the edit holds text; a missing edit counts as empty.
  void UpdateSend() {
    const FrameId send = Child(ACT_MATRIX_CHILD_SEND);
    const FrameId edit = Child(ACT_MATRIX_CHILD_EDIT);
    if (send) FrameEnable(send, edit && CtlEditGetTextLength(edit) ? 1 : 0);
  }

  // Hands the answer to the parent, then empties the edit for another try if the dialog is still
  // there.
  void Send() {
    wchar answer[ACT_MATRIX_ANSWER_CHARS + 1];
    ReadAnswer(answer);
    // Kept in a local because the parent may destroy the dialog in the notification, after which
    // m_frameId must not be read.
    const FrameId id = m_frameId;
    // The parent gets a pointer into this stack buffer and must copy the text before it returns,
    // since the buffer is wiped next.
    FrameNotifyParent(id, ACT_MATRIX_NOTIFY_SEND, uintptr_t(answer), 0);
    // Comes before the validity check so that the early return leaves no copy behind either.
    CryptWipe(answer, sizeof(answer));
    if (!FrameIsValid(id)) return;
    if (const FrameId edit = Child(ACT_MATRIX_CHILD_EDIT)) CtlEditSetText(edit, u"");
    if (FrameIsValid(id)) UpdateSend();
  }

  void Digit(uintptr_t digit) {
    // Keeps the character computed below within '0' to '9'.
    if (digit >= kDigits) return;
    wchar answer[ACT_MATRIX_ANSWER_CHARS + 1];
    ReadAnswer(answer);
    const unsigned length = StrLen(answer);
    // With "12" entered and key 5 pressed, length is 2 and the text becomes "125". Once the text
    // is ACT_MATRIX_ANSWER_CHARS - 1 long, further digits are ignored and the answer stays as it
    // is.
    if (length + 1 < ACT_MATRIX_ANSWER_CHARS) {
      answer[length] = wchar(u'0' + digit);
      answer[length + 1] = 0;
      if (const FrameId edit = Child(ACT_MATRIX_CHILD_EDIT)) CtlEditSetText(edit, answer);
    }
    CryptWipe(answer, sizeof(answer));
    if (FrameIsValid(m_frameId)) UpdateSend();
  }

  // Picks the sender by child code first, then checks the notification code, as codes of different
  // kinds of children are not told apart otherwise.
  void OnNotify(const FrameNotifyRecord* n) {
    switch (n->childCode) {
      case ACT_MATRIX_CHILD_CANCEL:
        if (n->code == CTL_BTN_NOTIFY_CLICKED)
          FrameNotifyParent(m_frameId, ACT_MATRIX_NOTIFY_CANCEL, 0, 0);
        break;
      case ACT_MATRIX_CHILD_SEND:
        if (n->code == CTL_BTN_NOTIFY_CLICKED) Send();
        break;
      case ACT_MATRIX_CHILD_KEYPAD:
        if (n->code == ACT_MATRIX_KEYPAD_NOTIFY_DIGIT) {
          Digit(n->value1);
        } else if (n->code == ACT_MATRIX_KEYPAD_NOTIFY_CLEAR) {
          if (const FrameId edit = Child(ACT_MATRIX_CHILD_EDIT)) CtlEditSetText(edit, u"");
          if (FrameIsValid(m_frameId)) UpdateSend();
        }
        break;
      case ACT_MATRIX_CHILD_EDIT:
        // Catches changes to the edit that did not come through Digit, Send or the clear key, so
        // the send button follows the text.
        if (n->code == CTL_EDIT_NOTIFY_CHANGED) UpdateSend();
        break;
      default:
        break;
    }
  }
};

}  // namespace

uintptr_t ActMatrixCardProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return CtlInstanceProc<MatrixCardDialog>(hdr, param, reply);
}

uintptr_t ActMatrixGridProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    // Naming the frame list as the base makes the grid a list with its own create step; other
    // messages go on through FrameDefProc.
    case FRAME_MSG_CLASS_INFO:
      *static_cast<FrameClassInfo*>(param)->baseProc = CtlFrameListProc;
      return 0;
    case FRAME_MSG_CREATE: {
      // The list (the base) exists already.
      FrameDefProc(hdr, param, reply);
      // param points to the create parameter; a null param and a zero value both mean that no
      // cells are requested.
      const uintptr_t cells = param ? *static_cast<const uintptr_t*>(param) : 0;
      GridCreate(hdr->frameId, reinterpret_cast<const uint32_t*>(cells));
      // FrameDefProc has already run for this message, so control must not reach the call at the
      // end.
      return 0;
    }
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

uintptr_t ActMatrixCellProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
      // A filled slot would mean a second create, and the first state would be lost.
      ASSERTMSG(!*hdr->param, "!*hdr.param");
      *hdr->param = reinterpret_cast<uintptr_t>(new MatrixCell{hdr->frameId, CELL_PLAIN, 0});
      FrameSetMouseFlags(hdr->frameId, 0, ~0u);
      break;
    case FRAME_MSG_DESTROY:
      // The slot is cleared along with the state, so a later message that needs it trips the
      // assertion in Cell instead of reading freed memory.
      if (hdr->param && *hdr->param) {
        delete Cell(hdr);
        *hdr->param = 0;
      }
      break;
    case ACT_MATRIX_CELL_MSG_HEADER:
    case ACT_MATRIX_CELL_MSG_REQUESTED: {
      MatrixCell* cell = Cell(hdr);
      // The latest message decides both type and character; nothing turns a cell back to plain.
      cell->m_type = hdr->msgId == ACT_MATRIX_CELL_MSG_HEADER ? CELL_HEADER : CELL_REQUESTED;
      cell->character = wchar(reinterpret_cast<uintptr_t>(param));
      // PaintCell reads the new state only when the frame is painted again.
      FrameInvalidate(hdr->frameId);
      return 0;
    }
    case ACT_MATRIX_CELL_MSG_GET_INFO:
      if (reply) *static_cast<ActMatrixCellInfo*>(reply) = {Cell(hdr)->m_type, Cell(hdr)->character};
      return 0;
    case FRAME_MSG_PAINT:
      PaintCell(Cell(hdr), static_cast<const FrameMsgPaint*>(param));
      break;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

uintptr_t ActMatrixKeypadProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
      ASSERTMSG(!*hdr->param, "!*hdr.param");
      *hdr->param = reinterpret_cast<uintptr_t>(new Keypad{{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 0, 0});
      KeypadCreate(hdr->frameId);
      break;
    case FRAME_MSG_DESTROY:
      if (hdr->param && *hdr->param) {
        delete Pad(hdr);
        *hdr->param = 0;
      }
      break;
    case FRAME_MSG_MEASURE: {
      const auto* msg = static_cast<const FrameMsgMeasure*>(param);
      const float f = FrameGetFontHeight(hdr->frameId);
      // Three columns have two gaps of half a line height, which makes f; four rows have three
      // gaps, which makes 1.5 f.
      if (msg->result) *msg->result = {3 * ACT_MATRIX_KEY_SIZE + f, 4 * ACT_MATRIX_KEY_SIZE + 1.5f * f};
      return 0;
    }
    case FRAME_MSG_REMEASURED:
      KeypadLayout(hdr, static_cast<const FrameMsgRemeasured*>(param));
      return 0;
    // Translates button clicks into the keypad's own notifications, so the dialog deals with
    // digits and clear, not with buttons. Other notifications from the keys end here and are not
    // passed on.
    case FRAME_MSG_NOTIFY: {
      const auto* n = static_cast<const FrameNotifyRecord*>(param);
      if (n->code == CTL_BTN_NOTIFY_CLICKED) {
        if (n->childCode >= 0 && n->childCode < int32_t(kDigits))
          FrameNotifyParent(hdr->frameId, ACT_MATRIX_KEYPAD_NOTIFY_DIGIT, uintptr_t(n->childCode), 0);
        else if (n->childCode == ACT_MATRIX_KEYPAD_CHILD_CLEAR)
          FrameNotifyParent(hdr->frameId, ACT_MATRIX_KEYPAD_NOTIFY_CLEAR, 0, 0);
      }
      return 0;
    }
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}
