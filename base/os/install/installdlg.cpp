/*
 * Lets the player choose an installation folder in a modal window with an edit field, a folder
 * tree, OK and Cancel. The tree is a flat array of nodes linked by index, and a second array lists
 * the nodes now visible, one per row; opening or closing a folder rebuilds that row list.
 * Subfolders are read from disk only when a folder is first opened. Input handlers change the
 * selection, scroll position, focus or result, and the modal loop runs until the result is no
 * longer negative. OK takes effect only after the folder has been checked and created, so the
 * dialog stays open after a refusal.
 */
#include "base/os/install/installdlg.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "base/os/install/install.h"
#include "base/os/osedit.h"
#include "base/os/osinput.h"
#include "base/os/ospath.h"
#include "base/os/osutf.h"
#include "base/rtl/assert.h"
#include "base/rtl/log.h"

namespace {

// One hook for the whole process, called from the dialog's idle handler.
InstallChooserHook s_hook = nullptr;
void* s_hookContext = nullptr;

// Colours, blue-green-red.
constexpr uint8_t kHighlight[3] = {0xD7, 0x78, 0x00};
// Marks the selected row while the focus is elsewhere, so the selection stays visible.
constexpr uint8_t kInactive[3] = {0xD9, 0xD9, 0xD9};

constexpr int kMargin = 10;
constexpr int kIndent = 16;
constexpr int kScrollbarWidth = 14;
// Rows scrolled for each full notch of the wheel.
constexpr unsigned kWheelRows = 3;

}  // namespace


CInstallFolderDialog::CInstallFolderDialog(const wchar* initial, unsigned chars)
    : COsWindow(nullptr, 470, 290, true), m_chars(chars), m_edit(false, false, MAX_PATH - 1) {
  // The window's title, the two labels and the buttons.
  const unsigned items[] = {0, ITEM_LOCATION, ITEM_FOLDERS, ITEM_OK, ITEM_CANCEL};
  // Parallel to the items above: the title gets text 3, the location label text 1, and so on.
  const unsigned texts[] = {3, 1, 2, 6, 7};
  InstallSetDlgTexts(this, 5, items, texts);
  // Needed before Rebuild() below, because the number of rows on a page is worked out from the
  // font height.
  m_font = FontAdd(12, false, false);
  // The edit field shows "/" separators, as the player types them.
  for (const wchar* p = initial; p && *p && m_initial.size() < MAX_PATH - 1; ++p)
    m_initial += *p == u'\\' ? u'/' : *p;
  m_edit.SetText(m_initial);
  const char* home = getenv("HOME");
  // A home of "/" is left out, since it would repeat the root added below; an unset or relative
  // one gives no entry either.
  if (home && home[0] == '/' && strcmp(home, "/") != 0) {
    // Trailing slashes are dropped, so "/home/a/" becomes "/home/a" and the paths of its
    // subfolders get a single separator.
    std::string path = home;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    AddRoot(path, path);
  }
  AddRoot("/", "/");
  Rebuild();
}

// --- the tree

void CInstallFolderDialog::AddRoot(const std::string& name, const std::string& path) {
  Node node;
  node.name = name;
  node.path = path;
  // A parent of -1 marks a top-level entry; Rebuild() starts from these.
  node.parent = -1;
  node.depth = 0;
  m_nodes.push_back(std::move(node));
}

// Reads a folder's subfolders once: hidden ones skipped, sorted ignoring case.
void CInstallFolderDialog::List(int index) {
  if (m_nodes[size_t(index)].listed) return;
  // Set before reading, so a folder that cannot be opened is not tried again: it counts as having
  // no subfolders and loses its expander.
  m_nodes[size_t(index)].listed = true;
  // A copy, not a reference: adding nodes below can move the whole array.
  std::string base = m_nodes[size_t(index)].path;
  std::vector<std::string> names;
  if (DIR* dir = opendir(base.c_str())) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      // Paths are wide text here: a name that is not UTF-8 would come back
      // as another folder's name, so it is not offered.
      if (OsTextUtf8(OsTextUtf16(entry->d_name), 0, std::u16string::npos) != entry->d_name) continue;
      // Some file systems do not report the type, and a link reports only that it is a link. Both
      // go through stat, which follows links, so a link to a folder is offered and a dangling one
      // is not.
      bool folder = entry->d_type == DT_DIR;
      if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
        struct stat st;
        std::string full = (base == "/" ? "" : base) + "/" + entry->d_name;
        folder = stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      }
      if (folder) names.push_back(entry->d_name);
    }
    closedir(dir);
  }
  // Names equal but for case fall back to byte order, so "Games" always comes before "games",
  // whatever order the disk gives.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    int order = strcasecmp(a.c_str(), b.c_str());
    return order ? order < 0 : a < b;
  });
  int depth = m_nodes[size_t(index)].depth + 1;
  for (const std::string& name : names) {
    Node node;
    node.name = name;
    // For the root the base is left empty, giving "/usr" and not "//usr".
    node.path = (base == "/" ? "" : base) + "/" + name;
    node.parent = index;
    node.depth = depth;
    m_nodes.push_back(std::move(node));
    // The parent is looked up by index again, because the push_back above may have moved it. Nodes
    // are only appended, so an index stays valid as a handle.
    m_nodes[size_t(index)].children.push_back(int(m_nodes.size() - 1));
  }
}

void CInstallFolderDialog::Expand(int node) {
  List(node);
  // With no subfolders the visible rows do not change, so no rebuild is needed.
  if (m_nodes[size_t(node)].children.empty()) return;  // its box goes
  m_nodes[size_t(node)].expanded = true;
  Rebuild();
}

void CInstallFolderDialog::Collapse(int node) {
  // Subfolders keep their own expanded flags, so opening this folder again shows the branch as it
  // was.
  m_nodes[size_t(node)].expanded = false;
  // A selection inside moves up to the folder that closes.
  for (int at = m_selected; at >= 0; at = m_nodes[size_t(at)].parent)
    if (m_nodes[size_t(at)].parent == node) {
      // Set directly and not through Select(), which would overwrite the text in the edit field.
      m_selected = node;
      break;
    }
  Rebuild();
}

// Walks the open part of the tree depth first with its own stack. Entries are pushed in reverse so
// that they pop in order: with top-level nodes 0 and 1, node 1 is pushed first and node 0 becomes
// row 0.
void CInstallFolderDialog::Rebuild() {
  m_rows.clear();
  std::vector<int> stack;
  for (size_t i = m_nodes.size(); i-- > 0;)
    if (m_nodes[i].parent < 0) stack.push_back(int(i));
  while (!stack.empty()) {
    int node = stack.back();
    stack.pop_back();
    m_rows.push_back(node);
    const Node& n = m_nodes[size_t(node)];
    if (n.expanded)
      for (size_t i = n.children.size(); i-- > 0;) stack.push_back(n.children[i]);
  }
  // The list may have become shorter, so the scroll position is clamped again.
  ScrollTo(int(m_top));
}

// Gives the row of the selected node, or -1 if no visible row shows it. Rows change with each
// rebuild, so the selection is kept as a node and looked up here.
int CInstallFolderDialog::Selected() const {
  for (size_t row = 0; row < m_rows.size(); ++row)
    if (m_rows[row] == m_selected) return int(row);
  return -1;
}

const std::string& CInstallFolderDialog::RowPath(unsigned row) const {
  ASSERT(row < m_rows.size());
  return m_nodes[size_t(m_rows[row])].path;
}

// A folder not read yet gets an expander without anyone knowing whether it has subfolders; that
// saves reading every folder on display.
bool CInstallFolderDialog::RowHasExpander(unsigned row) const {
  const Node& n = m_nodes[size_t(m_rows[row])];
  return !n.listed || !n.children.empty();
}

bool CInstallFolderDialog::RowExpanded(unsigned row) const {
  return m_nodes[size_t(m_rows[row])].expanded;
}

// Selecting a folder puts it, joined with the product folder name, into the
// edit field.
void CInstallFolderDialog::Select(int row) {
  if (m_rows.empty()) return;
  // Out-of-range rows are clamped here, so the key handlers can pass row - 1 or row + page without
  // checks.
  row = std::clamp(row, 0, int(m_rows.size()) - 1);
  m_selected = m_rows[size_t(row)];
  const std::string& path = m_nodes[size_t(m_selected)].path;
  std::u16string joined = OsTextUtf16((path == "/" ? "" : path) + "/" + InstallGetString(0));
  // A joined path that would not fit MAX_PATH with its terminator is replaced by the dialog's
  // initial text.
  m_edit.SetText(joined.size() < MAX_PATH ? joined : m_initial);
  KeepSelectionInView();
}

// Counts whole rows only: 166 pixels inside and a font height of 14 make rows of 18 and a page of
// 9. The minimum of 1 keeps paging and scrolling working in a very low window.
unsigned CInstallFolderDialog::PageRows() const {
  WinRect inner = TreeInner();
  unsigned row = FontGetHeight(m_font) + 4;
  return std::max(1u, unsigned(inner.bottom - inner.top) / row);
}

void CInstallFolderDialog::ScrollTo(int top) {
  // The largest top that still fills the page: 20 rows at 9 to a page give 11. When everything
  // fits it is 0.
  int last = std::max(0, int(m_rows.size()) - int(PageRows()));
  m_top = unsigned(std::clamp(top, 0, last));
}

// Scrolls as little as possible. With 9 rows to a page and top 0, selecting row 9 moves the top to
// 1, which puts that row last on the page.
void CInstallFolderDialog::KeepSelectionInView() {
  int row = Selected();
  if (row < 0) return;
  if (unsigned(row) < m_top) ScrollTo(row);
  else if (unsigned(row) >= m_top + PageRows()) ScrollTo(row - int(PageRows()) + 1);
}

// --- geometry

WinRect CInstallFolderDialog::ItemRect(unsigned id) const {
  // Labels and edit field hang from the top and the buttons from the bottom; the tree takes the
  // height in between and ends 10 pixels above the buttons.
  int32_t w = int32_t(GetWidth()), h = int32_t(GetHeight());
  switch (id) {
    case ITEM_LOCATION: return {kMargin, 8, w - kMargin, 24};
    case ITEM_EDIT: return {kMargin, 26, w - kMargin, 48};
    case ITEM_FOLDERS: return {kMargin, 56, w - kMargin, 72};
    case ITEM_TREE: return {kMargin, 74, w - kMargin, h - 46};
    case ITEM_OK: return {w - 180, h - 36, w - 100, h - 12};
    case ITEM_CANCEL: return {w - 90, h - 36, w - kMargin, h - 12};
    default: return {0, 0, 0, 0};
  }
}

bool CInstallFolderDialog::HasScrollbar() const { return m_rows.size() > PageRows(); }

WinRect CInstallFolderDialog::TreeInner() const { return OsRectInset(ItemRect(ITEM_TREE), 2); }

WinRect CInstallFolderDialog::Scrollbar() const {
  WinRect inner = TreeInner();
  return {inner.right - kScrollbarWidth, inner.top, inner.right, inner.bottom};
}

WinRect CInstallFolderDialog::Thumb() const {
  return OsScrollThumb(Scrollbar(), unsigned(m_rows.size()), PageRows(), m_top);
}

WinRect CInstallFolderDialog::RowRect(unsigned row) const {
  // A row that is scrolled out or does not exist gets an empty rectangle.
  if (row < m_top || row >= m_top + PageRows() || row >= m_rows.size()) return {0, 0, 0, 0};
  WinRect inner = TreeInner();
  int32_t height = int32_t(FontGetHeight(m_font)) + 4;
  int32_t top = inner.top + int32_t(row - m_top) * height;
  int32_t right = HasScrollbar() ? Scrollbar().left : inner.right;
  return {inner.left, top, right, top + height};
}

WinRect CInstallFolderDialog::ExpanderRect(unsigned row) const {
  WinRect r = RowRect(row);
  if (r.right <= r.left) return r;
  // Each level moves the 9-pixel box 16 pixels to the right, so depth 2 starts 36 pixels from the
  // row's left edge.
  int32_t left = r.left + 4 + m_nodes[size_t(m_rows[row])].depth * kIndent;
  int32_t top = r.top + (r.bottom - r.top - 9) / 2;
  return {left, top, left + 9, top + 9};
}

// --- input

void CInstallFolderDialog::OnIdle() {
  if (s_hook) s_hook(s_hookContext, this);
}

void CInstallFolderDialog::OnInput(const OsMsg& msg) {
  // Once a result is set, input still in the queue must not change it.
  if (m_result >= 0) return;
  switch (msg.type) {
    case OS_INPUT_KEY_DOWN:
      OnKey(msg.code);
      break;
    case OS_INPUT_CHAR:
      OnChar(msg.code);
      break;
    case OS_INPUT_BUTTON_DOWN:
      if (msg.code != 0) return;
      OnButtonDown(msg.x, msg.y, (msg.flags & 1) != 0);
      break;
    case OS_INPUT_BUTTON_UP:
      if (msg.code != 0) return;
      OnButtonUp(msg.x, msg.y);
      break;
    case OS_INPUT_MOUSE_MOVE: {
      // A negative offset means that the scrollbar thumb is not being dragged.
      if (m_dragOffset < 0) return;
      if (!(WinGetAsyncKeyState(VK_LBUTTON) & 0x8000)) {  // released elsewhere
        m_dragOffset = -1;
        return;
      }
      WinRect track = Scrollbar(), thumb = Thumb();
      int32_t span = (track.bottom - track.top) - (thumb.bottom - thumb.top);
      int32_t rows = int32_t(m_rows.size()) - int32_t(PageRows());
      // Without room to move or rows to scroll there is nothing to do, and the division below
      // would have a zero divisor.
      if (span <= 0 || rows <= 0) return;
      int32_t at = msg.y - m_dragOffset - track.top;
      // Maps the thumb's travel to rows, rounded to the nearest. With a span of 120 and 11 hidden
      // rows, 60 pixels give (660 + 60) / 120 = 6. The 64-bit product cannot overflow, and
      // positions beyond the track are clamped by ScrollTo().
      ScrollTo(int((int64_t(at) * rows + span / 2) / span));
      break;
    }
    case OS_INPUT_WHEEL: {
      // Small wheel steps add up until they make a notch. With WHEEL_DELTA at 120, three steps of
      // 50 give one notch and leave 30 for later. The cast is needed because turning the other way
      // arrives as a negative amount in an unsigned field.
      m_wheel += int32_t(msg.code);
      int notches = m_wheel / WHEEL_DELTA;
      m_wheel -= notches * WHEEL_DELTA;
      if (!notches) return;
      ScrollTo(int(m_top) - notches * int(kWheelRows));
      break;
    }
    // A lost capture is not an end: the window releases the capture itself
    // just before the button's release arrives here.
    default:
      return;
  }
  if (m_result < 0) Redraw();
}

void CInstallFolderDialog::SetFocusItem(unsigned id) {
  for (unsigned i = 0; i < 4; ++i)
    if (kFocusOrder[i] == id) m_focus = i;
}

// The result is 0 for Cancel and 1 for an accepted folder; while it is negative the dialog stays
// open.
void CInstallFolderDialog::Press(unsigned id) {
  if (id == ITEM_OK) Accept();
  else if (id == ITEM_CANCEL) m_result = 0;
}

// OK: the folder is checked and made when missing (the player is told why it
// cannot be used or made, and the dialog stays open); a folder that would not
// fit the caller's buffer is refused the same way.
void CInstallFolderDialog::Accept() {
  wchar path[MAX_PATH];
  const std::u16string& edit = m_edit.Text();
  size_t n = std::min<size_t>(edit.size(), MAX_PATH - 1);
  memcpy(path, edit.data(), n * sizeof(wchar));
  path[n] = 0;
  // The smaller of the two limits applies, so an accepted path fits both the local and the
  // caller's buffer. The folder is created only if the check has passed.
  if (InstallCheckFolder(GetWindow(), std::min(m_chars, MAX_PATH), path) &&
      InstallCreateFolder(GetWindow(), path)) {
    // Taken from the buffer and not from the edit field, so it is exactly the path that was
    // checked and created.
    m_chosen = path;
    m_result = 1;
  }
}

bool CInstallFolderDialog::OnAccessKey(uint32_t key) {
  uint32_t c = OsAccessKeyLetter(key);
  if (!c) return false;
  // A label cannot take the focus, so its key moves to the control below it, while a button's key
  // presses the button. If two texts share a letter, the first in this list wins.
  for (unsigned id : {ITEM_LOCATION, ITEM_FOLDERS, ITEM_OK, ITEM_CANCEL}) {
    if (OsAccessChar(GetItemText(id)) != c) continue;
    if (id == ITEM_LOCATION) SetFocusItem(ITEM_EDIT);
    else if (id == ITEM_FOLDERS) SetFocusItem(ITEM_TREE);
    else Press(id);
    return true;
  }
  return false;
}

void CInstallFolderDialog::OnKey(uint32_t key) {
  // The key state as of this message (the queue may hold the release already).
  if (WinGetKeyState(VK_MENU) & 0x8000) {
    // With Alt held the key goes no further, whether or not a letter matched.
    OnAccessKey(key);
    return;
  }
  switch (key) {
    case OS_KEY_TAB:
      // Adding 3 modulo 4 is one step back without going negative: from 0 it leads to 3.
      m_focus = WinGetKeyState(VK_SHIFT) & 0x8000 ? (m_focus + 3) % 4 : (m_focus + 1) % 4;
      return;
    case OS_KEY_ENTER:
    case OS_KEY_KEYPAD_ENTER:
      // Enter means OK from the edit field and the tree too; only a focused Cancel button changes
      // that.
      Press(Focus() == ITEM_CANCEL ? ITEM_CANCEL : ITEM_OK);
      return;
    case OS_KEY_ESCAPE:
      Press(ITEM_CANCEL);
      return;
    default:
      break;
  }
  switch (Focus()) {
    case ITEM_EDIT:
      m_edit.OnKey(this, m_font, key);
      break;
    case ITEM_TREE:
      OnTreeKey(key);
      break;
    default:
      if (key == OS_KEY_SPACE) Press(Focus());
      break;
  }
}

void CInstallFolderDialog::OnChar(uint32_t unit) {
  if (Focus() == ITEM_EDIT) m_edit.OnChar(unit);
}

void CInstallFolderDialog::OnTreeKey(uint32_t key) {
  int row = Selected();
  // One row less than a page, so a row of the old view stays visible as a point of reference.
  int page = std::max(1, int(PageRows()) - 1);
  switch (key) {
    case OS_KEY_UP:
      Select(row < 0 ? 0 : row - 1);
      break;
    case OS_KEY_DOWN:
      Select(row < 0 ? 0 : row + 1);
      break;
    case OS_KEY_PRIOR:
      Select(row < 0 ? 0 : row - page);
      break;
    case OS_KEY_NEXT:
      Select(row < 0 ? 0 : row + page);
      break;
    case OS_KEY_HOME:
      Select(0);
      break;
    case OS_KEY_END:
      Select(int(m_rows.size()) - 1);
      break;
    case OS_KEY_RIGHT:
      if (row < 0) {
        Select(0);
      } else if (!RowExpanded(unsigned(row))) {
        // The first press opens the folder and the next one steps into it. On a folder without
        // subfolders nothing opens, and the selection stays.
        Expand(m_rows[size_t(row)]);
      } else {
        Select(row + 1);  // the first subfolder
      }
      break;
    case OS_KEY_LEFT:
      if (row < 0) {
        Select(0);
      } else if (RowExpanded(unsigned(row))) {
        Collapse(m_rows[size_t(row)]);
      } else if (int parent = m_nodes[size_t(m_rows[size_t(row)])].parent; parent >= 0) {
        // The parent is a node index while Select() takes a row, so the row has to be searched
        // for. A top-level folder has no parent, and the key does nothing.
        for (size_t r = 0; r < m_rows.size(); ++r)
          if (m_rows[r] == parent) Select(int(r));
      }
      break;
    default:
      break;
  }
}

void CInstallFolderDialog::OnButtonDown(int32_t x, int32_t y, bool doubleClick) {
  if (OsRectContains(ItemRect(ITEM_EDIT), x, y)) {
    SetFocusItem(ITEM_EDIT);
    m_edit.OnClick(this, m_font, x, y, doubleClick);
    return;
  }
  for (unsigned id : {ITEM_OK, ITEM_CANCEL})
    if (OsRectContains(ItemRect(id), x, y)) {
      SetFocusItem(id);
      // Only remembered here; the button acts when the mouse is released over it.
      m_pressed = id;
      return;
    }
  if (!OsRectContains(TreeInner(), x, y)) return;
  SetFocusItem(ITEM_TREE);
  if (HasScrollbar() && OsRectContains(Scrollbar(), x, y)) {
    WinRect thumb = Thumb();
    int page = int(PageRows());
    // A click beside the thumb scrolls one page towards the click. On the thumb, the distance from
    // its top edge is kept so that it does not jump when dragged.
    if (y < thumb.top) ScrollTo(int(m_top) - page);
    else if (y >= thumb.bottom) ScrollTo(int(m_top) + page);
    else m_dragOffset = y - thumb.top;
    return;
  }
  unsigned height = FontGetHeight(m_font) + 4;
  unsigned row = m_top + unsigned(y - TreeInner().top) / height;
  // Excludes the strip below the last whole row and the empty space after the last folder.
  if (row >= m_rows.size() || row >= m_top + PageRows()) return;
  int node = m_rows[row];
  // The hit area is 2 pixels larger on each side than the drawn box, which makes it easier to hit.
  bool onBox = RowHasExpander(row) && OsRectContains(OsRectInset(ExpanderRect(row), -2), x, y);
  // A click on the box opens or closes the folder without changing the selection or the edit text.
  if (!onBox) Select(int(row));
  if (onBox || doubleClick) {
    if (m_nodes[size_t(node)].expanded) Collapse(node);
    else Expand(node);
  }
}

void CInstallFolderDialog::OnButtonUp(int32_t x, int32_t y) {
  unsigned pressed = m_pressed;
  m_pressed = 0;
  m_dragOffset = -1;
  // Releasing outside the button that was pressed cancels the click.
  if (pressed && OsRectContains(ItemRect(pressed), x, y)) Press(pressed);
}

// --- painting

void CInstallFolderDialog::OnPaint(uint8_t* pixels, unsigned width) {
  for (unsigned id : {ITEM_LOCATION, ITEM_FOLDERS})
    TextDraw(m_font, OS_COLOUR_BLACK, ItemRect(id), OS_TEXT_VCENTER | OS_TEXT_ACCESS_KEY, GetItemText(id),
             nullptr);
  PaintEdit(pixels, width);
  PaintTree(pixels, width);
  PaintButton(pixels, width, ITEM_OK);
  PaintButton(pixels, width, ITEM_CANCEL);
}

void CInstallFolderDialog::PaintEdit(uint8_t* pixels, unsigned width) {
  m_edit.Paint(this, OsCanvas{pixels, width, GetHeight()}, m_font, ItemRect(ITEM_EDIT),
               Focus() == ITEM_EDIT, true);
}

void CInstallFolderDialog::PaintTree(uint8_t* pixels, unsigned width) {
  OsCanvas canvas{pixels, width, GetHeight()};
  WinRect box = ItemRect(ITEM_TREE);
  canvas.Fill(box, OS_COLOUR_WHITE);
  canvas.Frame(box, Focus() == ITEM_TREE ? OS_COLOUR_DARK : OS_COLOUR_BORDER);
  bool focused = Focus() == ITEM_TREE;
  for (unsigned row = m_top; row < m_rows.size() && row < m_top + PageRows(); ++row) {
    WinRect r = RowRect(row);
    WinRect expander = ExpanderRect(row);
    const Node& node = m_nodes[size_t(m_rows[row])];
    if (RowHasExpander(row)) {
      canvas.Frame(expander, OS_COLOUR_BORDER);
      int32_t midY = (expander.top + expander.bottom) / 2, midX = (expander.left + expander.right) / 2;
      canvas.Fill({expander.left + 2, midY, expander.right - 2, midY + 1}, OS_COLOUR_BLACK);
      // The horizontal bar alone is a minus sign; a closed folder gets the vertical bar too,
      // making a plus.
      if (!node.expanded) canvas.Fill({midX, expander.top + 2, midX + 1, expander.bottom - 2}, OS_COLOUR_BLACK);
    }
    // The text starts after the expander's place even if none is drawn, so names of one level line
    // up.
    int32_t textLeft = expander.right + 5;
    WinRect text = {textLeft, r.top, r.right, r.bottom};
    const uint8_t* colour = OS_COLOUR_BLACK;
    if (m_rows[row] == m_selected) {
      int32_t textWidth = int32_t(TextGetWidth(m_font, node.name.c_str()));
      // Covers just the name, cut off at the row's right edge so that it does not run into the
      // scrollbar.
      WinRect mark = {textLeft - 2, r.top + 1, std::min(r.right, textLeft + textWidth + 2), r.bottom - 1};
      canvas.Fill(mark, focused ? kHighlight : kInactive);
      if (focused) colour = OS_COLOUR_WHITE;
    }
    TextDraw(m_font, colour, text, OS_TEXT_VCENTER, node.name.c_str(), nullptr);
  }
  if (HasScrollbar()) {
    canvas.Fill(Scrollbar(), OS_COLOUR_TRACK);
    canvas.Fill(OsRectInset(Thumb(), 1), OS_COLOUR_THUMB);
  }
}

void CInstallFolderDialog::PaintButton(uint8_t* pixels, unsigned width, unsigned id) {
  // The default button (OK) gets a second frame.
  OsPaintButton(this, OsCanvas{pixels, width, GetHeight()}, m_font, ItemRect(id), GetItemText(id),
                m_pressed == id, id == ITEM_OK, Focus() == id, true);
}

// --- the modal run

void InstallChooserSetTestHook(InstallChooserHook hook, void* context) {
  s_hook = hook;
  // Only the pointer is kept, so the context must live as long as the hook is set.
  s_hookContext = context;
}

// The path is both input and output: it fills the edit field at the start and is overwritten only
// when 1 is returned. Cancel, a closed window and a failure to show the dialog return 0 and leave
// it as it was.
int InstallChooseFolder(unsigned chars, wchar* path) {
  ASSERT(chars && path);
  CInstallFolderDialog dialog(path, chars);
  if (!dialog.GetWindow()) {
    LogMsgA(2, "The installation folder chooser could not be shown");
    return 0;
  }
  // Other dialog windows get no key or mouse input while it runs; without a
  // display, or when the player closes it, the run ends as a Cancel.
  dialog.SetModal(true);
  dialog.Redraw();
  // Ends on a result, on the loss of the window or when the pump gives up; in the last two cases
  // the result may still be negative, which the test for 1 below treats as Cancel.
  while (dialog.Result() < 0 && dialog.GetWindow() && OsWindowPump(true)) {
  }
  dialog.SetModal(false);
  if (dialog.Result() != 1) return 0;
  const std::u16string& chosen = dialog.Chosen();
  ASSERT(chosen.size() < chars);  // the folder check refused longer ones
  // Bounds the copy by itself, leaving room for the terminator, and does not depend on the
  // assertion.
  size_t n = std::min<size_t>(chosen.size(), chars - 1);
  memcpy(path, chosen.data(), n * sizeof(wchar));
  path[n] = 0;
  return 1;
}
