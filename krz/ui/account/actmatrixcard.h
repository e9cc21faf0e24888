// The matrix-card dialog (frame name "MatrixCard", title text 58760): dialog 2
// of the login frame (child code 12). It shows an empty 9 x 9 security card
// grid with the three cells the server asks for marked "1", "2" and "3", and
// takes the digits through a keypad whose keys are shuffled on every layout.
// The answer is a secret: copies are wiped after use and it is never logged.
// Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

constexpr unsigned MATRIX_ROW_COUNT = 9;
constexpr unsigned MATRIX_COLUMN_COUNT = 9;
constexpr unsigned ACT_MATRIX_CELLS_REQUESTED = 3;
// The grid's frame list: 10 x 10 items (row 0 and column 0 the headers).
constexpr unsigned ACT_MATRIX_GRID_SIDE = MATRIX_COLUMN_COUNT + 1;
constexpr unsigned ACT_MATRIX_GRID_ITEMS = ACT_MATRIX_GRID_SIDE * ACT_MATRIX_GRID_SIDE;
// The list item of a card cell index c (0..80): row c / 9, column c % 9.
constexpr unsigned ActMatrixGridItem(uint32_t cell) {
  return cell % MATRIX_COLUMN_COUNT + (cell / MATRIX_COLUMN_COUNT) * ACT_MATRIX_GRID_SIDE + 11;
}
// The answer: at most this many characters (the keypad appends while
// length + 1 stays below it); the login frame sends at most 10.
constexpr unsigned ACT_MATRIX_ANSWER_CHARS = 32;

enum : int32_t {
  ACT_MATRIX_CHILD_TITLE = 0,   // text 58760
  ACT_MATRIX_CHILD_CANCEL = 1,  // text 24
  ACT_MATRIX_CHILD_SEND = 2,    // text 31, disabled until the answer has a digit
  ACT_MATRIX_CHILD_EDIT = 3,    // the answer
  ACT_MATRIX_CHILD_TEXT = 4,    // text 58761
  ACT_MATRIX_CHILD_GRID = 5,
  ACT_MATRIX_CHILD_KEYPAD = 6,
};

// Notifications to the owner (the login frame).
enum : uint32_t {
  ACT_MATRIX_NOTIFY_CANCEL = 6,
  // Parameter: const wchar* (the answer), valid during the notification only.
  ACT_MATRIX_NOTIFY_SEND = 7,
};

// The dialog is centred on its owner at this size.
constexpr float ACT_MATRIX_WIDTH = 420.0f;
constexpr float ACT_MATRIX_HEIGHT = 480.0f;
constexpr float ACT_MATRIX_GRID_SIZE = 256.0f;
constexpr float ACT_MATRIX_BUTTON_WIDTH = 120.0f;

// The dialog; create parameter const uint32_t* (three card cell indexes;
// an index above 80 marks nothing and is logged).
uintptr_t ActMatrixCardProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The grid: create parameter as the dialog's. A frame list whose item codes
// are the item indexes 0..99 (row x 10 + column, row 0 at the top).
uintptr_t ActMatrixGridProc(const FrameMsgHeader* hdr, void* param, void* reply);

// A cell: type 0 plain, 1 header, 2 requested.
constexpr uint32_t ACT_MATRIX_CELL_TYPES = 3;
enum : uint32_t {
  ACT_MATRIX_CELL_MSG_HEADER = 70,     // param: the character shown
  ACT_MATRIX_CELL_MSG_REQUESTED = 71,  // param: the character shown
};
constexpr uint32_t ACT_MATRIX_CELL_COLOR_HEADER = 0x7F0000FF;
constexpr uint32_t ACT_MATRIX_CELL_COLOR_REQUESTED = 0x7F00FF00;
constexpr uint32_t ACT_MATRIX_CELL_ART = 282827;
constexpr uint32_t ACT_MATRIX_CELL_ART_SIZE = 32;  // square, drawn whole over the cell
// The type and character of a cell (test look-up): reply ActMatrixCellInfo*.
constexpr uint32_t ACT_MATRIX_CELL_MSG_GET_INFO = 72;
struct ActMatrixCellInfo {
  uint32_t type;
  wchar character;  // 0: none
};
uintptr_t ActMatrixCellProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The keypad: children 0..9 the digits, 10 the clear key (text 61655). On
// every size change the digit keys take new places: slot p (0..9) is column
// p % 3 and row p / 3 from the top, each slot 32 + half the font height
// square, the keys 32 x 32; the clear key stays in column 1 of the fourth row.
constexpr float ACT_MATRIX_KEY_SIZE = 32.0f;
constexpr int32_t ACT_MATRIX_KEYPAD_CHILD_CLEAR = 10;
enum : uint32_t {
  ACT_MATRIX_KEYPAD_NOTIFY_DIGIT = 6,  // param: the digit 0..9
  ACT_MATRIX_KEYPAD_NOTIFY_CLEAR = 7,
};
uintptr_t ActMatrixKeypadProc(const FrameMsgHeader* hdr, void* param, void* reply);
