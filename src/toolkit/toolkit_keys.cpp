// Keys: the platform's code and modifier state of a Qt key (the codes are named in toolkit.h),
// the one rule by which a key-down row takes a key, and the window's key dispatcher, which runs
// the window's own keys whichever control has the focus.
#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <map>

#include "toolkit/toolkit.h"
#include "toolkit/toolkit_internal.h"

namespace toolkit_internal {

int modifierState(Qt::KeyboardModifiers m) {
  return (m & Qt::ControlModifier ? kModCtrl : 0) | (m & Qt::ShiftModifier ? kModShift : 0) |
         (m & Qt::AltModifier ? kModAlt : 0);
}

// The platform's virtual-key code of a key (toolkit.h names them); 0 for a key it has none for.
int virtualKeyCode(const QKeyEvent* e) {
  int k = e->key();
  if ((k >= Qt::Key_0 && k <= Qt::Key_9) || (k >= Qt::Key_A && k <= Qt::Key_Z)) return k;
  if (k >= Qt::Key_F1 && k <= Qt::Key_F24) return kKeyF1 + (k - Qt::Key_F1);
  static const std::map<int, int> codes = {
      {Qt::Key_Backspace, kKeyBackspace},
      {Qt::Key_Tab, kKeyTab},
      {Qt::Key_Backtab, kKeyTab},
      {Qt::Key_Return, kKeyReturn},
      {Qt::Key_Enter, kKeyReturn},
      {Qt::Key_Shift, kKeyShift},
      {Qt::Key_Control, kKeyControl},
      {Qt::Key_Alt, kKeyAlt},
      {Qt::Key_Pause, kKeyPause},
      {Qt::Key_CapsLock, kKeyCapsLock},
      {Qt::Key_Escape, kKeyEscape},
      {Qt::Key_Space, kKeySpace},
      {Qt::Key_PageUp, kKeyPageUp},
      {Qt::Key_PageDown, kKeyPageDown},
      {Qt::Key_End, kKeyEnd},
      {Qt::Key_Home, kKeyHome},
      {Qt::Key_Left, kKeyLeft},
      {Qt::Key_Up, kKeyUp},
      {Qt::Key_Right, kKeyRight},
      {Qt::Key_Down, kKeyDown},
      {Qt::Key_Insert, kKeyInsert},
      {Qt::Key_Delete, kKeyDelete},
      {Qt::Key_Semicolon, kKeySemicolon},
      {Qt::Key_Equal, kKeyEquals},
      {Qt::Key_Plus, kKeyEquals},
      {Qt::Key_Comma, kKeyComma},
      {Qt::Key_Minus, kKeyMinus},
      {Qt::Key_Period, kKeyPeriod},
      {Qt::Key_Slash, kKeySlash},
      {Qt::Key_QuoteLeft, kKeyBackquote},
      {Qt::Key_BracketLeft, kKeyBracketLeft},
      {Qt::Key_Backslash, kKeyBackslash},
      {Qt::Key_BracketRight, kKeyBracketRight},
      {Qt::Key_Apostrophe, kKeyQuote},
      {Qt::Key_Asterisk, kKeyMultiply},
  };
  auto it = codes.find(k);
  return it == codes.end() ? 0 : it->second;
}

bool keyMatches(const Binding& b, int keyCode, int modifiers) {
  return (b.keyCode == kAnyKey || b.keyCode == keyCode) &&
         (b.modifiers == kAnyModifiers || b.modifiers == modifiers);
}

namespace {

// The window's key dispatcher: every key pressed in the window comes here first, whichever of
// its controls has the focus, before the control sees it. Esc closes the window (nothing
// claims it first), and the window keys of the binding table run their actions (the grid's
// own key rows while the grid has the focus). The close that Esc, the title bar or Alt+F4
// asks for passes the close guard here too.
class WindowKeyDispatcher : public QObject {
 public:
  explicit WindowKeyDispatcher(WindowState& w) : win(&w) {}

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (!win->window) return false;
    if (e->type() == QEvent::Close && o == win->window) {
      // Unsaved work is asked about first; the operator may stay.
      if (win->closeGuard && !win->closeGuard()) {
        e->ignore();
        return true;
      }
      return false;
    }
    if (win->gridHold &&
        (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick)) {
      // A click on rows that are about to be replaced means nothing: the grid takes none
      // while it is held.
      auto* view = qobject_cast<QAbstractItemView*>(win->heldGrid);
      if (view && (o == view || o == view->viewport())) return true;
    }
    if (e->type() != QEvent::KeyPress) return false;
    auto* w = qobject_cast<QWidget*>(o);
    if (!w || (w != win->window && !win->window->isAncestorOf(w))) return false;
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) return false;
    auto* key = static_cast<QKeyEvent*>(e);
    Control* owner = controlOf(*win, w);
    auto* view = owner ? qobject_cast<QAbstractItemView*>(owner->widget) : nullptr;
    const bool inCellEditor =
        view && owner->kind == ControlKind::Grid && w != view && w != view->viewport();
    // Esc in a cell being edited ends that edit, as the editor does with it.
    if (key->key() == Qt::Key_Escape && inCellEditor) return false;
    if (key->key() == Qt::Key_Escape) {
      if (win->escapeHook && win->escapeHook()) return true;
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
    if (!hit && view && win->gridHold && owner->widget == win->heldGrid && !inCellEditor) {
      // The grid's own keys (the arrows, Page keys) wait in line with the actions, and reach
      // the grid as they were pressed once it is let go.
      QPointer<QAbstractItemView> target = view;
      const int qtKey = key->key();
      const Qt::KeyboardModifiers qtMods = key->modifiers();
      const QString text = key->text();
      win->gridHold([target, qtKey, qtMods, text] {
        if (!target) return;
        QKeyEvent again(QEvent::KeyPress, qtKey, qtMods, text);
        QApplication::sendEvent(target, &again);
      });
      return true;
    }
    if (!hit) return false;
    win->keyCode = code;
    win->modifiers = mods;
    const Binding run = *hit;
    run.action();
    return true;
  }

 private:
  WindowState* win;
};

}  // namespace

void installWindowKeys(WindowState& w) {
  // Removed from the application when it is destroyed, with the window.
  w.keyDispatcher = std::make_unique<WindowKeyDispatcher>(w);
  qApp->installEventFilter(w.keyDispatcher.get());
}

}  // namespace toolkit_internal

void Window::holdGridInput(const char* grid, std::function<void(Action replay)> hold) {
  toolkit_internal::Control* c = find(grid);
  win->heldGrid = hold && c && c->kind == ControlKind::Grid ? c->widget : nullptr;
  win->gridHold = win->heldGrid ? std::move(hold) : nullptr;
}

void Window::setEscapeHook(std::function<bool()> hook) {
  win->escapeHook = std::move(hook);
}

std::function<bool()> Window::escapeHook() {
  return win->escapeHook;
}

void Window::setCloseGuard(std::function<bool()> guard) {
  win->closeGuard = std::move(guard);
}
