// The window and its events: creation from the definition table, the event dispatch, and
// what any control does (enable, focus, tooltip). A control's text is in
// toolkit_text.cpp, combo boxes in toolkit_combo.cpp, the grid in toolkit_grid.cpp, pictures
// in toolkit_pictures.cpp, keys in toolkit_keys.cpp, the widgets in toolkit_widgets.cpp.
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QScopedValueRollback>
#include <QScreen>
#include <QSocketNotifier>
#include <QThread>
#include <QTranslator>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "toolkit/gbk_codec.h"
#include "toolkit/picture_loader.h"
#include "toolkit/toolkit.h"
#include "toolkit/toolkit_internal.h"
#include "toolkit/toolkit_textbox.h"
#include "toolkit/toolkit_widgets.h"

namespace toolkit_internal {

// A mistyped control name would otherwise do nothing, silently.
void unknownName(const char* what, const char* name) {
#if !defined(NDEBUG) || defined(BOOKAUDIT_STRICT_NAMES)
  std::fprintf(stderr, "%s control name: %s\n", what, name);
  std::abort();
#else
  (void)what;
  (void)name;
#endif
}

WindowState::WindowState(Window& face) : face(face), poster(std::make_unique<QObject>()) {}

namespace {

// The pipe from the handler of SIGTERM and SIGHUP to the window's thread. A signal handler is
// handed no argument to find a window by and may only write to a descriptor, so the pipe is
// the process's, as the application is (Qt's own recipe for Unix signals: a handler writes, a
// QSocketNotifier on the window's thread reads): made once, never closed, close-on-exec.
int endSignalPipe[2] = {-1, -1};

void onEndSignal(int signal) {
  const int saved = errno;
  const unsigned char number = static_cast<unsigned char>(signal);
  (void)!::write(endSignalPipe[1], &number, 1);
  errno = saved;
}

void setEndSignalHandler(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

}  // namespace

WindowState::~WindowState() {
  // No window is left to give anything back: the signals end the process again.
  if (endSignals) setEndSignalHandler(SIG_DFL);
}

PictureLoader& pictureLoader(WindowState& w) {
  if (!w.pictures) w.pictures = std::make_unique<PictureLoader>();
  return *w.pictures;
}

Control* find(const WindowState* w, const char* name) {
  if (!w || !w->window || !name) return nullptr;
  const auto it = w->byName.find(std::string_view(name));
  if (it != w->byName.end()) return it->second;
  unknownName("unknown", name);
  return nullptr;
}

Control* controlOf(const WindowState& s, QWidget* w) {
  if (!s.window) return nullptr;
  for (; w && w != s.window; w = w->parentWidget())
    for (auto& [name, c] : s.controls)
      if (c->widget == w) return c.get();
  return nullptr;
}

void raiseEvent(Control* c, Event e) {
  if (!c) return;
  WindowState* win = c->window;
  if (!win || win->creating) return;
  // Copy: an action may change nothing here, but a nested event must not invalidate this loop.
  const auto bindings = c->bindings[static_cast<int>(e)];
  for (const Binding& b : bindings) {
    if (e == Event::KeyDown && !keyMatches(b, win->keyCode, win->modifiers)) continue;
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

void Window::setEndSignalAction(std::function<bool()> ending) {
  win->ending = std::move(ending);
  if (win->endSignals) return;
  if (endSignalPipe[0] < 0 && ::pipe2(endSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto notifier = std::make_unique<QSocketNotifier>(endSignalPipe[0], QSocketNotifier::Read);
  QObject::connect(notifier.get(), &QSocketNotifier::activated, [w = win.get()] {
    unsigned char number = 0, more = 0;
    if (::read(endSignalPipe[0], &number, 1) != 1) return;
    while (::read(endSignalPipe[0], &more, 1) == 1) {
    }
    const bool atOnce = w->ending && w->ending();
    // A modal box's own loop (a failed start's, before the main loop runs) would take the
    // request to end and the program would go on: its claims are given back, so it ends here.
    // So does an action the ending says would go on (one that waited for the server).
    if (QApplication::activeModalWidget() || atOnce) ::_exit(128 + number);
    // Outside a message loop (a test's) there is none to end, and exit would make the next
    // modal box's return at once.
    if (QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(128 + number);
  });
  win->endSignals = std::move(notifier);
  setEndSignalHandler(onEndSignal);
}

namespace {

// The outer size of the window is 900 x 695; the client area leaves room for a frame of 3 and
// a title bar of 26 pixels, as the controls' places were laid out for.
constexpr int kOuterWidth = 900;
constexpr int kOuterHeight = 695;
constexpr int kClientWidth = 894;
constexpr int kClientHeight = 666;

}  // namespace

Window::Window() : win(std::make_unique<WindowState>(*this)) {}

Window::~Window() {
  destroyWindow();
}

Control* Window::find(const char* name) const {
  return toolkit_internal::find(win.get(), name);
}

void startApplication() {
  // Qt keeps a reference to argc and argv for the application's life, and there is one
  // application per process, by Qt's design: these are its, made once and never freed.
  static int argc = 1;
  static char name[] = "bookaudit";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
  loadQtChineseTexts();
}

void loadQtChineseTexts() {
  // Installed once in the one application, for its whole life (as the application itself).
  static QTranslator* qt = nullptr;
  if (qt) return;
  qt = new QTranslator;
  if (qt->load(QLocale(QLocale::Chinese, QLocale::China), "qtbase", "_",
               QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(qt);
}

void Window::createWindow(const std::vector<ControlDef>& controls,
                          const std::vector<Binding>& bindings) {
  destroyWindow();
  win->creating = true;
  installWindowKeys(*win);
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
    c->window = win.get();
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
    const auto added = win->controls.insert_or_assign(def.name, std::move(c)).first;
    win->byName[added->first] = added->second.get();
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

void Window::destroyWindow() {
  if (!win->window) return;
  // Its fetches are cancelled and its workers joined before the picture box goes.
  win->pictures.reset();
  win->keyDispatcher.reset();
  QWidget* old = win->window;
  win->window = nullptr;
  win->busy = nullptr;  // one of its widgets
  win->busyCancel = nullptr;
  // No event reaches an action while the widgets go, and the controls outlive their widgets.
  win->creating = true;
  delete old;
  win->creating = false;
  win->byName.clear();
  win->controls.clear();
  win->createdBindings.clear();
  win->windowKeys.clear();
  win->caption = Text();
}

void Window::raiseCreated() {
  if (!win->window) return;
  const auto bindings = win->createdBindings;
  for (const Binding& b : bindings) b.action();
}

void Window::showWindow() {
  if (win->window) win->window->show();
}

bool Window::windowVisible() {
  return win->window && win->window->isVisible();
}

void Window::closeWindow() {
  if (win->window) win->window->close();
}

int Window::runWindow() {
  raiseCreated();
  showWindow();
  const int code = QApplication::exec();
  // A fetch still under way is cancelled and its worker joined, not waited out.
  win->pictures.reset();
  return code;
}

Text Window::windowCaption() {
  return win->caption;
}

void Window::setWindowCaption(const Text& caption) {
  if (!win->window) return;
  win->caption = caption;
  setPlainTitle(win->window, caption);
}

void Window::setControlEnabled(const char* name, bool enabled) {
  if (Control* c = find(name)) c->widget->setEnabled(enabled);
}

void Window::clickControl(const char* name) {
  Control* c = find(name);
  if (c && c->kind == ControlKind::Button && c->widget->isVisible() && c->widget->isEnabled())
    raiseEvent(c, Event::Clicked);
}

void Window::focusControl(const char* name) {
  Control* c = find(name);
  if (!c) return;
  c->widget->setFocus(Qt::ShortcutFocusReason);
  if (auto* edit = qobject_cast<QLineEdit*>(c->widget)) edit->selectAll();
  if (auto* text = qobject_cast<TextBox*>(c->widget)) text->selectAll();
}

void Window::setControlTooltip(const char* name, const Text& tip) {
  Control* c = find(name);
  if (!c || c->tooltip == tip) return;  // the ISBN's mark gives it at every record shown
  setPlainTooltip(c->widget, tip);
  c->tooltip = tip;
}

Text Window::controlTooltip(const char* name) {
  Control* c = find(name);
  if (!c) return Text();
  return c->tooltip ? *c->tooltip : Text();
}

bool Window::controlEnabled(const char* name) {
  Control* c = find(name);
  return c && c->widget->isEnabled();
}

bool Window::controlVisible(const char* name) {
  Control* c = find(name);
  return c && !c->widget->isHidden();
}

void Window::setControlVisible(const char* name, bool visible) {
  if (Control* c = find(name)) c->widget->setVisible(visible);
}

int Window::eventKeyCode() {
  return win->keyCode;
}
int Window::eventModifiers() {
  return win->modifiers;
}
int Window::eventX() {
  return win->x;
}
int Window::eventY() {
  return win->y;
}

void* Window::controlWidget(const char* name) {
  Control* c = find(name);
  return c ? c->widget : nullptr;
}

void* Window::windowWidget() {
  return win->window;
}
