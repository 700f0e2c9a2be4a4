#pragma once
// The window toolkit: one fixed window of named controls over Qt Widgets. Actions use only
// these functions, never Qt, so the event rules below live here and nowhere else:
//
// - Writing an edit box's text raises its text-changed event once, at once, also when the
//   text is unchanged; a write made while that box's own text-changed handler runs raises
//   nothing (this ends a handler's chain through its own write).
// - Writing a combo box's edit part raises nothing and leaves its list and current item
//   alone. item-picked comes only from the operator's pick, after it has taken effect.
//   Selecting an item by index shows its text and raises nothing.
// - focused-row-changed is raised when a grid row becomes the focused row, by the operator or
//   by gridSetCurrentRow, never while the grid is emptied, and not for the focused row
//   clicked again.
// - key-down of an edit box is raised before the box sees the key; the key still reaches it.
// - left-button-pressed of a hyperlink is raised before the link handles the press.
// - No event is raised while the window is being created.
//
// Controls hold Text (GBK bytes) and show it decoded. Bytes the operator did not edit are
// read back unchanged, even bytes that are not GBK; what the operator types is encoded to
// GBK, and a typed character that GBK cannot hold is refused with a message.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/http/http.h"
#include "core/text/text.h"
#include "core/text/value_block.h"
#include "toolkit/clock.h"

namespace toolkit_internal {
struct WindowState;
struct Control;
}  // namespace toolkit_internal

enum class ControlKind { EditBox, Label, Button, ComboBox, Grid, Hyperlink, PictureBox };

enum ControlStyle : unsigned {
  StyleNone = 0,
  Hidden = 1u << 0,
  MultiLine = 1u << 1,        // several lines, vertical scroll bar, wrapped; Enter breaks lines
  DigitsAndHyphen = 1u << 2,  // typed printable characters other than 0-9 and "-" are ignored
  BlueText = 1u << 3,
  RedText = 1u << 4,
  BoldFont = 1u << 5,          // default face, weight 700, 16 px character height
  FirstItemCurrent = 1u << 6,  // the combo list starts with item 0 current (edit part unchanged)
  // A link of one line from the left: a text wider than the control shows its start and ends
  // in "…" (centred, it would lose both ends); controlText still gives it whole.
  Elided = 1u << 7,
};

// One row of a window definition. Names and initial texts are UTF-8 literals of the source.
struct ControlDef {
  ControlKind kind;
  const char* name;
  int left, top, width, height;
  const char* text;  // initial content: the edit part of a combo box, a caption, a text
  unsigned style;
  const std::vector<Text>* (*items)();  // combo box list, or nullptr
};

enum class Event {
  Created,
  Clicked,
  KeyDown,
  TextChanged,
  ItemPicked,
  FocusedRowChanged,
  LeftButtonPressed
};

// What an event starts. The program's actions are bound with the desk they work on.
using Action = std::function<void()>;

// The platform's virtual-key codes, as key-down rows name them and eventKeyCode() gives them:
// a digit or a capital letter is its ASCII code ('1', 'S'), the keypad's digits, minus, point
// and slash give the codes of the main keyboard's keys, and F1 to F24 run on from kKeyF1.
enum KeyCode : int {
  kKeyBackspace = 0x08,
  kKeyTab = 0x09,
  kKeyReturn = 0x0D,  // Return and Enter
  kKeyShift = 0x10,
  kKeyControl = 0x11,
  kKeyAlt = 0x12,
  kKeyPause = 0x13,
  kKeyCapsLock = 0x14,
  kKeyEscape = 0x1B,
  kKeySpace = 0x20,
  kKeyPageUp = 0x21,
  kKeyPageDown = 0x22,
  kKeyEnd = 0x23,
  kKeyHome = 0x24,
  kKeyLeft = 0x25,
  kKeyUp = 0x26,
  kKeyRight = 0x27,
  kKeyDown = 0x28,
  kKeyInsert = 0x2D,
  kKeyDelete = 0x2E,
  kKeyMultiply = 0x6A,
  kKeyF1 = 0x70,
  kKeyF5 = kKeyF1 + 4,
  kKeyF6 = kKeyF1 + 5,
  kKeySemicolon = 0xBA,
  kKeyEquals = 0xBB,  // and plus
  kKeyComma = 0xBC,
  kKeyMinus = 0xBD,
  kKeyPeriod = 0xBE,
  kKeySlash = 0xBF,
  kKeyBackquote = 0xC0,
  kKeyBracketLeft = 0xDB,
  kKeyBackslash = 0xDC,
  kKeyBracketRight = 0xDD,
  kKeyQuote = 0xDE,
};

// The modifier states of a key-down, added: Ctrl+Alt is kModCtrl | kModAlt.
enum KeyModifier : int { kModNone = 0, kModCtrl = 1, kModShift = 2, kModAlt = 4 };

// A key-down row that takes any key, or any modifier state.
inline constexpr int kAnyKey = -1;
inline constexpr int kAnyModifiers = -1;

// One row of a binding table: the action that an event of a control starts. A key-down
// binding with a key code runs only for that key, and with a modifier state only for that
// state (KeyModifier values, added). The window itself is "MainWindow".
//
// Key-down of an edit box runs before the box sees the key, which then reaches the box. A
// key-down row of MainWindow (a window key) runs whichever control has the focus, and one of
// the grid while the grid has it; both take the key, so what the control would have done
// with it (a cursor move, a scroll) does not happen.
struct Binding {
  const char* control;
  Event event;
  Action action;
  int keyCode = kAnyKey;
  int modifiers = kAnyModifiers;
};

// Makes the program's Qt application, which lives until the process ends. Qt is given none
// of the process's arguments: the program takes no command line, and Qt's own options
// (-platform, -stylesheet, -reverse, ...) would otherwise change it.
void startApplication();
// Qt's own texts (message box buttons, the edit boxes' menus) in Chinese, whatever the
// machine's locale; startApplication does it, tests that make their own application call it.
void loadQtChineseTexts();

// The control skin: flat frames on edit boxes, combo boxes and buttons (schemes 1 to 3).
void switchOnSkin(int scheme);

// The modal message box. Buttons: 0 OK, 1 OK/Cancel, 2 Abort/Retry/Ignore, 3 Yes/No/Cancel,
// 4 Yes/No, 5 Retry/Cancel, 6 覆盖/取消. Answers: OK 0, Cancel 1, Abort 2, Retry 3, Ignore 4,
// Yes 5, No 6, 覆盖 7. Modal to the whole program, owned by no window; the default title is
// "信息：". The first button is the default (Return); Esc answers Cancel where there is one.
// 是, 否 and 取消 also answer to Y, N and Esc.
enum MessageButtons {
  MbOk = 0,
  MbOkCancel = 1,
  MbAbortRetryIgnore = 2,
  MbYesNoCancel = 3,
  MbYesNo = 4,
  MbRetryCancel = 5,
  MbOverwriteCancel = 6
};
enum MessageAnswer {
  IdOk = 0,
  IdCancel = 1,
  IdAbort = 2,
  IdRetry = 3,
  IdIgnore = 4,
  IdYes = 5,
  IdNo = 6,
  IdOverwrite = 7
};
// Fetches picture bytes from an address, with the watch it is given: it asks `cancelled`
// while it waits (and gives up when told, also at once when woken), and calls `connected` once
// its request is on its way.
using PictureFetch = std::function<HttpResult(const Text& address, const HttpWatch& watch)>;

// Tests answer message boxes through a seam instead of the real box.
using MessageBoxSeam = std::function<int(const Text& text, int buttons, const Text& title)>;
// Tests read the report box through a seam instead of the real box.
using ReportBoxSeam = std::function<void(const Text& title, const std::vector<Text>& lines)>;
// What a report box that is filled while it is open (Window::openReportBox) does on the
// operator's word.
struct ReportBoxHooks {
  // Picks the line the cursor is on (a click or the arrows put it there; the line is drawn
  // marked): Return, a double click or the pick button, named `pickWords`. nullptr: no pick,
  // and Return closes the box.
  std::function<void(int line)> pick;
  Text pickWords;
  // A second action on the cursor's line: its button, named `secondWords`, or the key
  // `secondKey` (a key sequence in its portable text form, e.g. "Ctrl+Z") in the box. nullptr:
  // none. Like the pick, it is off while the box is busy.
  std::function<void(int line)> second;
  Text secondWords;
  Text secondKey;
  // Runs once when the box closes, however: its button (取消 while busy, else 关闭), Esc, its
  // close box, closeReportBox.
  std::function<void()> closed;
};
// Tests answer the choice question (Window::chooseOrType) through a seam as well.
using ChoiceSeam = std::function<std::optional<Text>(
    const Text& text, const std::vector<Text>& choices, const Text& title)>;

// What the progress window shows: a line above (as of when, and whether it is being read
// afresh), a bar chart of counts by label, and a table below.
struct ChartBar {
  Text label;
  std::uint64_t count = 0;
};
struct ProgressView {
  Text status;
  Text chartTitle;
  std::vector<ChartBar> bars;
  std::vector<Text> columns;  // the table's headings
  std::vector<std::vector<Text>> rows;
};

// The cells a grid shows, row by row: kept by the grid's owner, who hands them to the grid
// (Window::gridShowRows), which copies none of them and reads a cell only to draw it or to
// hand it back (gridCell). A NULL cell is drawn as an empty one.
struct GridRows {
  int rows = 0;
  int columns = 0;
  // The cell (row, column) is value row * columns + column: a page's bytes in one block.
  ValueBlock values;

  std::size_t place(int row, int column) const {
    return static_cast<std::size_t>(row) * columns + column;
  }
  // The cell's bytes, nullopt for NULL; valid until the rows are next changed.
  std::optional<std::string_view> at(int row, int column) const {
    return values.view(place(row, column));
  }
  // The cell's bytes as a Text of their own, nullopt for NULL.
  std::optional<Text> text(int row, int column) const { return values.text(place(row, column)); }
  void set(int row, int column, const std::optional<Text>& value) {
    values.set(place(row, column), value);
  }
};

// A grid column's title and width in pixels.
struct GridColumn {
  Text title;
  int width = 0;
};

// Tests choose where the progress window's picture is saved through a seam instead of the file
// dialog: it is given the suggested path and answers the path, "" for none.
using SavePathSeam = std::function<std::string(const std::string& suggested)>;

// One fixed window of named controls, and what the window needs of the machine: message
// boxes, the clock, the desktop. Its owner (the review desk, or a test) makes it before the
// window is created and keeps it while the window lives; its end destroys the window and
// joins the cover loader's workers.
class Window {
 public:
  Window();
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Creates the window (invisible, centred, fixed outer size 900 x 695) and its controls in
  // tab order, then applies the bindings. Replaces any earlier window (tests make several).
  void createWindow(const std::vector<ControlDef>& controls, const std::vector<Binding>& bindings);
  void destroyWindow();
  // Raises the created event, shows the window and runs the message loop until it is closed;
  // a cover fetch still under way is then cancelled and its worker joined. Returns the message
  // loop's exit code: 0 when the window was closed.
  int runWindow();
  // Raises the created event alone (tests drive start-up without a message loop).
  void raiseCreated();
  void showWindow();
  bool windowVisible();
  void closeWindow();
  // Asked before the window closes (the close box, Esc, Alt+F4, closeWindow): false keeps it open.
  void setCloseGuard(std::function<bool()> guard);
  // A stop (SIGTERM) or a logout (SIGHUP) of the process, while this window lives: `ending`
  // runs on the window's thread, asking nothing, and then the message loop ends (runWindow
  // returns 128 + the signal's number), or, when `ending` returns true (code below the signal
  // would go on), the process. Without it, or once the window is gone, either signal ends the
  // process at once, as ever.
  void setEndSignalAction(std::function<bool()> ending);

  // The window caption.
  Text windowCaption();
  void setWindowCaption(const Text& caption);

  // Edit boxes, combo boxes (the edit part), labels, buttons and the hyperlink (the caption).
  Text controlText(const char* control);
  // controlText(control) == text, without a copy of the control's text: the edit marks and
  // the question before leaving a record compare every box.
  bool controlShows(const char* control, const Text& text);
  void setControlText(const char* control, const Text& text);

  void setControlEnabled(const char* control, bool enabled);
  // Draws an edit box or a combo box's edit part tinted (an edit not yet saved), or plain.
  void setControlMarked(const char* control, bool marked);
  bool controlMarked(const char* control);
  // Draws an edit box or a combo box's edit part as holding a wrong value (red text, and a red
  // frame under the skin), or plain; apart from the mark above, so a box can be both.
  void setControlFaulty(const char* control, bool faulty);
  bool controlFaulty(const char* control);
  // A control's tooltip as set.
  Text controlTooltip(const char* control);
  // Runs after every change the operator makes to an edit box's text or a combo box's edit part
  // (typed, pasted, deleted, or an item picked); nothing for a write by an action.
  void setEditWatch(Action watch);
  // What a click does: a button that is shown and enabled raises its clicked event; any other
  // does nothing.
  void clickControl(const char* control);
  // Puts the focus into the control; an edit box's text is then selected whole.
  void focusControl(const char* control);
  // A control's tooltip (plain text).
  void setControlTooltip(const char* control, const Text& tip);
  bool controlEnabled(const char* control);
  bool controlVisible(const char* control);
  // Shows or hides a control (one defined Hidden too).
  void setControlVisible(const char* control, bool visible);

  // Combo box lists.
  int comboItemCount(const char* control);
  Text comboItem(const char* control, int index);
  void comboDeleteItem(const char* control, int index);
  void comboAppendItem(const char* control, const Text& item);
  void comboSelectItem(const char* control, int index);  // shows the item; raises nothing
  // Chooses the item as the operator does from the list: shows it, then raises item-picked
  // (also when it is the item already shown).
  void comboPickItem(const char* control, int index);
  int comboCurrentIndex(const char* control);

  // The picture box: bytes of a picture file (format recognised by its first bytes); empty
  // bytes clear it, and bytes that are no picture leave it empty.
  void setPictureBytes(const char* control, const std::string& bytes);
  // Clears the picture box at once and returns; the picture at the address is fetched and
  // decoded off the user-interface thread, on two workers that the window owns and joins when
  // it goes (or when runWindow ends) and shown once it is there, unless the box has been
  // given another picture or address meanwhile (the later one wins, the earlier fetch is
  // cancelled). An empty address only clears.
  void setPictureFromAddress(const char* control, const Text& address, PictureFetch fetch);
  // Whether the box still waits for the picture of an address.
  bool picturePending(const char* control);
  bool pictureShown(const char* control);
  int pictureFrameCount(const char* control);
  // What the picture box says in place of a picture: "正在载入" while a cover is on its way,
  // "无封面" when the record has none, "载入失败" when the fetch or the decode failed; empty while
  // a picture shows and before the first record. Drawn in the box, never a message box.
  Text pictureCaption(const char* control);

  // The report-style grid. It shows the cells of a GridRows, its own (empty) until it is
  // handed others by gridShowRows; the functions below that change rows or cells change the
  // rows it shows, whoever keeps them.
  //
  // Shows `rows` from now on. The grid shares them with their owner, so that either may go
  // first. The owner changes them itself only between gridBeginFill and gridEndFill (a new
  // listing), and through the grid's functions at any other time, so that the view hears of it.
  void gridShowRows(const char* grid, std::shared_ptr<GridRows> rows);
  // Titles and sizes columns 0 to columns.size() - 1; a column past them has no title and the
  // width 50 that every new column gets. A title is decoded for drawing only when it changes.
  void gridSetColumns(const char* grid, const std::vector<GridColumn>& columns);
  void gridRemoveAllRows(const char* grid);
  void gridRemoveAllColumns(const char* grid);
  void gridAddColumn(const char* grid, const Text& title, int width);
  void gridSetColumn(const char* grid, int column, const Text& title, int width);
  int gridColumnCount(const char* grid);
  Text gridColumnTitle(const char* grid, int column);
  int gridColumnWidth(const char* grid, int column);
  // Changes made between these two reach the grid's view in one go, at the end (a fill of many
  // rows); the grid raises no event meanwhile.
  void gridBeginFill(const char* grid);
  void gridEndFill(const char* grid);
  // Appends a row of empty cells, neither selected nor focused; returns its index.
  int gridAppendRow(const char* grid);
  int gridRowCount(const char* grid);
  // Writes a cell of the rows shown (nullopt: NULL) and redraws it.
  void gridSetCell(const char* grid, int row, int column, const std::optional<Text>& value);
  // The Text of a cell (NULL as empty, the operator's in-place edit of a first cell as typed);
  // empty when the row or the column does not exist.
  Text gridCell(const char* grid, int row, int column);
  // The first selected row, or -1.
  int gridCurrentRow(const char* grid);
  // Selects the row and gives it the focus; raises focused-row-changed when it becomes the
  // focused row.
  void gridSetCurrentRow(const char* grid, int row);

  // Selects the row and gives it the focus, raising nothing (a row change taken back).
  void gridSelectRowQuietly(const char* grid, int row);

  // The arguments of the event being handled.
  int eventKeyCode();    // key-down: virtual-key code (KeyCode)
  int eventModifiers();  // key-down, left-button-pressed: KeyModifier values, added
  int eventX();          // left-button-pressed: position in the control
  int eventY();

  // The modal message box (MessageButtons, MessageAnswer).
  int messageBox(const Text& text, int buttons = MbOk);
  int messageBox(const Text& text, int buttons, const Text& title);

  // Tests answer message boxes through this seam instead of the real box; nullptr restores it.
  void setMessageBoxSeam(MessageBoxSeam seam);

  // The modal report box: a title and lines of text, shown read-only (plain text, never markup;
  // it can be selected and copied) in a scrollable box with one button, 关闭, which Return and
  // Esc press too. Modal to the whole program. Every line is laid out, so the caller bounds
  // their number and length (excerpts of long values). The text form splits at its line breaks.
  void reportBox(const Text& title, const std::vector<Text>& lines);
  void reportBox(const Text& title, const Text& text);
  // Tests read report boxes through this seam instead of the real box; nullptr restores it.
  void setReportBoxSeam(ReportBoxSeam seam);
  // The report box, opened before its lines are there (a read in the background): a state line
  // over the lines says how the work goes, and while `busy` the button says 取消 and nothing
  // can be picked. Modal as above, with the window's events handled meanwhile; returns once it
  // is closed. setReportBox and closeReportBox act on the newest report box open.
  void openReportBox(const Text& title, const std::vector<Text>& lines, const Text& state,
                     bool busy, ReportBoxHooks hooks);
  void setReportBox(const std::vector<Text>& lines, const Text& state, bool busy);
  void closeReportBox();
  // The modal question with a choice: the text, each choice on a line of its own with its key
  // (1 to 9, for the first nine), a box where another answer may be typed, and 确定 and 取消.
  // The first choice is selected at first and the list has the focus. A choice's key, or a
  // double click on it, takes it at once; Return (确定) takes the typed text when the box holds
  // any, else the selected choice; a choice clicked empties the box. Esc and 取消 answer
  // nullopt. Typed text that GBK cannot hold is refused in the question, which stays; so is an
  // answer of more than `maxBytes` GBK bytes (0: any length), the limit said under the box.
  std::optional<Text> chooseOrType(const Text& text, const std::vector<Text>& choices,
                                   const Text& title, std::size_t maxBytes = 0);
  // Tests answer it through this seam; nullptr restores the real question.
  void setChoiceSeam(ChoiceSeam seam);

  // A panel of found records beside the window, not modal (the window keeps working): a state
  // line over a progress bar, a read-only table of whole rows under `columns`, and a button,
  // 取消 while the work runs (it runs `cancel`) and 关闭 once it is over. A click on a row, or
  // Return on it, runs `pick` with the row's index. Closing the panel (关闭, Esc, its close box)
  // runs `cancel` first while the work runs. Opening another replaces it; the window's end
  // takes it away.
  void openFoundPanel(const Text& title, const std::vector<Text>& columns,
                      std::function<void(int row)> pick, Action cancel);
  void addFoundRows(const std::vector<std::vector<Text>>& rows);
  // The state line and the bar (0 to 100); `over`: the work has ended, the button closes.
  void setFoundProgress(int percent, const Text& state, bool over);
  void closeFoundPanel();
  bool foundPanelOpen();
  // What the panel shows (tests): its rows, its state line, its bar; its widget (a QWidget*,
  // nullptr when none), whose table is named "foundTable" and button "foundButton".
  std::vector<std::vector<Text>> foundRows();
  Text foundState();
  int foundProgress();
  void* foundPanelWidget();

  // The progress window: a window of its own beside the main window, never modal, so both
  // answer while it waits for its figures. Opens it (or raises it) showing `view`; its 刷新
  // (F5) runs `refresh`, and its closing (关闭, Esc, its title bar) runs `closed`. 保存图片
  // (Ctrl+S) saves the chart, as it is drawn, as a PNG file where the operator chooses.
  void showProgressWindow(const ProgressView& view, Action refresh, Action closed);
  // Shows `view` in the progress window when it is open; nothing when it is not.
  void updateProgressWindow(const ProgressView& view);
  bool progressWindowOpen();
  void closeProgressWindow();
  // nullptr restores the file dialog.
  void setSavePathSeam(SavePathSeam seam);

  // The machine's local date and time, read once per use; tests set it through the seam.
  LocalTime localNow();
  void setClockSeam(std::function<LocalTime()> seam);

  // Hands the address to the desktop's "open" action (the default web browser). The outcome is
  // not examined. An address without a scheme, or of a local file, is not handed on.
  void openInBrowser(const Text& address);
  // Replaces the clipboard's contents by the text, as plain text.
  void setClipboardText(const Text& text);
  // Tests observe the opener and the clipboard through these seams; nullptr restores the desktop.
  void setOpenInBrowserSeam(std::function<void(const Text&)> seam);
  void setClipboardSeam(std::function<void(const Text&)> seam);

  // Direct access for tests and the screenshot tool: the widget of a control (a QWidget*),
  // and the window (nullptr when none).
  // Runs the action on the window's thread, from any thread, once the thread next handles
  // its events; dropped when the Window is gone by then.
  void post(Action action);
  // Runs the action on the window's thread after `ms` milliseconds (its events handled).
  void runAfter(int ms, Action action);
  // Runs `tick` on the window's thread every `ms` milliseconds, from now until it is set again
  // (nullptr stops it) or the Window is gone; a tick that falls while a modal box is open (a
  // message box, a question, a report box) is skipped, so nothing runs behind the operator's
  // answer.
  void setTicker(int ms, Action tick);
  // Whether the caller runs on the window's thread.
  bool onWindowThread();
  // Handles the window's events, waiting for each, until `done` holds (tests, and a close
  // that waits for a background task to end).
  void processEventsUntil(const std::function<bool()>& done);
  // Covers the grid with a line saying it is working and a 取消 button (named "取消") that
  // runs `cancel`; a second call only changes the text. hideGridBusy takes it away.
  void showGridBusy(const char* grid, const Text& text, Action cancel);
  void hideGridBusy(const char* grid);
  // The busy line's text; empty when the grid is not covered.
  Text gridBusyText(const char* grid);
  // While the grid's rows are about to be replaced: each key of the grid's own (an arrow, a
  // Page key; not a window key, not one of a cell being edited) is handed to `hold` as an
  // action that presses it again, and clicks on its rows are taken by nothing. nullptr lets
  // the grid go.
  void holdGridInput(const char* grid, std::function<void(Action replay)> hold);
  // Esc, before it closes the window: the hook takes it when it returns true.
  void setEscapeHook(std::function<bool()> hook);
  std::function<bool()> escapeHook();

  void* controlWidget(const char* control);
  void* windowWidget();

 private:
  toolkit_internal::Control* find(const char* name) const;
  std::unique_ptr<toolkit_internal::WindowState> win;
};
