// The game view's floating windows: one constant table describes each of the
// 57 movable, closable dialogs (inventory, map, friends, commanders, vendors,
// templates, the vote), and one opener makes, re-makes, activates or destroys
// a window from its row. A window's child code under the game view is its row
// + 18; its open state and placement live in the window preference its row
// names. Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// One row of the floating window table.
struct GmFloatingDialogDef {
  FrameProc proc;          // the window's frame procedure
  const wchar* name;       // frame name
  uint32_t dlgFlags;       // class flags of the dialog frame class (0x08 keep width, 0x10 keep height)
  uint32_t styles;         // frame styles (0x20 popup)
  uint32_t flags;          // bit 0 remember the open state, bit 1 reopen without a start-menu item
  uint32_t titleTextId;    // GMVIEW_DLG_NO_TITLE: none
  uint32_t keyAction;      // GMVIEW_DLG_NO_KEY: none
  uint32_t startMenuItem;  // GMVIEW_DLG_NO_ITEM: none
  uint32_t windowPref;     // GMVIEW_DLG_NO_PREF: none
};

enum : uint32_t {
  GMVIEW_DLG_ROWS = 57,
  GMVIEW_DLG_NO_TITLE = 100298,
  GMVIEW_DLG_NO_KEY = 298,
  GMVIEW_DLG_NO_ITEM = 17,
  GMVIEW_DLG_NO_PREF = 102,
  GMVIEW_DLG_FLAG_REMEMBER = 0x1,
  GMVIEW_DLG_FLAG_REOPEN = 0x2,
  GMVIEW_DLG_KEEP_WIDTH = 0x08,
  GMVIEW_DLG_KEEP_HEIGHT = 0x10,
  // Named rows.
  DLG_AGENT_COMMANDERS = 7,  // rows 0..6
  DLG_INVENTORY = 17,
  DLG_INV_AGGREGATE = 19,
  DLG_INV_EQUIP_SET = 21,
  DLG_MAP_WINDOW = 23,
  DLG_NPC_INTERACT = 25,
  DLG_PVP_ITEM_CREATE = 38,
  DLG_SELECT_MISSION = 42,
  DLG_TEMPLATES_MANAGE = 50,
  DLG_TRADE = 53,
  DLG_VENDOR = 54,
  DLG_NPC_VENDOR = 55,
  // Placements outside the table.
  GMVIEW_PREF_VENDOR = 92,
  GMVIEW_PREF_PARTY = 72,
  GMVIEW_PREF_INV_AGGREGATE = 64,
};

// The table itself (57 rows) and the template window kinds 0..6 to rows.
extern const GmFloatingDialogDef s_floatingDialogs[GMVIEW_DLG_ROWS];
extern const uint32_t templateToDialogMap[7];

// The row of a template window kind; a kind of 7 or more is fatal (the kinds
// are the UI's own).
uint32_t GmViewTemplateDialogRow(uint32_t templateKind);

// Opens (show) or closes the row's window. A window that exists is brought to
// the front and returned when createParam is 0, else made again with the new
// parameter. Returns the window, 0 when closed. A row of 57 or more is fatal.
FrameId GmViewShowFloatingDialog(FrameId view, uint32_t row, bool show, uintptr_t createParam);
// Opens the row when it has no window, else closes it.
void GmViewToggleFloatingDialog(FrameId view, uint32_t row, uintptr_t createParam);
// Places the window from the preference; the width (height) is set to 0 unless
// kept.
void GmViewRestoreDialogPlacement(FrameId dialog, bool keepWidth, bool keepHeight, uint32_t windowPref);
// Stores the window's position in the preference.
void GmViewSaveDialogPlacement(FrameId dialog, uint32_t windowPref);
// Closes the two NPC windows (rows 25 and 55).
void GmViewCloseNpcDialogs(FrameId view);
// Asks every floating window but the trade window to close, then closes the
// chat's edit line (message 70 to child 12).
void GmViewCloseAllDialogs(FrameId view);
// Reopens the rows whose open state was remembered (game view creation).
void GmViewReopenDialogs(FrameId view);
// Titles and hot-key texts again after a key remap.
void GmViewRetitleDialogs(FrameId view);
// A dialog of the game view ended a move or resize (notice 0x10000083): saves
// its placement under its row's preference, the vendor's under 92, the party
// window's under 72.
void GmViewOnDialogMoved(FrameId view, FrameId dialog);
// A notification from the floating window of the row (child codes 18..74).
void GmViewOnDialogNotify(FrameId view, uint32_t row, const FrameNotifyRecord& notify);
