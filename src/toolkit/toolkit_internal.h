#pragma once
// What the toolkit's files share: the window's state, its controls by name, and how an event
// reaches the actions. Not for use outside the toolkit.
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "toolkit/gbk_codec.h"
#include "toolkit/toolkit.h"

class QAbstractButton;
class QLabel;
class QMessageBox;

namespace toolkit_internal {

constexpr int kEventKinds = 7;
// The red of a box holding a wrong value (setControlFaulty): its text, and its frame under the
// skin.
constexpr unsigned kFaultyRed = 0xc00000;

class PictureLoader;

// A control's text: the GBK bytes it holds, and what its widget read back right after it was
// given them. While the widget still reads the same, the bytes are handed back as they came,
// whatever the widget did to show them; what the operator changed is encoded anew.
class ControlText {
 public:
  // An action's write (bytes from the database or the program), or the operator's pick of a
  // list item: the bytes, and what the widget now reads back for them.
  void set(Text bytes, QString readBack);
  // The operator's typing: taken when GBK can hold it (false: refused, the widget should go
  // back to lastAccepted()).
  bool typed(const QString& text);

  const Text& bytes() const { return bytes_; }
  // What the widget read back when it was last given the bytes.
  const QString& readBack() const { return readBack_; }
  // The operator's last text that GBK can hold.
  const QString& lastAccepted() const { return lastAccepted_; }
  // The bytes of what the widget shows now: untouched characters keep their bytes.
  Text bytesFor(const QString& now, bool multiLine) const;
  // bytesFor(now, multiLine) == text, without copying the bytes when the widget shows what it
  // was given.
  bool shows(const QString& now, bool multiLine, const Text& text) const;

 private:
  Text bytes_;
  QString readBack_;
  QString lastAccepted_;
};

struct WindowState;

struct Control {
  WindowState* window = nullptr;  // the window that holds it
  ControlKind kind;
  std::string name;
  unsigned style = 0;
  QWidget* widget = nullptr;
  ControlText text;
  std::vector<Text> items;
  // Copies: the table the window was created from need not outlive it.
  std::vector<Binding> bindings[kEventKinds];
  bool inTextChanged = false;
  bool writing = false;  // a write by an action is under way: the widget's signals are ours
  // What the widget's "marked" and "faulty" properties (the skin's rules) hold, and the tooltip's
  // bytes as given (the widget holds them decoded and escaped): asked at every record shown.
  bool marked = false, faulty = false;
  std::optional<Text> tooltip;
};

// Everything a Window holds. The hooks and seams outlive the window's re-creation; the rest
// belongs to one window, from createWindow to destroyWindow.
struct WindowState {
  explicit WindowState(Window& face);
  ~WindowState();
  Window& face;  // for what the widgets raise through it (message boxes)

  Action editWatch;
  std::function<bool()> closeGuard;
  // What a SIGTERM or SIGHUP runs, and the watch on the signals' pipe that runs it.
  std::function<bool()> ending;
  std::unique_ptr<QObject> endSignals;
  std::function<bool()> escapeHook;
  // Lives on the window's thread as long as the Window: what other threads post, and the
  // timers, are queued to it and die with it.
  std::unique_ptr<QObject> poster;
  // The window's repeating tick (setTicker), a child of `poster`; nullptr when none.
  QPointer<QTimer> ticker;
  QWidget* busy = nullptr;  // the grid's busy cover, a child of the grid's widget
  // While the grid's rows are about to be replaced (holdGridInput): its keys go to the hold,
  // its clicks nowhere.
  QWidget* heldGrid = nullptr;
  std::function<void(Action)> gridHold;
  Action busyCancel;
  MessageBoxSeam messageSeam;
  ReportBoxSeam reportSeam;
  ChoiceSeam choiceSeam;
  std::function<LocalTime()> clockSeam;
  std::function<void(const Text&)> openerSeam, clipboardSeam;
  SavePathSeam savePathSeam;
  // The progress window while it is open: a window of its own, a child of `window`, so it goes
  // with it.
  QPointer<QWidget> progress;
  // Esc and the window keys, from any control; installed on the application while the window
  // exists.
  std::unique_ptr<QObject> keyDispatcher;

  QWidget* window = nullptr;
  std::map<std::string, std::unique_ptr<Control>, std::less<>> controls;
  // The same controls by a hash of their names (views of the map's keys): an action looks up
  // a name for every text it reads or writes, a few hundred times a record shown, and a walk
  // down the map compares each name on the way.
  std::unordered_map<std::string_view, Control*> byName;
  std::vector<Binding> createdBindings;
  std::vector<Binding> windowKeys;  // key-down rows of MainWindow
  bool creating = false;
  bool gridQuiet = false;  // no grid event while the grid is emptied or set by an action
  Text caption;
  int keyCode = 0, modifiers = 0, x = 0, y = 0;
  // The panel of found records (openFoundPanel): a child window of the window, gone with it.
  QPointer<QDialog> found;
  std::function<void(int)> foundPick;
  Action foundCancel;
  bool foundOver = false;
  std::vector<std::vector<Text>> foundRows;
  Text foundState;
  // Made at the first picture fetch; its destructor cancels and joins its workers.
  std::unique_ptr<PictureLoader> pictures;
};

// The control of that name in the window, or nullptr.
Control* find(const WindowState* w, const char* name);

// A mistyped control name: debug and test builds stop and say which name it was.
void unknownName(const char* what, const char* name);

// The widget of the named control when it is of that kind, else nullptr.
template <typename W>
W* widgetOf(const WindowState* w, const char* name, ControlKind kind) {
  Control* c = find(w, name);
  return c && c->kind == kind ? static_cast<W*>(c->widget) : nullptr;
}

// Whether a key-down binding takes a key: the one rule for window keys and control bindings.
bool keyMatches(const Binding& b, int keyCode, int modifiers);
// Installs the window's key dispatcher: Esc and the window keys of the binding table reach
// the window from any control.
void installWindowKeys(WindowState& w);

// Gives the control's widget the Text without any signal of the widget reaching the actions.
void showText(Control* c, const Text& text);

// How a text from the server, a file or the program reaches a widget (toolkit_text.cpp): drawn
// as it stands, never read as markup nor as a name of a file to show, and cut to what a widget
// can lay out without freezing the window (a stored megabyte shows its start and "…"). Every
// widget of the toolkit gets its text through these.
//
// One line (a cell, a heading, a list item, a title, a chart's label) shows at most this many
// characters, more than the widest control holds; lines (a label, a message, a tooltip) at
// most kShownLines of them.
constexpr qsizetype kShownLineChars = 512;
constexpr int kShownLines = 64;
// One line: its first kShownLineChars characters, then "…"; only what can show is decoded.
QString shownLine(const Text& text, const GbkCodec& codec);
QString shownLine(const Text& text);
// The same of GBK bytes kept elsewhere (a grid's cell in its rows' block).
QString shownLine(std::string_view bytes, const GbkCodec& codec);
// Lines: each as shownLine; of more than kShownLines, the first ones, a line "…" and the last.
QString shownLines(const Text& text);
// For what reads markup: Qt Charts' titles and labels always, a tooltip whenever it finds a tag.
// The text escaped, its blanks and line breaks kept, so that it draws as it stands.
QString asMarkup(const QString& shown);
// A label or a message box: plain text, whatever the text looks like.
void setPlainText(QLabel* label, const QString& shown);
void setPlainText(QMessageBox& box, const QString& shown);
// A button: an "&" is drawn, not taken for the mark of a shortcut key.
void setPlainText(QAbstractButton* button, const QString& shown);
// A window's title: a "[*]" in it is drawn, not taken for Qt's mark of unsaved changes.
void setPlainTitle(QWidget* window, const Text& title);
// A tooltip, drawn as it stands (Qt reads a tooltip as markup when it looks like some).
void setPlainTooltip(QWidget* widget, const Text& tip);

// The window's picture loader, made when first wanted.
PictureLoader& pictureLoader(WindowState& w);

// Runs the actions bound to the event of the control; nothing while the window is created.
void raiseEvent(Control* c, Event e);

// The control whose widget is w or holds it (a combo box's edit part, a view's viewport).
Control* controlOf(const WindowState& s, QWidget* w);

// A key's modifier state (KeyModifier values, added) and the platform's virtual-key code
// (KeyCode, toolkit.h).
int modifierState(Qt::KeyboardModifiers m);
int virtualKeyCode(const QKeyEvent* e);

// Tells the operator that a typed character GBK cannot hold was refused.
void refuseTyped(Control* c);

}  // namespace toolkit_internal
