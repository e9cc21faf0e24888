// The crash report dialog and its mail thread (the reporter process only: the
// heap and threads are fine here, the crashed process is gone).
#include "base/os/exe/errdump/errreportdlg.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "base/os/osmsgbox.h"
#include "base/os/osutf.h"
#include "base/rtl/log.h"

namespace {

ErrReportDialogHook s_hook = nullptr;
void* s_hookContext = nullptr;
std::atomic<bool> s_failThreadStart{false};
// Raised before pthread_create and lowered as the thread's last step or when the create fails, so
// a started thread is counted from before its first instruction.
std::atomic<int> s_mailThreads{0};

// Dialog units to pixels (the dialog font's average character is 6 x 13).
constexpr int32_t X(int32_t units) { return units * 3 / 2; }
// Division truncates, so Y(49) is 637 / 8 = 79, not 80. Convert edges rather than sizes, or
// neighbouring controls drift by a pixel.
constexpr int32_t Y(int32_t units) { return units * 13 / 8; }

struct Layout {
  unsigned id;
  int32_t x, y, width, height;
};
constexpr Layout kLayout[] = {
    {CErrReportDialog::ITEM_EXPLANATION, 10, 3, 399, 24},
    {CErrReportDialog::ITEM_PRIVACY, 10, 30, 399, 16},
    {CErrReportDialog::ITEM_DETAILS, 10, 49, 66, 14},
    {CErrReportDialog::ITEM_SEND, 212, 49, 120, 14},
    {CErrReportDialog::ITEM_CANCEL, 339, 49, 70, 14},
    {CErrReportDialog::ITEM_REPLY, 212, 64, 185, 10},
    {CErrReportDialog::ITEM_NOTES_PROMPT, 10, 73, 399, 8},
    {CErrReportDialog::ITEM_NOTES, 10, 84, 399, 33},
    {CErrReportDialog::ITEM_REPORT, 10, 121, 399, 126},
};
// In pixels 630 by 198. The notes box ends at Y(117) = 190 and the report box at Y(247) = 401, so
// kGrowth is 211 and the grown dialog is 409 high, enough to hold the report box.
constexpr int32_t kWidth = 420, kHeight = 122;
// The details grow the dialog by the distance between the bottoms of the
// report box and the notes box.
constexpr int32_t kGrowth = Y(121 + 126) - Y(84 + 33);

// Tab order: the controls in template order that take the focus.
constexpr unsigned kTabOrder[] = {CErrReportDialog::ITEM_DETAILS, CErrReportDialog::ITEM_SEND,
                                  CErrReportDialog::ITEM_CANCEL,  CErrReportDialog::ITEM_REPLY,
                                  CErrReportDialog::ITEM_NOTES,   CErrReportDialog::ITEM_REPORT};

// Text 8 with its "%u" replaced by the seconds ("%%" is one "%"; any other
// "%" stays as it is: the text is never a format).
std::string CountDown(const std::string& format, uint64_t seconds) {
  std::string out;
  bool done = false;
  // With 19 seconds, "Cancel send:%u" gives "Cancel send:19". Only the first "%u" is replaced, and
  // a "%" at the very end is copied because the bounds test fails first.
  for (size_t i = 0; i < format.size(); ++i) {
    // Tested before "%u", so "%%u" comes out as the literal "%u" and does not use up the one
    // replacement.
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '%') {
      out += '%';
      ++i;
    } else if (!done && format[i] == '%' && i + 1 < format.size() && format[i + 1] == 'u') {
      out += std::to_string(seconds);
      done = true;
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

}  // namespace

// --- the mail thread

struct ErrMailJob {
  // The fields down to `line` are filled before the thread is created and not changed afterwards,
  // so the thread reads them without the lock.
  ErrMailSettings settings{};
  std::string program, kind, source, notes, reply, report;
  unsigned line = 0;
  // Guards `finished` and `sent`, which the mail thread writes while the dialog polls them.
  std::mutex lock;
  bool finished = false;
  bool sent = false;
};

namespace {

void* MailThread(void* argument) {
  // pthread_create passes one raw pointer, so a heap-allocated shared_ptr carries the reference
  // across. The thread takes its own copy and frees the holder; the job then lives on even if the
  // dialog is destroyed during the send.
  auto* holder = static_cast<std::shared_ptr<ErrMailJob>*>(argument);
  std::shared_ptr<ErrMailJob> job = *holder;
  delete holder;
  ErrMailRequest mail{};
  mail.settings = &job->settings;
  // The request only borrows these pointers; they stay valid because the local `job` reference
  // lasts until the function returns.
  mail.programName = job->program.c_str();
  mail.kind = job->kind.c_str();
  mail.sourceFile = job->source.c_str();
  mail.line = job->line;
  mail.notes = job->notes.c_str();
  mail.replyAddress = job->reply.c_str();
  mail.report = job->report.c_str();
  // The send runs outside the lock. Holding it here would block the dialog's next tick in
  // ErrMailJobEnded for as long as the server takes.
  bool sent = ErrMailSend(mail);
  {
    // Both results change under one lock, so a reader that sees `finished` also sees the matching
    // `sent`.
    std::lock_guard<std::mutex> guard(job->lock);
    job->sent = sent;
    job->finished = true;
  }
  s_mailThreads.fetch_sub(1);
  return nullptr;
}

}  // namespace

// Copies what the mail needs out of `input`, so the thread never touches the caller's object. A
// null return means no thread runs and the count is back where it was.
std::shared_ptr<ErrMailJob> ErrMailJobStart(const ErrReportInput& input, const std::string& notes,
                                            bool withReply) {
  if (s_failThreadStart.load()) return nullptr;
  auto job = std::make_shared<ErrMailJob>();
  job->settings = input.settings;
  // StartSend applies the same default to its own deadline; keep the two in step, or the
  // count-down and the mail's time-out will differ.
  if (!job->settings.timeoutMs) job->settings.timeoutMs = ERR_MAIL_DEFAULT_TIMEOUT_MS;
  job->program = input.program;
  job->kind = input.kind;
  job->source = input.source;
  job->line = input.line;
  job->notes = notes;
  // Unticked, the mail names the anonymous sender as the one to answer.
  job->reply = withReply ? input.reply : std::string(input.settings.sender);
  job->report = input.report;
  auto* holder = new std::shared_ptr<ErrMailJob>(job);
  // Must come before the create: a quick thread could otherwise lower the count first and leave it
  // at -1 for a moment.
  s_mailThreads.fetch_add(1);
  pthread_t thread;
  if (pthread_create(&thread, nullptr, MailThread, holder) != 0) {
    s_mailThreads.fetch_sub(1);
    // No thread took the holder over, so it is freed here; on success MailThread frees it.
    delete holder;
    return nullptr;
  }
  // Nobody joins the thread. Its end is learned from the job, or from the running count.
  pthread_detach(thread);
  return job;
}

// `job` must not be null. `*sent` is written in either case but means something only when the
// result is true.
bool ErrMailJobEnded(const std::shared_ptr<ErrMailJob>& job, bool* sent) {
  std::lock_guard<std::mutex> guard(job->lock);
  *sent = job->sent;
  return job->finished;
}

int ErrMailThreadsRunning() { return s_mailThreads.load(); }

// --- the dialog

CErrReportDialog::CErrReportDialog(const ErrReportInput& input)
    : COsWindow(nullptr, unsigned(X(kWidth)), unsigned(Y(kHeight)), true),
      m_input(input),
      m_notes(true, false, NOTES_CHARS),
      m_report(true, true, 0x7FFFFFFF) {
  m_font = FontAdd(12, false, false);
  SetItemText(0, input.program.c_str());
  // Pairs of control id and index into input.texts. Text 8 replaces the send button's label during
  // a send, and texts 6 and 7 are the success and failure messages.
  const unsigned labelled[][2] = {{ITEM_SEND, 0},         {ITEM_CANCEL, 1},  {ITEM_EXPLANATION, 2},
                                  {ITEM_PRIVACY, 3},      {ITEM_NOTES_PROMPT, 4},
                                  {ITEM_REPLY, 5},        {ITEM_DETAILS, 9}};
  for (const auto& item : labelled) SetItemText(item[0], input.texts[item[1]].c_str());
  m_report.SetText(OsTextUtf16(input.report));
}

CErrReportDialog::~CErrReportDialog() = default;

WinRect CErrReportDialog::ItemRect(unsigned id) const {
  // Each edge is converted on its own: the details button spans x 15 to 114 and y 79 to 102. An id
  // without a layout entry gives an empty rectangle.
  for (const Layout& l : kLayout)
    if (l.id == id) return {X(l.x), Y(l.y), X(l.x + l.width), Y(l.y + l.height)};
  return {0, 0, 0, 0};
}

bool CErrReportDialog::IsVisible(unsigned id) const {
  switch (id) {
    case ITEM_DETAILS: return !m_details;
    case ITEM_REPORT: return m_details;
    case ITEM_SEND: return m_sendShown;
    case ITEM_CANCEL: return m_cancelShown;
    case ITEM_REPLY: return m_replyShown;
    default: return true;
  }
}

// Enabled implies visible, which is what keeps focus, clicks and keys away from hidden controls.
// The input lock is never lifted once set, so the notes stay fixed after a failed send too.
bool CErrReportDialog::IsEnabled(unsigned id) const {
  if (!IsVisible(id)) return false;
  return !(m_inputLocked && (id == ITEM_NOTES || id == ITEM_REPLY));
}

void CErrReportDialog::SetFocusItem(unsigned id) {
  if (IsEnabled(id)) m_focus = id;
}

void CErrReportDialog::MoveFocus(bool back) {
  constexpr int count = int(sizeof(kTabOrder) / sizeof(kTabOrder[0]));
  int at = 0;
  for (int i = 0; i < count; ++i)
    if (kTabOrder[i] == m_focus) at = i;
  // Walks the ring until an enabled control turns up. From the notes (index 4 of 6), Tab skips the
  // hidden report box at 5 and lands on details at 0; Shift+Tab tries (4 + 5) % 6 = 3, the reply
  // box. The last step returns to the start, so the loop ends even if nothing else is enabled.
  for (int step = 1; step <= count; ++step) {
    unsigned id = kTabOrder[(at + (back ? count - step : step)) % count];
    if (IsEnabled(id)) {
      m_focus = id;
      return;
    }
  }
}

// Leaves the window in place; the modal loop stops when it sees Open() false. Clearing
// m_timerRunning also matters to ErrReportDialogRun, which takes a timer still marked as running
// to mean that the window was closed during a send.
void CErrReportDialog::End(ErrReportOutcome outcome) {
  m_outcome = outcome;
  m_open = false;
  if (m_timerRunning) TimerStop();
  m_timerRunning = false;
}

void CErrReportDialog::Press(unsigned id) {
  // Mouse, access keys, Enter and Space all end up here, so this one test stops a hidden send
  // button from acting after a failure.
  if (!IsEnabled(id)) return;
  switch (id) {
    case ITEM_DETAILS:
      ShowDetails();
      break;
    case ITEM_SEND:
      // While a send runs the button (showing the count-down) closes the
      // dialog; a second send is never started.
      if (m_timerRunning) End(ErrReportOutcome::Abandoned);
      else if (!m_attempts) StartSend();
      break;
    case ITEM_CANCEL:
      End(ErrReportOutcome::NotSent);
      break;
    case ITEM_REPLY:
      m_replyTicked = !m_replyTicked;
      break;
    default:
      break;
  }
}

// Grows the dialog by the report box's extra height, half of it upwards, and
// shows the report box in place of the details button.
void CErrReportDialog::ShowDetails() {
  if (m_details) return;
  m_details = true;
  // The details button has just become invisible, so focus moves to the box that takes its place.
  if (m_focus == ITEM_DETAILS) m_focus = ITEM_REPORT;
  // Height goes from 198 to 409 pixels and the top moves up by 105.
  Resize(GetWidth(), unsigned(Y(kHeight) + kGrowth), 0, -kGrowth / 2);
}

void CErrReportDialog::StartSend() {
  ++m_attempts;
  TimerStart(50);
  m_timerRunning = true;
  m_replyShown = false;
  m_cancelShown = false;
  m_inputLocked = true;
  // The changes above may have hidden or locked the focused control; the send button is still
  // there to take the focus.
  if (!IsEnabled(m_focus)) m_focus = ITEM_SEND;
  std::string notes = OsTextUtf8(m_notes.Text());
  // At most NOTES_BYTES, never cutting a character.
  if (notes.size() > NOTES_BYTES) {
    // notes[cut] is the first byte to be dropped. If it continues a character, `cut` moves back to
    // that character's lead byte: with a three-byte character at 1535 to 1537, it goes from 1536
    // to 1535 and the whole character is left out.
    size_t cut = NOTES_BYTES;
    while (cut && (uint8_t(notes[cut]) & 0xC0) == 0x80) --cut;
    notes.resize(cut);
  }
  // A null job is not handled here; the next tick finds it and takes the same failure path as a
  // failed send.
  m_job = ErrMailJobStart(m_input, notes, m_replyTicked);
  uint32_t timeout = m_input.settings.timeoutMs ? m_input.settings.timeoutMs
                                                : ERR_MAIL_DEFAULT_TIMEOUT_MS;
  m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
  ShowCountDown();
}

void CErrReportDialog::ShowCountDown() {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                  m_deadline - std::chrono::steady_clock::now())
                  .count();
  // Whole seconds, rounded down: a 20000 ms time-out shows 19 almost at once. Past the deadline it
  // stays at 0, which also keeps a negative value out of the unsigned cast below.
  int64_t seconds = left > 0 ? left / 1000 : 0;
  // Ticks come far more often than the number changes, so the label is rebuilt only on a new
  // second. The initial -1 matches no value, so the first call sets the text.
  if (seconds == m_secondsShown) return;
  m_secondsShown = seconds;
  SetItemText(ITEM_SEND, CountDown(m_input.texts[8], uint64_t(seconds)).c_str());
}

// Each 50 ms while a send runs: the count-down, and the end of the send.
void CErrReportDialog::Tick() {
  // A tick that arrives after the timer was stopped must do nothing, or it would show the failure
  // message a second time.
  if (!m_timerRunning) return;
  ShowCountDown();
  bool sent = false;
  bool ended = m_job && ErrMailJobEnded(m_job, &sent);
  std::u16string caption = OsTextUtf16(m_input.program);
  // Checked before the deadline, so a success found on a late tick still counts as sent.
  if (ended && sent) {
    // Closing comes before the message box, so input that reaches the dialog while the box is up
    // is ignored by OnInput.
    End(ErrReportOutcome::Sent);
    OsMessageBox(GetWindow(), OsTextUtf16(m_input.texts[6]).c_str(), caption.c_str(),
                 OS_MB_OK | OS_MB_TASK_MODAL | OS_MB_ICON_INFORMATION);
    return;
  }
  // A send that failed, ran out of time or never got a thread: the dialog
  // stays open (its details can still be read) until the player closes it.
  if (!m_job || ended || std::chrono::steady_clock::now() >= m_deadline) {
    // The state is settled before the message box opens. On a time-out the mail thread may still
    // be running, but with the ticks stopped its result is no longer read.
    TimerStop();
    m_timerRunning = false;
    m_sendShown = false;
    m_outcome = ErrReportOutcome::Failed;
    if (m_focus == ITEM_SEND) m_focus = m_details ? ITEM_REPORT : ITEM_DETAILS;
    // OnInput repaints only after this function returns, so without this the send button would
    // stay visible behind the message box.
    Redraw();
    OsMessageBox(GetWindow(), OsTextUtf16(m_input.texts[7]).c_str(), caption.c_str(),
                 OS_MB_OK | OS_MB_TASK_MODAL | OS_MB_ICON_ERROR);
  }
}

void CErrReportDialog::OnIdle() {
  if (s_hook) s_hook(s_hookContext, this);
}

bool CErrReportDialog::OnAccessKey(uint32_t key) {
  uint32_t c = OsAccessKeyLetter(key);
  if (!c) return false;
  for (unsigned id : {ITEM_DETAILS, ITEM_SEND, ITEM_CANCEL, ITEM_REPLY, ITEM_NOTES_PROMPT}) {
    // Compares with the label as it is now, so the send button's key follows the count-down text.
    // If two labels share a letter, the earlier id in the list wins.
    if (OsAccessChar(GetItemText(id)) != c) continue;
    if (id == ITEM_NOTES_PROMPT) {
      SetFocusItem(ITEM_NOTES);
    } else if (IsEnabled(id)) {
      SetFocusItem(id);
      Press(id);
    }
    // The key counts as used even when its control is hidden or disabled.
    return true;
  }
  return false;
}

void CErrReportDialog::OnKey(uint32_t key) {
  // The high bit means Alt is held. The key then goes to the access keys alone and never reaches
  // the edit boxes.
  if (WinGetKeyState(VK_MENU) & 0x8000) {
    OnAccessKey(key);
    return;
  }
  bool onButton = m_focus == ITEM_DETAILS || m_focus == ITEM_SEND || m_focus == ITEM_CANCEL;
  switch (key) {
    case OS_KEY_TAB:
      MoveFocus((WinGetKeyState(VK_SHIFT) & 0x8000) != 0);
      return;
    // Without a running send, m_outcome is kept: NotSent before any send, Failed after one that
    // did not succeed.
    case OS_KEY_ESCAPE:
      // The window's cancel: it closes, as the close box does.
      End(m_timerRunning ? ErrReportOutcome::Abandoned : m_outcome);
      return;
    case OS_KEY_ENTER:
    case OS_KEY_KEYPAD_ENTER:
      if (m_focus == ITEM_NOTES && IsEnabled(ITEM_NOTES)) break;  // a new line
      // Away from a button Enter stands for the send button, so during a send it closes the
      // dialog, just as a click on the count-down would.
      Press(onButton ? m_focus : unsigned(ITEM_SEND));
      return;
    case OS_KEY_SPACE:
      if (onButton || m_focus == ITEM_REPLY) {
        Press(m_focus);
        return;
      }
      break;
    default:
      break;
  }
  if (m_focus == ITEM_NOTES && IsEnabled(ITEM_NOTES)) m_notes.OnKey(this, m_font, key);
  else if (m_focus == ITEM_REPORT && m_details) m_report.OnKey(this, m_font, key);
}

void CErrReportDialog::OnButtonDown(int32_t x, int32_t y, bool doubleClick) {
  // Pressing only arms the control; OnButtonUp acts if the release falls on the same one, so
  // dragging off cancels.
  for (unsigned id : {ITEM_DETAILS, ITEM_SEND, ITEM_CANCEL, ITEM_REPLY})
    if (IsEnabled(id) && OsRectContains(ItemRect(id), x, y)) {
      SetFocusItem(id);
      m_pressed = id;
      return;
    }
  if (IsEnabled(ITEM_NOTES) && OsRectContains(ItemRect(ITEM_NOTES), x, y)) {
    SetFocusItem(ITEM_NOTES);
    m_notes.OnClick(this, m_font, x, y, doubleClick);
  } else if (m_details && OsRectContains(ItemRect(ITEM_REPORT), x, y)) {
    SetFocusItem(ITEM_REPORT);
    m_report.OnClick(this, m_font, x, y);
  }
}

void CErrReportDialog::OnButtonUp(int32_t x, int32_t y) {
  unsigned pressed = m_pressed;
  m_pressed = 0;
  // 0 means nothing was armed. Press tests the control again, since a tick may have hidden it
  // between press and release.
  if (pressed && OsRectContains(ItemRect(pressed), x, y)) Press(pressed);
}

void CErrReportDialog::OnInput(const OsMsg& msg) {
  if (!m_open) return;
  switch (msg.type) {
    case OS_INPUT_TIMER:
      Tick();
      break;
    case OS_INPUT_KEY_DOWN:
      OnKey(msg.code);
      break;
    case OS_INPUT_CHAR:
      // Characters arrive apart from key-downs, so the lock is tested here as well; otherwise
      // typing would still change the notes during a send.
      if (m_focus == ITEM_NOTES && IsEnabled(ITEM_NOTES)) m_notes.OnChar(msg.code);
      break;
    case OS_INPUT_BUTTON_DOWN:
      if (msg.code != 0) return;
      OnButtonDown(msg.x, msg.y, (msg.flags & 1) != 0);
      break;
    case OS_INPUT_BUTTON_UP:
      if (msg.code != 0) return;
      OnButtonUp(msg.x, msg.y);
      break;
    case OS_INPUT_WHEEL: {
      // The cast restores the sign of a backward turn: -120 gives -1. Less than one full notch
      // gives 0.
      int32_t notches = int32_t(msg.code) / WHEEL_DELTA;
      if (m_focus == ITEM_NOTES) m_notes.OnWheel(notches);
      else if (m_details) m_report.OnWheel(notches);
      break;
    }
    default:
      return;
  }
  // The handler may have ended the dialog or lost the window, and then there is nothing to
  // repaint.
  if (m_open && GetWindow()) Redraw();
}

// --- painting

void CErrReportDialog::PaintStatic(unsigned id) {
  WinRect r = ItemRect(id);
  int32_t line = int32_t(FontGetHeight(m_font)) + 1;
  const char* text = GetItemText(id);
  // One pass per wrapped line, with TextDraw handing back the rest in `next`. The two pixels of
  // slack let a line of up to 15 pixels fit the 13-pixel notes prompt.
  for (int32_t y = r.top; text && *text && y + line <= r.bottom + 2; y += line) {
    const char* next = nullptr;
    TextDraw(m_font, OS_COLOUR_BLACK, {r.left, y, r.right, y + line},
             OS_TEXT_WRAP | OS_TEXT_ACCESS_KEY, text, &next);
    text = next;
  }
}

void CErrReportDialog::PaintCheckBox(const OsCanvas& canvas) {
  WinRect r = ItemRect(ITEM_REPLY);
  bool enabled = IsEnabled(ITEM_REPLY);
  int32_t size = 13, top = (r.top + r.bottom - size) / 2;
  WinRect box = {r.left, top, r.left + size, top + size};
  canvas.Fill(box, enabled ? OS_COLOUR_WHITE : OS_WINDOW_FACE);
  canvas.Frame(box, OS_COLOUR_DARK);
  if (m_replyTicked) {
    const uint8_t* colour = enabled ? OS_COLOUR_BLACK : OS_COLOUR_GREYED;
    // A tick: down from the left, then up to the right, two pixels thick.
    for (int32_t i = 0; i < 7; ++i) {
      int32_t x = box.left + 3 + i;
      // Offsets from the box top run 5, 6, 7 for the short stroke and 6, 5, 4, 3 for the long one.
      int32_t y = i < 3 ? box.top + 5 + i : box.top + 7 - (i - 2);
      canvas.Fill({x, y, x + 1, y + 2}, colour);
    }
  }
  WinRect label = {box.right + 4, r.top - 2, r.right, r.bottom + 2};
  TextDraw(m_font, enabled ? OS_COLOUR_BLACK : OS_COLOUR_GREYED, label,
           OS_TEXT_VCENTER | OS_TEXT_ACCESS_KEY, GetItemText(ITEM_REPLY), nullptr);
  if (m_focus == ITEM_REPLY)
    canvas.Dotted({label.left - 2, label.top, std::min(label.right, label.left + 2 +
                   int32_t(TextGetWidth(m_font, GetItemText(ITEM_REPLY), OS_TEXT_ACCESS_KEY))),
                   label.bottom},
                  OS_COLOUR_BLACK);
}

void CErrReportDialog::OnPaint(uint8_t* pixels, unsigned width) {
  OsCanvas canvas{pixels, width, GetHeight()};
  for (unsigned id : {ITEM_EXPLANATION, ITEM_PRIVACY, ITEM_NOTES_PROMPT}) PaintStatic(id);
  for (unsigned id : {ITEM_DETAILS, ITEM_SEND, ITEM_CANCEL})
    if (IsVisible(id))
      OsPaintButton(this, canvas, m_font, ItemRect(id), GetItemText(id), m_pressed == id,
                    id == ITEM_SEND, m_focus == id, IsEnabled(id));
  if (IsVisible(ITEM_REPLY)) PaintCheckBox(canvas);
  m_notes.Paint(this, canvas, m_font, ItemRect(ITEM_NOTES), m_focus == ITEM_NOTES,
                IsEnabled(ITEM_NOTES));
  if (m_details)
    m_report.Paint(this, canvas, m_font, ItemRect(ITEM_REPORT), m_focus == ITEM_REPORT, true);
}

// --- the modal run

ErrReportOutcome ErrReportDialogRun(const ErrReportInput& input) {
  CErrReportDialog dialog(input);
  if (!dialog.GetWindow()) {
    LogMsgA(2, "The crash report dialog could not be shown");
    return ErrReportOutcome::NotSent;
  }
  dialog.SetModal(true);
  dialog.Redraw();
  // Ends when End() clears the open flag, when the window is gone, or when the pump returns false.
  while (dialog.Open() && dialog.GetWindow() && OsWindowPump(true)) {
  }
  dialog.SetModal(false);
  ErrReportOutcome outcome = dialog.Outcome();
  // Closed (the close box) while the send ran.
  if (dialog.Sending()) outcome = ErrReportOutcome::Abandoned;
  return outcome;
}

void ErrReportDialogSetTestHook(ErrReportDialogHook hook, void* context) {
  s_hook = hook;
  s_hookContext = context;
}

void ErrReportDialogFailThreadStartForTest(bool fail) { s_failThreadStart.store(fail); }
