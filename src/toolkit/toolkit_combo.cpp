// Combo boxes: the list as Text items; list changes leave the edit part as it was.
#include <QComboBox>
#include <QLineEdit>

#include "toolkit/gbk_codec.h"
#include "toolkit/toolkit.h"
#include "toolkit/toolkit_internal.h"

using namespace toolkit_internal;

namespace {

// Null when the name is unknown or names a control that is not a combo box.
QComboBox* comboOf(const WindowState* w, const char* name) {
  return widgetOf<QComboBox>(w, name, ControlKind::ComboBox);
}

}  // namespace

// Counts the stored Text items, not the Qt list; 0 for an unknown name or a control that is not a
// combo box.
int Window::comboItemCount(const char* name) {
  Control* c = find(name);
  return c && c->kind == ControlKind::ComboBox ? static_cast<int>(c->items.size()) : 0;
}

// Returns the stored bytes at the index, or empty Text when the index is out of range.
Text Window::comboItem(const char* name, int index) {
  Control* c = find(name);
  if (!c || index < 0 || index >= static_cast<int>(c->items.size())) return {};
  return c->items[index];
}

// Qt would show whatever item became current: the edit part is put back.
void Window::comboDeleteItem(const char* name, int index) {
  QComboBox* combo = comboOf(win.get(), name);
  Control* c = find(name);
  if (!combo || index < 0 || index >= static_cast<int>(c->items.size())) return;
  // Both blockers keep removal and the restored text from raising change signals.
  QSignalBlocker block(combo);
  QSignalBlocker blockEdit(combo->lineEdit());
  const QString text = combo->lineEdit()->text();
  // The stored list and the Qt list are erased at the same index so they stay parallel.
  c->items.erase(c->items.begin() + index);
  combo->removeItem(index);
  combo->lineEdit()->setText(text);
}

void Window::comboAppendItem(const char* name, const Text& item) {
  QComboBox* combo = comboOf(win.get(), name);
  if (!combo) return;
  Control* c = find(name);
  QSignalBlocker block(combo);
  QSignalBlocker blockEdit(combo->lineEdit());
  const QString text = combo->lineEdit()->text();
  const int current = combo->currentIndex();
  c->items.push_back(item);
  combo->addItem(decodeGbk(item));
  // Adding to an empty combo makes the new item current (-1 becomes 0); this puts the index back
  // to -1.
  if (combo->currentIndex() != current) combo->setCurrentIndex(current);
  combo->lineEdit()->setText(text);
}

void Window::comboSelectItem(const char* name, int index) {
  QComboBox* combo = comboOf(win.get(), name);
  Control* c = find(name);
  if (!combo || index < 0 || index >= static_cast<int>(c->items.size())) return;
  {
    // Only the index change is silenced; showText runs after the blocker ends.
    QSignalBlocker block(combo);
    combo->setCurrentIndex(index);
  }
  showText(c, c->items[index]);
}

void Window::comboPickItem(const char* name, int index) {
  Control* c = find(name);
  if (!c || c->kind != ControlKind::ComboBox || index < 0 ||
      index >= static_cast<int>(c->items.size()))
    return;
  // Checked first so the event is raised only when an item was really selected, and after that.
  comboSelectItem(name, index);
  raiseEvent(c, Event::ItemPicked);
}

int Window::comboCurrentIndex(const char* name) {
  QComboBox* combo = comboOf(win.get(), name);
  // -1 for an unknown name or when no item is current.
  return combo ? combo->currentIndex() : -1;
}
