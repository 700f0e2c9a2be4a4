// Keys: the platform's key codes and modifier states, the one rule by which a key-down row
// takes a key, and the window's own keys, which run whichever control has the focus.
#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <map>

#include "platform/toolkit.h"
#include "platform/toolkit_internal.h"

namespace toolkit_internal {

int modifierState(Qt::KeyboardModifiers m) {
  return (m & Qt::ControlModifier ? 1 : 0) | (m & Qt::ShiftModifier ? 2 : 0) |
         (m & Qt::AltModifier ? 4 : 0);
}

// The platform's virtual-key code of a key; the keypad's digits, minus, point and slash give
// the codes of the main keyboard's keys.
int virtualKeyCode(const QKeyEvent* e) {
  int k = e->key();
  if ((k >= Qt::Key_0 && k <= Qt::Key_9) || (k >= Qt::Key_A && k <= Qt::Key_Z)) return k;
  if (k >= Qt::Key_F1 && k <= Qt::Key_F24) return 0x70 + (k - Qt::Key_F1);
  static const std::map<int, int> codes = {
      {Qt::Key_Backspace, 0x08},   {Qt::Key_Tab, 0x09},       {Qt::Key_Backtab, 0x09},
      {Qt::Key_Return, 0x0D},      {Qt::Key_Enter, 0x0D},     {Qt::Key_Shift, 0x10},
      {Qt::Key_Control, 0x11},     {Qt::Key_Alt, 0x12},       {Qt::Key_Pause, 0x13},
      {Qt::Key_CapsLock, 0x14},    {Qt::Key_Escape, 0x1B},    {Qt::Key_Space, 0x20},
      {Qt::Key_PageUp, 0x21},      {Qt::Key_PageDown, 0x22},  {Qt::Key_End, 0x23},
      {Qt::Key_Home, 0x24},        {Qt::Key_Left, 0x25},      {Qt::Key_Up, 0x26},
      {Qt::Key_Right, 0x27},       {Qt::Key_Down, 0x28},      {Qt::Key_Insert, 0x2D},
      {Qt::Key_Delete, 0x2E},      {Qt::Key_Semicolon, 0xBA}, {Qt::Key_Equal, 0xBB},
      {Qt::Key_Plus, 0xBB},        {Qt::Key_Comma, 0xBC},     {Qt::Key_Minus, 0xBD},
      {Qt::Key_Period, 0xBE},      {Qt::Key_Slash, 0xBF},     {Qt::Key_QuoteLeft, 0xC0},
      {Qt::Key_BracketLeft, 0xDB}, {Qt::Key_Backslash, 0xDC}, {Qt::Key_BracketRight, 0xDD},
      {Qt::Key_Apostrophe, 0xDE},  {Qt::Key_Asterisk, 0x6A},
  };
  auto it = codes.find(k);
  return it == codes.end() ? 0 : it->second;
}

bool keyMatches(const Binding& b, int keyCode, int modifiers) {
  return (b.keyCode < 0 || b.keyCode == keyCode) && (b.modifiers < 0 || b.modifiers == modifiers);
}

namespace {

bool (*closeGuard)() = nullptr;

// The window's own keys, whichever of its controls has the focus, before the control sees
// them: Esc closes the window (nothing claims it first), and the window keys of the binding
// table run their actions (the grid's own key rows while the grid has the focus).
class EscapeCloses : public QObject {
 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (!win || !win->window) return false;
    if (e->type() == QEvent::Close && o == win->window) {
      // Unsaved work is asked about first; the operator may stay.
      if (closeGuard && !closeGuard()) {
        e->ignore();
        return true;
      }
      return false;
    }
    if (e->type() != QEvent::KeyPress) return false;
    auto* w = qobject_cast<QWidget*>(o);
    if (!w || (w != win->window && !win->window->isAncestorOf(w))) return false;
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) return false;
    auto* key = static_cast<QKeyEvent*>(e);
    Control* owner = controlOf(w);
    auto* view = owner ? qobject_cast<QAbstractItemView*>(owner->widget) : nullptr;
    const bool inCellEditor =
        view && owner->kind == ControlKind::Grid && w != view && w != view->viewport();
    // Esc in a cell being edited ends that edit, as the editor does with it.
    if (key->key() == Qt::Key_Escape && inCellEditor) return false;
    if (key->key() == Qt::Key_Escape) {
      win->window->close();
      return true;
    }
    const int code = virtualKeyCode(key);
    const int mods = modifierState(key->modifiers());
    const auto matches = [code, mods](const Binding& b) { return keyMatches(b, code, mods); };
    const Binding* hit = nullptr;
    for (const Binding& b : win->windowKeys)
      if (matches(b)) hit = &b;
    if (!hit) {
      // The grid itself, not the in-place editor of a cell, where Delete deletes a character.
      if (view && owner->kind == ControlKind::Grid && !inCellEditor)
        for (const Binding& b : owner->bindings[static_cast<int>(Event::KeyDown)])
          if (matches(b)) hit = &b;
    }
    if (!hit) return false;
    win->keyCode = code;
    win->modifiers = mods;
    const Binding run = *hit;
    run.action();
    return true;
  }
};

}  // namespace

void installWindowKeys() {
  static EscapeCloses* filter = nullptr;
  if (filter) return;
  filter = new EscapeCloses;
  qApp->installEventFilter(filter);
}

}  // namespace toolkit_internal

void setCloseGuard(bool (*guard)()) {
  toolkit_internal::closeGuard = guard;
}
