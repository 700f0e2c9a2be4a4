// The progress window: a bar chart, the line above it and the table below, in a window of its
// own that never blocks the main one; its picture saved as PNG.
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cstdio>

#include "core/text/gbk.h"
#include "toolkit/gbk_codec.h"
#include "toolkit/toolkit.h"
#include "toolkit/toolkit_internal.h"

using namespace toolkit_internal;

namespace {

class ProgressWindow : public QWidget {
 public:
  ProgressWindow(WindowState& state, QWidget* parent) : QWidget(parent, Qt::Window), win_(state) {
    setObjectName("progressWindow");
    setWindowTitle(QString::fromUtf8("团队进度"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(820, 640);
    auto* layout = new QVBoxLayout(this);
    status_ = new QLabel(this);
    status_->setObjectName("progressStatus");
    layout->addWidget(status_);

    chart_ = new QChart;
    chart_->legend()->hide();
    // Drawn at once: a figure that grows under an animation would be saved half drawn.
    chart_->setAnimationOptions(QChart::NoAnimation);
    counts_ = new QBarSet(QString::fromUtf8("记录数"));
    auto* series = new QBarSeries;
    series->append(counts_);
    series->setLabelsVisible(true);
    series->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    chart_->addSeries(series);
    labels_ = new QBarCategoryAxis;
    chart_->addAxis(labels_, Qt::AlignBottom);
    series->attachAxis(labels_);
    scale_ = new QValueAxis;
    scale_->setLabelFormat("%d");
    chart_->addAxis(scale_, Qt::AlignLeft);
    series->attachAxis(scale_);
    // Each bar's count above it, in the axes' colour: the set's own is white, unseen there.
    counts_->setLabelColor(scale_->labelsColor());
    view_ = new QChartView(chart_, this);
    view_->setObjectName("progressChart");
    view_->setRenderHint(QPainter::Antialiasing);
    view_->setMinimumHeight(320);
    layout->addWidget(view_, 3);

    table_ = new QTableWidget(this);
    table_->setObjectName("progressTable");
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->verticalHeader()->hide();
    table_->setTabKeyNavigation(false);
    layout->addWidget(table_, 2);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    const auto button = [this, buttons](const char* name, const char* words, QKeySequence key) {
      auto* b = new QPushButton(QString::fromUtf8(words), this);
      b->setObjectName(name);
      b->setShortcut(key);
      buttons->addWidget(b);
      return b;
    };
    QPushButton* refresh = button("progressRefresh", "刷新（F5）", QKeySequence(Qt::Key_F5));
    QPushButton* save = button("progressSave", "保存图片（Ctrl+S）", QKeySequence::Save);
    QPushButton* close = button("progressClose", "关闭", QKeySequence());
    layout->addLayout(buttons);
    connect(refresh, &QPushButton::clicked, this, [this] {
      if (Action r = refresh_) r();
    });
    connect(save, &QPushButton::clicked, this, [this] { savePicture(); });
    connect(close, &QPushButton::clicked, this, &QWidget::close);
  }

  void setActions(Action refresh, Action closed) {
    refresh_ = std::move(refresh);
    closed_ = std::move(closed);
  }

  void showView(const ProgressView& v) {
    setPlainText(status_, shownLines(v.status));
    // Qt Charts draws its title and labels as markup: each is escaped, and cut before it goes,
    // as Qt Charts' own cut to the bar's width takes time and memory by the square of a length.
    chart_->setTitle(asMarkup(shownLine(v.chartTitle)));
    counts_->remove(0, counts_->count());
    labels_->clear();
    QStringList names;
    std::uint64_t top = 0;
    for (const ChartBar& bar : v.bars) {
      // The axis drops a name it holds already, which would shift every bar after it.
      const QString shown = shownLine(bar.label);
      QString name = asMarkup(shown);
      for (int n = 2; names.contains(name); ++n) name = asMarkup(shown + QString(" (%1)").arg(n));
      names << name;
      counts_->append(static_cast<qreal>(bar.count));
      top = std::max(top, bar.count);
    }
    labels_->append(names);
    // Room above the tallest bar for its label, and ticks at whole numbers (1, 2 or 5 times a
    // power of ten apart, about five of them): a count has no fractions.
    const std::uint64_t room = top + top / 8 + 1;
    std::uint64_t step = 1;
    for (std::uint64_t power = 1; step * 5 < room; power *= 10)
      for (const std::uint64_t m : {1, 2, 5})
        if (step * 5 < room) step = m * power;
    scale_->setTickType(QValueAxis::TicksDynamic);
    scale_->setTickAnchor(0);
    scale_->setTickInterval(static_cast<qreal>(step));
    scale_->setRange(0, static_cast<qreal>((room + step - 1) / step * step));
    table_->clear();
    table_->setColumnCount(static_cast<int>(v.columns.size()));
    table_->setRowCount(static_cast<int>(v.rows.size()));
    QStringList headings;
    for (const Text& c : v.columns) headings << shownLine(c);
    table_->setHorizontalHeaderLabels(headings);
    for (std::size_t r = 0; r < v.rows.size(); ++r)
      for (std::size_t c = 0; c < v.rows[r].size() && c < v.columns.size(); ++c)
        table_->setItem(static_cast<int>(r), static_cast<int>(c),
                        new QTableWidgetItem(shownLine(v.rows[r][c])));
    table_->resizeColumnsToContents();
    if (!v.columns.empty())
      table_->horizontalHeader()->setSectionResizeMode(static_cast<int>(v.columns.size()) - 1,
                                                       QHeaderView::Stretch);
  }

 protected:
  // Esc closes it from any of its parts, as a dialog's does.
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
      close();
      return;
    }
    QWidget::keyPressEvent(e);
  }

  void closeEvent(QCloseEvent* e) override {
    if (Action closed = std::exchange(closed_, nullptr)) closed();
    refresh_ = nullptr;
    QWidget::closeEvent(e);
  }

 private:
  void savePicture() {
    const LocalTime t = win_.face.localNow();
    char name[64];
    std::snprintf(name, sizeof name, "团队进度-%04d%02d%02d-%02d%02d%02d.png", t.year, t.month,
                  t.day, t.hour, t.minute, t.second);
    const QString suggested = QDir::home().filePath(QString::fromUtf8(name));
    QString path;
    if (win_.savePathSeam) {
      path = QString::fromStdString(win_.savePathSeam(suggested.toStdString()));
    } else {
      path = QFileDialog::getSaveFileName(this, QString::fromUtf8("保存图片"), suggested,
                                          QString::fromUtf8("PNG 图片 (*.png)"));
    }
    if (path.isEmpty()) return;
    if (!path.endsWith(".png", Qt::CaseInsensitive)) path += ".png";
    if (!view_->grab().save(path, "PNG")) {
      const std::optional<Text> shown = encodeGbk(path);
      win_.face.messageBox(gbk("保存图片失败：") + shown.value_or(Text()), MbOk);
    }
  }

  WindowState& win_;
  QLabel* status_;
  QChart* chart_;
  QBarSet* counts_;
  QBarCategoryAxis* labels_;
  QValueAxis* scale_;
  QChartView* view_;
  QTableWidget* table_;
  Action refresh_, closed_;
};

// The open window: one closed is hidden at once and deleted a moment later.
ProgressWindow* progressOf(const WindowState& w) {
  return w.progress && w.progress->isVisible() ? static_cast<ProgressWindow*>(w.progress.data())
                                               : nullptr;
}

}  // namespace

void Window::showProgressWindow(const ProgressView& view, Action refresh, Action closed) {
  ProgressWindow* p = progressOf(*win);
  if (!p) {
    if (win->progress) win->progress->deleteLater();  // closed, not yet gone
    p = new ProgressWindow(*win, win->window);
    win->progress = p;
  }
  p->setActions(std::move(refresh), std::move(closed));
  p->showView(view);
  p->show();
  p->raise();
  p->activateWindow();
}

void Window::updateProgressWindow(const ProgressView& view) {
  if (ProgressWindow* p = progressOf(*win)) p->showView(view);
}

bool Window::progressWindowOpen() {
  return progressOf(*win) != nullptr;
}

void Window::closeProgressWindow() {
  if (ProgressWindow* p = progressOf(*win)) p->close();
}

void Window::setSavePathSeam(SavePathSeam seam) {
  win->savePathSeam = std::move(seam);
}
