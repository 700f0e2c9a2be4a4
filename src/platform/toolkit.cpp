// The name-keyed toolkit API: the window and its controls, found by their window-definition
// names. The widgets live in toolkit_widgets.cpp and toolkit_grid.cpp, the skin in
// toolkit_skin.cpp, the message box in message_box.cpp.
#include "platform/toolkit.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/gbk_codec.h"
#include "platform/picture.h"
#include "platform/toolkit_grid.h"
#include "platform/toolkit_internal.h"
#include "platform/toolkit_widgets.h"

namespace toolkit_internal {

WindowState* win = nullptr;

// A mistyped control name would otherwise do nothing, silently; debug and test builds stop at
// once and say which name it was.
void unknownName(const char* what, const char* name) {
#if !defined(NDEBUG) || defined(BOOKAUDIT_STRICT_NAMES)
  std::fprintf(stderr, "%s control name: %s\n", what, name);
  std::abort();
#else
  (void)what;
  (void)name;
#endif
}

Control* find(const char* name) {
  if (!win || !name) return nullptr;
  auto it = win->controls.find(std::string_view(name));
  if (it != win->controls.end()) return it->second.get();
  unknownName("unknown", name);
  return nullptr;
}

Control* controlOf(QWidget* w) {
  if (!win) return nullptr;
  for (; w && w != win->window; w = w->parentWidget())
    for (auto& [name, c] : win->controls)
      if (c->widget == w) return c.get();
  return nullptr;
}

void raiseEvent(Control* c, Event e) {
  if (!win || win->creating || !c) return;
  // Copy: an action may change nothing here, but a nested event must not invalidate this loop.
  const auto bindings = c->bindings[static_cast<int>(e)];
  for (const Binding& b : bindings) {
    if (e == Event::KeyDown && b.keyCode >= 0 && b.keyCode != win->keyCode) continue;
    if (e == Event::TextChanged) {
      QScopedValueRollback<bool> inHandler(c->inTextChanged, true);
      b.action();
    } else {
      b.action();
    }
  }
}

}  // namespace toolkit_internal

using namespace toolkit_internal;

namespace {

// The outer size of the window is 900 x 695; the client area leaves room for a frame of 3 and
// a title bar of 26 pixels, as the controls' places were laid out for.
constexpr int kOuterWidth = 900;
constexpr int kOuterHeight = 695;
constexpr int kClientWidth = 894;
constexpr int kClientHeight = 666;

// The window's own keys, whichever of its controls has the focus, before the control sees
// them: Esc closes the window (nothing claims it first), and the window keys of the binding
// table run their actions (the grid's own key rows while the grid has the focus).
class EscapeCloses : public QObject {
 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::KeyPress || !win || !win->window) return false;
    auto* w = qobject_cast<QWidget*>(o);
    if (!w || (w != win->window && !win->window->isAncestorOf(w))) return false;
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) return false;
    auto* key = static_cast<QKeyEvent*>(e);
    if (key->key() == Qt::Key_Escape) {
      win->window->close();
      return true;
    }
    const int code = virtualKeyCode(key);
    const int mods = modifierState(key->modifiers());
    const auto matches = [code, mods](const Binding& b) {
      return b.keyCode == code && (b.modifiers < 0 || b.modifiers == mods);
    };
    const Binding* hit = nullptr;
    for (const Binding& b : win->windowKeys)
      if (matches(b)) hit = &b;
    if (!hit) {
      // The grid itself, not the in-place editor of a cell, where Delete deletes a character.
      Control* owner = controlOf(w);
      auto* view = owner ? qobject_cast<QAbstractItemView*>(owner->widget) : nullptr;
      if (view && owner->kind == ControlKind::Grid && (w == view || w == view->viewport()))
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

EscapeCloses* escapeFilter = nullptr;

template <typename W>
W* widgetOf(const char* name, ControlKind kind) {
  Control* c = find(name);
  return c && c->kind == kind ? static_cast<W*>(c->widget) : nullptr;
}

Grid* gridOf(const char* name) {
  return widgetOf<Grid>(name, ControlKind::Grid);
}
QComboBox* comboOf(const char* name) {
  return widgetOf<QComboBox>(name, ControlKind::ComboBox);
}

// Where each character that a widget read back came from in the Text it was given: at[i] is
// the first byte of character i, at[size] the end. Empty when the two do not line up. The
// widgets show a CR LF, a lone CR and the Unicode separators as one line break.
std::vector<size_t> byteOffsets(const Text& bytes, const QString& shown) {
  std::vector<size_t> at;
  at.reserve(static_cast<size_t>(shown.size()) + 1);
  size_t i = 0;
  qsizetype j = 0;
  const auto lead = [](unsigned char b) { return b >= 0x81 && b <= 0xFE; };
  const auto trail = [](unsigned char b) { return b >= 0x40 && b <= 0xFE && b != 0x7F; };
  while (i < bytes.size() && j < shown.size()) {
    size_t n = 1;
    QString ch;
    if (i + 1 < bytes.size() && lead(bytes[i]) && trail(bytes[i + 1])) {
      ch = decodeGbk(bytes.substr(i, 2));
      if (ch.size() == 1) n = 2;
    }
    if (n == 1) ch = decodeGbk(bytes.substr(i, 1));
    const QChar want = shown[j];
    const QChar got = ch.size() == 1 ? ch[0] : QChar();
    if (got == want) {
      // the same character
    } else if (want == '\n' && got == '\r') {
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') n = 2;
    } else if (want == '\n' && (got == QChar::LineSeparator || got == QChar::ParagraphSeparator)) {
    } else if (want == ' ' && got == QChar::Nbsp) {
    } else {
      return {};
    }
    at.push_back(i);
    i += n;
    ++j;
  }
  if (i != bytes.size() || j != shown.size()) return {};
  at.push_back(i);
  return at;
}

QString widgetText(Control* c) {
  switch (c->kind) {
    case ControlKind::EditBox:
      return c->style & MultiLine ? static_cast<QPlainTextEdit*>(c->widget)->toPlainText()
                                  : static_cast<QLineEdit*>(c->widget)->text();
    case ControlKind::ComboBox:
      return static_cast<QComboBox*>(c->widget)->lineEdit()->text();
    default:
      return c->readBack;
  }
}

// Gives the widget the Text, without any signal of the widget reaching the actions.
void showText(Control* c, const Text& text) {
  c->bytes = text;
  const QString shown = decodeGbk(text);
  {
    QScopedValueRollback<bool> writing(c->writing, true);
    QSignalBlocker block(c->widget);
    switch (c->kind) {
      case ControlKind::EditBox:
        if (c->style & MultiLine)
          static_cast<QPlainTextEdit*>(c->widget)->setPlainText(shown);
        else {
          auto* edit = static_cast<QLineEdit*>(c->widget);
          edit->setText(shown);
          edit->setCursorPosition(0);  // show the text from its start, as a fresh box does
        }
        break;
      case ControlKind::ComboBox: {
        QLineEdit* edit = static_cast<QComboBox*>(c->widget)->lineEdit();
        QSignalBlocker blockEdit(edit);
        edit->setText(shown);
        break;
      }
      case ControlKind::Label:
      case ControlKind::Hyperlink:
        static_cast<QLabel*>(c->widget)->setText(shown);
        break;
      case ControlKind::Button:
        static_cast<QPushButton*>(c->widget)->setText(shown);
        break;
      default:
        break;
    }
  }
  c->readBack =
      c->kind == ControlKind::EditBox || c->kind == ControlKind::ComboBox ? widgetText(c) : shown;
  c->lastAccepted = c->readBack;
}

int ensureColumn(Grid* g, int column) {
  return g && column >= 0 && column < g->model().columnCount() ? column : -1;
}

}  // namespace

void startApplication() {
  static int argc = 1;
  static char name[] = "bookaudit";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
  loadQtChineseTexts();
}

void loadQtChineseTexts() {
  static QTranslator* qt = nullptr;
  if (qt) return;
  qt = new QTranslator;
  if (qt->load(QLocale(QLocale::Chinese, QLocale::China), "qtbase", "_",
               QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(qt);
}

void createWindow(const std::vector<ControlDef>& controls, const std::vector<Binding>& bindings) {
  destroyWindow();
  win = new WindowState;
  win->creating = true;
  if (!escapeFilter) {
    escapeFilter = new EscapeCloses;
    qApp->installEventFilter(escapeFilter);
  }
  auto* window = new QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                                          Qt::WindowCloseButtonHint);
  window->setObjectName("MainWindow");
  window->setAttribute(Qt::WA_DeleteOnClose, false);
  window->setFixedSize(kClientWidth, kClientHeight);
  window->setAutoFillBackground(true);
  {
    // The size of the desktop's default dialog font, for which the controls were laid out.
    QFont font = QApplication::font();
    font.setPixelSize(12);
    QApplication::setFont(font);
  }
  {
    QPalette p = window->palette();
    p.setColor(QPalette::Window, p.color(QPalette::Button));
    window->setPalette(p);
  }
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect s = screen->geometry();
    window->move(s.x() + (s.width() - kOuterWidth) / 2, s.y() + (s.height() - kOuterHeight) / 2);
  }
  win->window = window;

  QWidget* previousFocusable = nullptr;
  for (const ControlDef& def : controls) {
    auto c = std::make_unique<Control>();
    c->kind = def.kind;
    c->name = def.name;
    c->style = def.style;
    c->widget = makeWidget(c.get(), def, window);
    c->widget->setObjectName(QString::fromUtf8(def.name));
    c->widget->setGeometry(def.left, def.top, def.width, def.height);
    if (def.kind == ControlKind::ComboBox) fillComboList(c.get(), def);
    showText(c.get(), gbk(def.text ? def.text : ""));
    bool focusable = def.kind == ControlKind::EditBox || def.kind == ControlKind::ComboBox ||
                     def.kind == ControlKind::Button || def.kind == ControlKind::Grid;
    c->widget->setFocusPolicy(focusable ? Qt::StrongFocus : Qt::NoFocus);
    if (focusable && !(def.style & Hidden)) {
      if (previousFocusable) QWidget::setTabOrder(previousFocusable, c->widget);
      previousFocusable = c->widget;
    }
    c->widget->setVisible(!(def.style & Hidden));
    // The first control of the table lies on top of the others.
    c->widget->lower();
    if (win->controls.count(std::string_view(def.name))) unknownName("duplicate", def.name);
    win->controls[def.name] = std::move(c);
  }
  for (const Binding& b : bindings) {
    if (std::string(b.control) == "MainWindow") {
      if (b.event == Event::Created) win->createdBindings.push_back(b);
      if (b.event == Event::KeyDown) win->windowKeys.push_back(b);
      continue;
    }
    if (Control* c = find(b.control)) c->bindings[static_cast<int>(b.event)].push_back(b);
  }
  win->creating = false;
}

void destroyWindow() {
  if (!win) return;
  PictureLoader::instance().forgetAll();
  WindowState* old = win;
  win = nullptr;
  delete old->window;
  delete old;
}

void raiseCreated() {
  if (!win) return;
  const auto bindings = win->createdBindings;
  for (const Binding& b : bindings) b.action();
}

void showWindow() {
  if (win) win->window->show();
}

bool windowVisible() {
  return win && win->window->isVisible();
}

void closeWindow() {
  if (win) win->window->close();
}

int runWindow() {
  raiseCreated();
  showWindow();
  QApplication::exec();
  // A fetch still under way is cancelled, not waited out.
  PictureLoader::instance().stop();
  return 0;
}

Text windowCaption() {
  return win ? win->caption : Text();
}

void setWindowCaption(const Text& caption) {
  if (!win) return;
  win->caption = caption;
  win->window->setWindowTitle(decodeGbk(caption));
}

Text controlText(const char* name) {
  Control* c = find(name);
  if (!c) return {};
  if (c->kind != ControlKind::EditBox && c->kind != ControlKind::ComboBox) return c->bytes;
  const QString now = widgetText(c);
  if (now == c->readBack) return c->bytes;
  // Only what the operator changed is encoded anew: the run between the unchanged start and
  // the unchanged end. Untouched characters keep their bytes, line breaks included.
  const QString& before = c->readBack;
  qsizetype head = 0;
  while (head < before.size() && head < now.size() && before[head] == now[head]) ++head;
  qsizetype tail = 0;
  while (tail < before.size() - head && tail < now.size() - head &&
         before[before.size() - 1 - tail] == now[now.size() - 1 - tail])
    ++tail;
  QString typed = now.mid(head, now.size() - head - tail);
  // A box whose text came with CR LF line breaks keeps that form for the lines typed into it.
  const bool crlf = (c->style & MultiLine) && c->bytes.find("\r\n") != Text::npos;
  if (crlf) typed.replace('\n', QStringLiteral("\r\n"));
  const auto encoded = encodeGbk(typed);
  const std::vector<size_t> at = byteOffsets(c->bytes, before);
  if (encoded && !at.empty())
    return c->bytes.substr(0, at[head]) + *encoded + c->bytes.substr(at[before.size() - tail]);
  // The widget changed the given text in a way not lined up here: encode it whole.
  QString whole = now;
  if (crlf) whole.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace('\n', "\r\n");
  auto bytes = encodeGbk(whole);
  if (!bytes) bytes = encodeGbk(c->lastAccepted);
  return bytes ? *bytes : c->bytes;
}

void setControlText(const char* name, const Text& text) {
  Control* c = find(name);
  if (!c) return;
  showText(c, text);
  if (c->kind == ControlKind::EditBox && !c->inTextChanged) raiseEvent(c, Event::TextChanged);
}

void setControlEnabled(const char* name, bool enabled) {
  if (Control* c = find(name)) c->widget->setEnabled(enabled);
}

void clickControl(const char* name) {
  Control* c = find(name);
  if (c && c->kind == ControlKind::Button && c->widget->isVisible() && c->widget->isEnabled())
    raiseEvent(c, Event::Clicked);
}

void focusControl(const char* name) {
  Control* c = find(name);
  if (!c) return;
  c->widget->setFocus(Qt::ShortcutFocusReason);
  if (auto* edit = qobject_cast<QLineEdit*>(c->widget)) edit->selectAll();
  if (auto* text = qobject_cast<QPlainTextEdit*>(c->widget)) text->selectAll();
}

void setControlTooltip(const char* name, const Text& tip) {
  if (Control* c = find(name)) c->widget->setToolTip(decodeGbk(tip).toHtmlEscaped());
}

bool controlEnabled(const char* name) {
  Control* c = find(name);
  return c && c->widget->isEnabled();
}

bool controlVisible(const char* name) {
  Control* c = find(name);
  return c && !c->widget->isHidden();
}

int comboItemCount(const char* name) {
  Control* c = find(name);
  return c && c->kind == ControlKind::ComboBox ? static_cast<int>(c->items.size()) : 0;
}

Text comboItem(const char* name, int index) {
  Control* c = find(name);
  if (!c || index < 0 || index >= static_cast<int>(c->items.size())) return {};
  return c->items[index];
}

// List changes leave the edit part as it was: Qt would show whatever item became current.
void comboDeleteItem(const char* name, int index) {
  QComboBox* combo = comboOf(name);
  Control* c = find(name);
  if (!combo || index < 0 || index >= static_cast<int>(c->items.size())) return;
  QSignalBlocker block(combo);
  QSignalBlocker blockEdit(combo->lineEdit());
  const QString text = combo->lineEdit()->text();
  c->items.erase(c->items.begin() + index);
  combo->removeItem(index);
  combo->lineEdit()->setText(text);
}

void comboAppendItem(const char* name, const Text& item) {
  QComboBox* combo = comboOf(name);
  if (!combo) return;
  Control* c = find(name);
  QSignalBlocker block(combo);
  QSignalBlocker blockEdit(combo->lineEdit());
  const QString text = combo->lineEdit()->text();
  const int current = combo->currentIndex();
  c->items.push_back(item);
  combo->addItem(decodeGbk(item));
  if (combo->currentIndex() != current) combo->setCurrentIndex(current);
  combo->lineEdit()->setText(text);
}

void comboSelectItem(const char* name, int index) {
  QComboBox* combo = comboOf(name);
  Control* c = find(name);
  if (!combo || index < 0 || index >= static_cast<int>(c->items.size())) return;
  {
    QSignalBlocker block(combo);
    combo->setCurrentIndex(index);
  }
  showText(c, c->items[index]);
}

void comboPickItem(const char* name, int index) {
  Control* c = find(name);
  if (!c || c->kind != ControlKind::ComboBox || index < 0 ||
      index >= static_cast<int>(c->items.size()))
    return;
  comboSelectItem(name, index);
  raiseEvent(c, Event::ItemPicked);
}

int comboCurrentIndex(const char* name) {
  QComboBox* combo = comboOf(name);
  return combo ? combo->currentIndex() : -1;
}

void setPictureBytes(const char* name, const std::string& bytes) {
  auto* box = widgetOf<PictureBox>(name, ControlKind::PictureBox);
  if (!box) return;
  box->awaited = 0;
  // The old picture goes first, so a failed decode never leaves it on show.
  box->setFrames({});
  if (!bytes.empty()) box->setFrames(decodePicture(bytes));
}

void setPictureFromAddress(const char* name, const Text& address, PictureFetch fetch) {
  auto* box = widgetOf<PictureBox>(name, ControlKind::PictureBox);
  if (!box) return;
  box->setFrames({});
  if (address.empty()) {
    box->awaited = 0;
    PictureLoader::instance().forgetAll();
    return;
  }
  box->awaited = PictureLoader::instance().request(box, address, std::move(fetch));
}

bool picturePending(const char* name) {
  auto* box = widgetOf<PictureBox>(name, ControlKind::PictureBox);
  return box && box->awaited != 0;
}

bool pictureShown(const char* name) {
  return pictureFrameCount(name) > 0;
}

int pictureFrameCount(const char* name) {
  auto* box = widgetOf<PictureBox>(name, ControlKind::PictureBox);
  return box ? box->frameCount() : 0;
}

void gridRemoveAllRows(const char* name) {
  if (Grid* g = gridOf(name)) {
    QScopedValueRollback<bool> quiet(win->gridQuiet, true);
    g->model().clearRows();
  }
}

void gridRemoveAllColumns(const char* name) {
  if (Grid* g = gridOf(name)) {
    QScopedValueRollback<bool> quiet(win->gridQuiet, true);
    g->model().clearColumns();
  }
}

void gridAddColumn(const char* name, const Text& title, int width) {
  if (Grid* g = gridOf(name)) {
    g->model().addColumn(title, width);
    if (!g->model().filling()) g->setColumnWidth(g->model().columnCount() - 1, width);
  }
}

void gridSetColumn(const char* name, int column, const Text& title, int width) {
  Grid* g = gridOf(name);
  if (ensureColumn(g, column) < 0) return;
  g->model().setTitle(column, title, width);
  if (!g->model().filling()) g->setColumnWidth(column, width);
}

int gridColumnCount(const char* name) {
  Grid* g = gridOf(name);
  return g ? g->model().columnCount() : 0;
}

Text gridColumnTitle(const char* name, int column) {
  Grid* g = gridOf(name);
  return ensureColumn(g, column) < 0 ? Text() : g->model().title(column);
}

int gridColumnWidth(const char* name, int column) {
  Grid* g = gridOf(name);
  if (ensureColumn(g, column) < 0) return 0;
  return g->model().filling() ? g->model().width(column) : g->columnWidth(column);
}

void gridBeginFill(const char* name) {
  if (Grid* g = gridOf(name)) g->model().beginFill();
}

void gridEndFill(const char* name) {
  Grid* g = gridOf(name);
  if (!g || !g->model().filling()) return;
  QScopedValueRollback<bool> quiet(win->gridQuiet, true);
  g->model().endFill();
  // A reset gives every column the default width; the widths come back in one pass.
  for (int k = 0; k < g->model().columnCount(); ++k) g->setColumnWidth(k, g->model().width(k));
}

int gridAppendRow(const char* name) {
  Grid* g = gridOf(name);
  return g ? g->model().appendRow() : -1;
}

int gridRowCount(const char* name) {
  Grid* g = gridOf(name);
  return g ? g->model().rowCount() : 0;
}

void gridSetCell(const char* name, int row, int column, const Text& text) {
  Grid* g = gridOf(name);
  if (g && g->model().cell(row, column)) g->model().setCell(row, column, text);
}

Text gridCell(const char* name, int row, int column) {
  Grid* g = gridOf(name);
  const Text* cell = g ? g->model().cell(row, column) : nullptr;
  return cell ? *cell : Text();
}

int gridCurrentRow(const char* name) {
  Grid* g = gridOf(name);
  return g ? g->currentRow() : -1;
}

void gridSetCurrentRow(const char* name, int row) {
  Grid* g = gridOf(name);
  if (!g || row < 0 || row >= g->model().rowCount()) return;
  int before = g->focusedRow();
  {
    QScopedValueRollback<bool> quiet(win->gridQuiet, true);
    g->selectionModel()->setCurrentIndex(
        g->model().index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  if (row != before) raiseEvent(find(name), Event::FocusedRowChanged);
}

int eventKeyCode() {
  return win ? win->keyCode : 0;
}
int eventModifiers() {
  return win ? win->modifiers : 0;
}
int eventX() {
  return win ? win->x : 0;
}
int eventY() {
  return win ? win->y : 0;
}

void* controlWidget(const char* name) {
  Control* c = find(name);
  return c ? c->widget : nullptr;
}

void* windowWidget() {
  return win ? win->window : nullptr;
}
