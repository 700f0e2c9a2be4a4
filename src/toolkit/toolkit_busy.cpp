// What the window does while a task of the program runs elsewhere: actions handed to its
// thread, timers, waiting for the task's end, and the grid's busy cover with its 取消.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include "toolkit/gbk_codec.h"
#include "toolkit/toolkit.h"
#include "toolkit/toolkit_internal.h"

using namespace toolkit_internal;

void Window::post(Action action) {
  QMetaObject::invokeMethod(win->poster.get(), std::move(action), Qt::QueuedConnection);
}

void Window::runAfter(int ms, Action action) {
  QTimer::singleShot(ms, win->poster.get(), std::move(action));
}

void Window::setTicker(int ms, Action tick) {
  delete win->ticker.data();
  if (!tick) return;
  auto* timer = new QTimer(win->poster.get());
  QObject::connect(timer, &QTimer::timeout, timer, [tick = std::move(tick)] {
    if (QApplication::activeModalWidget()) return;
    tick();
  });
  timer->start(ms);
  win->ticker = timer;
}

bool Window::onWindowThread() {
  return QThread::currentThread() == win->poster->thread();
}

void Window::processEventsUntil(const std::function<bool()>& done) {
  while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void Window::showGridBusy(const char* grid, const Text& text, Action cancel) {
  Control* c = find(grid);
  if (!c) return;
  win->busyCancel = std::move(cancel);
  if (!win->busy) {
    // Over the rows only, so the grid underneath stays as it was, visibly.
    auto* area = qobject_cast<QAbstractScrollArea*>(c->widget);
    QWidget* under = area ? area->viewport() : c->widget;
    auto* cover = new QWidget(under);
    cover->setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(cover);
    auto* label = new QLabel(cover);
    label->setObjectName("busy text");
    auto* button = new QPushButton(QString::fromUtf8("取消"), cover);
    button->setObjectName(QString::fromUtf8("取消"));
    layout->addStretch();
    layout->addWidget(label);
    layout->addWidget(button);
    layout->addStretch();
    QObject::connect(button, &QPushButton::clicked, cover, [w = win.get()] {
      if (w->busyCancel) w->busyCancel();
    });
    cover->setGeometry(0, 0, under->width(), std::min(under->height(), 48));
    cover->show();
    win->busy = cover;
  }
  setPlainText(win->busy->findChild<QLabel*>("busy text"), shownLines(text));
}

void Window::hideGridBusy(const char*) {
  win->busyCancel = nullptr;
  if (!win->busy) return;
  // Its button may be what is being clicked: deleted once that is over.
  win->busy->hide();
  win->busy->deleteLater();
  win->busy = nullptr;
}

Text Window::gridBusyText(const char*) {
  if (!win->busy) return Text();
  return encodeGbk(win->busy->findChild<QLabel*>("busy text")->text()).value_or(Text());
}
