// The installation folder chooser behind InstallChooseFolder: a dialog window
// with the path in an edit field, a folder tree (the home folder and "/", each
// folder listed on its first expansion), OK and Cancel. Declared here for its
// tests; the program calls InstallChooseFolder (install.h).
#pragma once

#include <string>
#include <vector>

#include "base/os/osedit.h"
#include "base/os/oswindow.h"

class CInstallFolderDialog : public COsWindow {
 public:
  // Item ids: the two labels, the edit field, the tree and the two buttons.
  enum : unsigned {
    ITEM_OK = 1,
    ITEM_CANCEL = 2,
    ITEM_LOCATION = 101,
    ITEM_FOLDERS = 102,
    ITEM_EDIT = 103,
    ITEM_TREE = 104,
  };

  // initial: the path shown at first; chars: the caller's buffer, so that a
  // path that would not fit is refused while the dialog is still open.
  CInstallFolderDialog(const wchar* initial, unsigned chars);

  void OnIdle() override;
  void OnInput(const OsMsg& msg) override;
  void OnPaint(uint8_t* pixels, unsigned width) override;

  // -1 while open, 1 after an accepted OK, 0 after Cancel.
  int Result() const { return m_result; }
  // The accepted folder (its full form).
  const std::u16string& Chosen() const { return m_chosen; }

  // --- what tests look at
  unsigned Focus() const { return kFocusOrder[m_focus]; }
  const std::u16string& EditText() const { return m_edit.Text(); }
  unsigned EditCaret() const { return m_edit.Caret(); }
  unsigned EditSelectionStart() const { return m_edit.SelectionStart(); }
  unsigned EditSelectionEnd() const { return m_edit.SelectionEnd(); }
  WinRect ItemRect(unsigned id) const;
  unsigned Font() const { return m_font; }
  // Rows of the tree as shown (expanded folders open), the selected row (-1:
  // none) and the first row in view.
  unsigned RowCount() const { return unsigned(m_rows.size()); }
  const std::string& RowPath(unsigned row) const;
  int Selected() const;
  unsigned TopRow() const { return m_top; }
  unsigned PageRows() const;
  // A row's rectangle and its expansion box (empty when the row is out of view).
  WinRect RowRect(unsigned row) const;
  WinRect ExpanderRect(unsigned row) const;
  // Whether the row shows an expansion box (unlisted, or listed with folders).
  bool RowHasExpander(unsigned row) const;
  bool RowExpanded(unsigned row) const;

 private:
  struct Node {
    std::string name;  // shown
    std::string path;  // OS form
    int parent;
    int depth;
    std::vector<int> children;
    bool listed = false;
    bool expanded = false;
  };
  static constexpr unsigned kFocusOrder[4] = {ITEM_EDIT, ITEM_TREE, ITEM_OK, ITEM_CANCEL};

  void AddRoot(const std::string& name, const std::string& path);
  void List(int node);
  void Expand(int node);
  void Collapse(int node);
  void Rebuild();
  void Select(int row);
  void ScrollTo(int top);
  void KeepSelectionInView();
  WinRect TreeInner() const;
  WinRect Scrollbar() const;
  WinRect Thumb() const;
  bool HasScrollbar() const;
  void OnKey(uint32_t key);
  bool OnAccessKey(uint32_t key);
  void OnTreeKey(uint32_t key);
  void OnButtonDown(int32_t x, int32_t y, bool doubleClick);
  void OnButtonUp(int32_t x, int32_t y);
  void OnChar(uint32_t unit);
  void SetFocusItem(unsigned id);
  void Press(unsigned id);
  void Accept();
  void PaintEdit(uint8_t* pixels, unsigned width);
  void PaintTree(uint8_t* pixels, unsigned width);
  void PaintButton(uint8_t* pixels, unsigned width, unsigned id);

  unsigned m_chars;
  unsigned m_font = 0;
  int m_result = -1;
  COsEdit m_edit;
  std::u16string m_initial, m_chosen;
  unsigned m_focus = 0;
  std::vector<Node> m_nodes;
  std::vector<int> m_rows;  // node of each shown row
  int m_selected = -1;      // node
  unsigned m_top = 0;
  int m_wheel = 0;          // wheel delta not yet a whole notch
  unsigned m_pressed = 0;   // button held down by the mouse
  int m_dragOffset = -1;    // thumb drag: pointer's distance from the thumb top
};

// Test hook: called each time the chooser waits for input (its idle handler),
// so a test can queue the next events and look at the dialog.
using InstallChooserHook = void (*)(void* context, CInstallFolderDialog* dialog);
void InstallChooserSetTestHook(InstallChooserHook hook, void* context);
