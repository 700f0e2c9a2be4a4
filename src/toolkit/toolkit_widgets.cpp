// The widgets behind the controls: edit boxes, the multi-line box, combo boxes, the hyperlink,
// labels and buttons (the grid is in toolkit_grid.cpp, the picture box in toolkit_pictures.cpp).
// Each keeps the event rules of toolkit.h for its kind of control.
#include "toolkit/toolkit_widgets.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QStyledItemDelegate>
#include <algorithm>
#include <limits>

#include "toolkit/gbk_codec.h"
#include "toolkit/toolkit_grid.h"
#include "toolkit/toolkit_pictures.h"
#include "toolkit/toolkit_textbox.h"

namespace toolkit_internal {

namespace {

void edited(Control* c) {
  if (c->window->editWatch) c->window->editWatch();
}

// What may be typed into an ISBN box: the ASCII digits and "-".
bool isbnCharacter(QChar ch) {
  return (ch >= QChar('0') && ch <= QChar('9')) || ch == QChar('-');
}

bool keyDown(Control* c, QKeyEvent* e) {
  c->window->keyCode = virtualKeyCode(e);
  c->window->modifiers = modifierState(e->modifiers());
  raiseEvent(c, Event::KeyDown);
  // Only digits and "-" may be typed into an ISBN box; control keys work as usual.
  // A key with Ctrl (Shift aside) is a shortcut, as the edit boxes themselves take it, not a
  // typed character: Ctrl+A selects all here too.
  const auto mods = e->modifiers() & ~Qt::KeypadModifier;
  const bool shortcut =
      mods == Qt::ControlModifier || mods == (Qt::ControlModifier | Qt::ShiftModifier);
  if ((c->style & DigitsAndHyphen) && !shortcut) {
    const QString t = e->text();
    if (t.size() == 1 && t[0].isPrint() && !isbnCharacter(t[0])) return false;
  }
  return true;
}

class EditBox : public QLineEdit {
 public:
  EditBox(Control* c, QWidget* parent) : QLineEdit(parent), c_(c) {
    // No length limit: Qt's default of 32767 characters would cut a long paste silently.
    setMaxLength(std::numeric_limits<int>::max());
    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
      if (!c_->text.typed(text)) {
        int pos = cursorPosition();
        setText(c_->text.lastAccepted());
        setCursorPosition(std::min<int>(pos, c_->text.lastAccepted().size()));
        refuseTyped(c_);
        return;
      }
      raiseEvent(c_, Event::TextChanged);
      edited(c_);
    });
  }

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (keyDown(c_, e)) QLineEdit::keyPressEvent(e);
  }
  void inputMethodEvent(QInputMethodEvent* e) override {
    if (c_->style & DigitsAndHyphen) {
      for (QChar ch : e->commitString())
        if (!isbnCharacter(ch)) {
          QInputMethodEvent empty;
          QLineEdit::inputMethodEvent(&empty);
          return;
        }
    }
    QLineEdit::inputMethodEvent(e);
  }

 private:
  Control* c_;
};

// The multi-line box: the operator's changes are checked before they go in, so a character
// GBK cannot hold never reaches the text.
TextBox* makeMultiLineBox(Control* c, QWidget* parent) {
  auto* box = new TextBox(parent);
  box->keyDown = [c](QKeyEvent* e) { return keyDown(c, e); };
  box->accepts = [c](const QString& typed) {
    if (encodeGbk(typed)) return true;
    refuseTyped(c);
    return false;
  };
  box->changed = [c, box] {
    c->text.typed(box->text());
    raiseEvent(c, Event::TextChanged);
    edited(c);
  };
  return box;
}

class ComboBox : public QComboBox {
 public:
  ComboBox(Control* c, QWidget* parent) : QComboBox(parent), c_(c) {
    setEditable(true);
    // Qt completes typed text inline and, when the edit part loses the focus or takes Enter
    // while its text equals an item, makes that item current and reports it as activated.
    // Here the text stays as typed, and only a choice from the dropped list is a pick.
    setCompleter(nullptr);
    QObject::disconnect(lineEdit(), SIGNAL(editingFinished()), this, nullptr);
    QObject::disconnect(lineEdit(), SIGNAL(returnPressed()), this, nullptr);
    lineEdit()->setMaxLength(std::numeric_limits<int>::max());
    setInsertPolicy(QComboBox::NoInsert);
    setItemDelegate(new QStyledItemDelegate(this));
    lineEdit()->installEventFilter(this);
    connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
      if (!c_->text.typed(text)) {
        lineEdit()->setText(c_->text.lastAccepted());
        refuseTyped(c_);
        return;
      }
      edited(c_);
    });
    connect(this, &QComboBox::activated, this, [this](int index) {
      // Only the dropped list's own choice counts: it closes the list just before.
      if (!listJustClosed_) return;
      listJustClosed_ = false;
      if (index < 0 || index >= static_cast<int>(c_->items.size())) return;
      c_->text.set(c_->items[index], lineEdit()->text());
      raiseEvent(c_, Event::ItemPicked);
      edited(c_);
    });
  }

  void hidePopup() override {
    const bool open = view()->isVisible();
    QComboBox::hidePopup();
    if (!open) return;
    // The list reports its choice right after closing; anything later is no pick.
    listJustClosed_ = true;
    QTimer::singleShot(0, this, [this] { listJustClosed_ = false; });
  }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    // Enter in the edit part picks nothing: only a choice from the list is a pick.
    if (o == lineEdit() && e->type() == QEvent::KeyPress && isEnter(e)) return true;
    return QComboBox::eventFilter(o, e);
  }
  void keyPressEvent(QKeyEvent* e) override {
    // On a closed list Qt steps to the neighbouring item and reports it as picked: an audit
    // state or a class would change unseen. The arrows move nothing here; Alt+Down and F4
    // still open the list.
    switch (e->key()) {
      case Qt::Key_Up:
      case Qt::Key_Down:
        if (e->modifiers() & Qt::AltModifier) break;
        [[fallthrough]];
      case Qt::Key_PageUp:
      case Qt::Key_PageDown:
        e->ignore();
        return;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        e->accept();
        return;
      default:
        break;
    }
    QComboBox::keyPressEvent(e);
  }
  // A turn of the wheel over a closed list would change a record's audit state or class
  // unseen; the list changes only by a deliberate pick.
  void wheelEvent(QWheelEvent* e) override { e->ignore(); }

 private:
  static bool isEnter(QEvent* e) {
    const int key = static_cast<QKeyEvent*>(e)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
  }
  Control* c_;
  bool listJustClosed_ = false;
};

class Hyperlink : public QLabel {
 public:
  Hyperlink(Control* c, QWidget* parent, bool elided) : QLabel(parent), c_(c) {
    setAlignment(elided ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
    setCursor(Qt::PointingHandCursor);
    setColour(QColor(0, 0, 255));
  }

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) {
      c_->window->x = static_cast<int>(e->position().x());
      c_->window->y = static_cast<int>(e->position().y());
      c_->window->modifiers = modifierState(e->modifiers());
      raiseEvent(c_, Event::LeftButtonPressed);
    }
    QLabel::mousePressEvent(e);
  }
  void enterEvent(QEnterEvent* e) override {
    setColour(palette().color(QPalette::Highlight));
    QLabel::enterEvent(e);
  }
  void leaveEvent(QEvent* e) override {
    setColour(QColor(0, 0, 255));
    QLabel::leaveEvent(e);
  }

 private:
  void setColour(const QColor& colour) {
    QPalette p = palette();
    p.setColor(QPalette::WindowText, colour);
    setPalette(p);
  }
  Control* c_;
};

}  // namespace

void refuseTyped(Control* c) {
  c->window->face.messageBox(gbk("输入的字符不能用GBK编码保存，已取消这次输入。"), MbOk);
}

QWidget* makeWidget(Control* c, const ControlDef& def, QWidget* parent) {
  switch (def.kind) {
    case ControlKind::EditBox:
      if (def.style & MultiLine) return makeMultiLineBox(c, parent);
      return new EditBox(c, parent);
    case ControlKind::Label: {
      auto* label = new QLabel(parent);
      label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
      QPalette p = label->palette();
      if (def.style & BlueText) p.setColor(QPalette::WindowText, QColor(0, 0, 255));
      if (def.style & RedText) p.setColor(QPalette::WindowText, QColor(255, 0, 0));
      label->setPalette(p);
      if (def.style & BoldFont) {
        QFont f = label->font();
        f.setWeight(QFont::Bold);
        f.setPixelSize(16);
        label->setFont(f);
      }
      return label;
    }
    case ControlKind::Button: {
      auto* button = new QPushButton(parent);
      // No default button: Enter presses none.
      button->setAutoDefault(false);
      button->setDefault(false);
      QObject::connect(button, &QPushButton::clicked, button,
                       [c] { raiseEvent(c, Event::Clicked); });
      return button;
    }
    case ControlKind::ComboBox:
      return new ComboBox(c, parent);
    case ControlKind::Grid:
      return new Grid(c, parent);
    case ControlKind::Hyperlink:
      return new Hyperlink(c, parent, def.style & Elided);
    case ControlKind::PictureBox:
      return new PictureBox(parent);
  }
  return nullptr;
}

void fillComboList(Control* c, const ControlDef& def) {
  auto* combo = static_cast<ComboBox*>(c->widget);
  QSignalBlocker block(combo);
  if (def.items)
    for (const Text& item : *def.items()) {
      c->items.push_back(item);
      combo->addItem(decodeGbk(item));
    }
  combo->setCurrentIndex(def.style & FirstItemCurrent ? 0 : -1);
  // A dropped list 160 pixels below the control's top, its lines 5 pixels taller.
  int line = combo->fontMetrics().height() + 5;
  combo->setMaxVisibleItems(std::max(1, (160 - def.height) / line));
  combo->view()->setStyleSheet(QString("QAbstractItemView::item { min-height: %1px; }").arg(line));
}

}  // namespace toolkit_internal

using namespace toolkit_internal;

void Window::setEditWatch(Action watch) {
  win->editWatch = std::move(watch);
}

void Window::setControlMarked(const char* name, bool marked) {
  Control* c = find(name);
  if (!c || (c->kind != ControlKind::EditBox && c->kind != ControlKind::ComboBox)) return;
  QWidget* w = c->widget;
  if (c->marked == marked) return;
  // The skin draws a marked box's ground (its [marked="true"] rule); the style sheet reads a
  // property only when the widget is polished again.
  c->marked = marked;
  w->setProperty("marked", marked);
  w->style()->unpolish(w);
  w->style()->polish(w);
  w->update();
}

void Window::setControlFaulty(const char* name, bool faulty) {
  Control* c = find(name);
  if (!c || (c->kind != ControlKind::EditBox && c->kind != ControlKind::ComboBox)) return;
  QWidget* w = c->widget;
  if (c->faulty == faulty) return;
  c->faulty = faulty;
  // Under the skin its [faulty="true"] rule draws the box; without a style sheet (Qt's own
  // look) the box's text colour says it. The palette is the widget's own, so the sheet's
  // colour still wins where there is a sheet.
  w->setProperty("faulty", faulty);
  QPalette p = w->palette();
  p.setColor(QPalette::Text,
             faulty ? QColor(kFaultyRed) : QApplication::palette(w).color(QPalette::Text));
  w->setPalette(p);
  w->style()->unpolish(w);
  w->style()->polish(w);
  w->update();
}

bool Window::controlFaulty(const char* name) {
  Control* c = find(name);
  if (!c || (c->kind != ControlKind::EditBox && c->kind != ControlKind::ComboBox)) return false;
  return c->faulty;
}

bool Window::controlMarked(const char* name) {
  Control* c = find(name);
  if (!c || (c->kind != ControlKind::EditBox && c->kind != ControlKind::ComboBox)) return false;
  return c->marked;
}
