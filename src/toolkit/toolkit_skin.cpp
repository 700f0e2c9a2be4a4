// The control skin: flat frames drawn by a style sheet over the Fusion style.
#include <QApplication>
#include <QPalette>
#include <QPixmapCache>
#include <QStyleFactory>
#include <algorithm>

#include "toolkit/toolkit.h"

void switchOnSkin(int scheme) {
  static const QColor frames[] = {QColor(123, 158, 189), QColor(164, 185, 127),
                                  QColor(198, 197, 215)};
  const QColor frame = frames[std::clamp(scheme, 1, 3) - 1];
  // Under a style sheet every repaint of a combo box caches its arrow under a new key, and
  // Qt never evicts such small pixmaps: without a cache, memory stays flat all day.
  QPixmapCache::setCacheLimit(0);
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  const QPalette p = QApplication::palette();
  const QColor face = p.color(QPalette::Button);
  const QColor disabledFrame(std::max(face.red() - 32, 0), std::max(face.green() - 32, 0),
                             std::max(face.blue() - 32, 0));
  const QColor window = p.color(QPalette::Base);
  // Flat frames: a one-pixel outer frame in the scheme's colour and a one-pixel inner frame
  // in the window colour (the padding shows the field's own background). An edit not yet
  // saved (setControlMarked) has a pale yellow ground, still readable in every scheme; a box
  // holding a wrong value (setControlFaulty) a red frame and text (kFaultyRed).
  const QString sheet =
      QString(R"(
QLineEdit, toolkit_internal--TextBox, QComboBox {
  border: 1px solid %1; padding: 1px; background: %2; color: black;
}
QLineEdit:disabled, toolkit_internal--TextBox:disabled, QComboBox:disabled {
  border-color: %3; background: %4;
}
QLineEdit:read-only, toolkit_internal--TextBox:read-only { background: %4; }
QLineEdit[marked="true"], toolkit_internal--TextBox[marked="true"], QComboBox[marked="true"] {
  background: #fff2a8;
}
QLineEdit[faulty="true"], toolkit_internal--TextBox[faulty="true"], QComboBox[faulty="true"] {
  border-color: #c00000; color: #c00000;
}
QComboBox QAbstractItemView { border: 1px solid %1; background: %2; selection-background-color: %6; }
QPushButton {
  border: 1px solid %7; border-radius: 2px; padding: 2px 6px;
  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffffff, stop:1 %5);
}
QPushButton:hover { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffffff, stop:1 %8); }
QPushButton:pressed { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %5, stop:1 #ffffff); }
QPushButton:focus { border-color: %9; }
QPushButton:disabled { color: %3; border-color: %3; background: %4; }
)")
          .arg(frame.name(), window.name(), disabledFrame.name(), face.name(),
               frame.lighter(115).name(), p.color(QPalette::Highlight).name(),
               frame.darker(140).name(), frame.lighter(105).name(), frame.darker(200).name());
  qApp->setStyleSheet(sheet);
}
