// The panel of found records: work that runs in the background shows what it finds there, and
// the operator picks a record from it while the window keeps working.
#include <QAbstractItemView>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>

#include "toolkit/gbk_codec.h"
#include "toolkit/toolkit.h"
#include "toolkit/toolkit_internal.h"

using namespace toolkit_internal;

namespace {

// A panel closed by the operator is deleted later, by the event loop; it is gone already.
bool panelOpen(const WindowState& w) {
  return w.found && w.found->isVisible();
}

QTableWidget* foundTable(const WindowState& w) {
  return w.found ? w.found->findChild<QTableWidget*>("foundTable") : nullptr;
}

QPushButton* foundButton(const WindowState& w) {
  return w.found ? w.found->findChild<QPushButton*>("foundButton") : nullptr;
}

// The work is given up once, whichever way the panel goes.
void cancelFoundWork(WindowState& w) {
  if (w.foundOver) return;
  w.foundOver = true;
  if (Action cancel = std::exchange(w.foundCancel, nullptr)) cancel();
}

}  // namespace

void Window::openFoundPanel(const Text& title, const std::vector<Text>& columns,
                            std::function<void(int row)> pick, Action cancel) {
  closeFoundPanel();
  WindowState& w = *win;
  w.foundPick = std::move(pick);
  w.foundCancel = std::move(cancel);
  w.foundOver = false;
  w.foundRows.clear();
  w.foundState = Text();
  const GbkCodec codec;
  auto* panel = new QDialog(w.window, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  panel->setObjectName("foundPanel");
  panel->setAttribute(Qt::WA_DeleteOnClose);
  setPlainTitle(panel, title);
  panel->resize(680, 380);
  auto* layout = new QVBoxLayout(panel);
  auto* state = new QLabel(panel);
  state->setObjectName("foundState");
  setPlainText(state, QString());  // a value quoted in it is text, never markup
  layout->addWidget(state);
  auto* bar = new QProgressBar(panel);
  bar->setObjectName("foundProgress");
  bar->setRange(0, 100);
  bar->setValue(0);
  layout->addWidget(bar);
  auto* table = new QTableWidget(0, static_cast<int>(columns.size()), panel);
  table->setObjectName("foundTable");
  QStringList titles;
  for (const Text& c : columns) titles << shownLine(c, codec);
  table->setHorizontalHeaderLabels(titles);
  // Read, never edited or dragged: a click picks a whole row.
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  table->setDragEnabled(false);
  table->setAcceptDrops(false);
  table->setTabKeyNavigation(false);
  table->setWordWrap(false);
  table->setSortingEnabled(false);  // the rows' order is the indexes `pick` gets
  table->verticalHeader()->setVisible(false);
  table->horizontalHeader()->setStretchLastSection(true);
  layout->addWidget(table);
  auto* button = new QPushButton(QString::fromUtf8("取消"), panel);
  button->setObjectName("foundButton");
  button->setAutoDefault(false);  // Return on a row picks it, it does not press the button
  layout->addWidget(button, 0, Qt::AlignRight);

  WindowState* ws = &w;
  QObject::connect(table, &QTableWidget::cellClicked, panel, [ws](int row, int) {
    if (ws->foundPick) ws->foundPick(row);
  });
  for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* enter = new QShortcut(QKeySequence(key), table);
    enter->setContext(Qt::WidgetShortcut);
    QObject::connect(enter, &QShortcut::activated, panel, [ws, table] {
      if (ws->foundPick && table->currentRow() >= 0) ws->foundPick(table->currentRow());
    });
  }
  QObject::connect(button, &QPushButton::clicked, panel, [ws] {
    if (ws->foundOver)
      ws->found->close();
    else
      cancelFoundWork(*ws);
  });
  // Esc and the close box end in finished (reject); the window's end destroys it without.
  QObject::connect(panel, &QDialog::finished, panel, [ws] { cancelFoundWork(*ws); });
  w.found = panel;
  panel->show();
  table->setFocus();
}

void Window::addFoundRows(const std::vector<std::vector<Text>>& rows) {
  QTableWidget* table = foundTable(*win);
  if (!table) return;
  const GbkCodec codec;
  for (const std::vector<Text>& row : rows) {
    const int at = table->rowCount();
    table->insertRow(at);
    for (int c = 0; c < static_cast<int>(row.size()) && c < table->columnCount(); ++c)
      table->setItem(at, c, new QTableWidgetItem(shownLine(row[c], codec)));
    win->foundRows.push_back(row);
  }
  table->resizeColumnsToContents();  // an ISBN or a title is read whole
  if (table->currentRow() < 0 && table->rowCount() > 0) table->setCurrentCell(0, 0);
}

void Window::setFoundProgress(int percent, const Text& state, bool over) {
  if (!win->found) return;
  win->foundState = state;
  setPlainText(win->found->findChild<QLabel*>("foundState"), shownLines(state));
  win->found->findChild<QProgressBar*>("foundProgress")->setValue(percent);
  if (!over) return;
  win->foundOver = true;
  win->foundCancel = nullptr;
  foundButton(*win)->setText(QString::fromUtf8("关闭"));
}

void Window::closeFoundPanel() {
  if (!win->found) return;
  cancelFoundWork(*win);
  delete win->found.data();
}

bool Window::foundPanelOpen() {
  return panelOpen(*win);
}

std::vector<std::vector<Text>> Window::foundRows() {
  return panelOpen(*win) ? win->foundRows : std::vector<std::vector<Text>>();
}

Text Window::foundState() {
  return panelOpen(*win) ? win->foundState : Text();
}

int Window::foundProgress() {
  return win->found ? win->found->findChild<QProgressBar*>("foundProgress")->value() : 0;
}

void* Window::foundPanelWidget() {
  return win->found.data();
}
