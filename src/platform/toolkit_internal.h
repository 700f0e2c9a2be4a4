#pragma once
// What the toolkit's files share: the window's state, its controls by name, and how an event
// reaches the actions. Not for use outside the toolkit.
#include <QString>
#include <QWidget>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/toolkit.h"

namespace toolkit_internal {

constexpr int kEventKinds = 7;

struct Control {
  ControlKind kind;
  std::string name;
  unsigned style = 0;
  QWidget* widget = nullptr;
  // The Text the control holds, and what the widget itself read back right after it was
  // given that Text: while the widget still reads the same, the bytes are handed back as
  // they came, whatever the widget did to show them.
  Text bytes;
  QString readBack;
  QString lastAccepted;  // the operator's last text that GBK can hold
  std::vector<Text> items;
  // Copies: the table the window was created from need not outlive it.
  std::vector<Binding> bindings[kEventKinds];
  bool inTextChanged = false;
  bool writing = false;  // a write by an action is under way: the widget's signals are ours
};

struct WindowState {
  QWidget* window = nullptr;
  std::map<std::string, std::unique_ptr<Control>, std::less<>> controls;
  std::vector<Binding> createdBindings;
  std::vector<Binding> windowKeys;  // key-down rows of MainWindow
  bool creating = false;
  bool gridQuiet = false;  // no grid event while the grid is emptied or set by an action
  Text caption;
  int keyCode = 0, modifiers = 0, x = 0, y = 0;
};

// The window; nullptr when there is none.
extern WindowState* win;

// The control of that name in the window, or nullptr.
Control* find(const char* name);

// Runs the actions bound to the event of the control; nothing while the window is created.
void raiseEvent(Control* c, Event e);

// The control whose widget is w or holds it (a combo box's edit part, a view's viewport).
Control* controlOf(QWidget* w);

// A key's modifier state (1 Ctrl, 2 Shift, 4 Alt, added) and the platform's virtual-key code
// (the keypad's digits, minus, point and slash give the main keyboard's codes).
int modifierState(Qt::KeyboardModifiers m);
int virtualKeyCode(const QKeyEvent* e);

// Tells the operator that a typed character GBK cannot hold was refused.
void refuseTyped();

}  // namespace toolkit_internal
