// The report-style grid. Its focused-row event follows the rules of toolkit.h: raised when a
// row becomes the focused row, never while the grid is emptied or set by an action.
#include "toolkit/toolkit_grid.h"

#include <QTimer>

#include <QHeaderView>
#include <QKeyEvent>
#include <QScopedValueRollback>
#include <QStyledItemDelegate>
#include <functional>

#include "toolkit/gbk_codec.h"

namespace toolkit_internal {
namespace {

// The in-place editor of a first cell: Tab and Shift+Tab end the edit and move the focus on
// from the grid, instead of Qt's walk to the next cell (and so to the next row).
class CellDelegate : public QStyledItemDelegate {
 public:
  CellDelegate(QWidget* grid, std::function<void(bool)> moveFocus)
      : QStyledItemDelegate(grid), moveFocus_(std::move(moveFocus)) {}

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    auto* editor = qobject_cast<QWidget*>(o);
    if (editor && e->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(e)->key();
      if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        emit commitData(editor);
        emit closeEditor(editor, QAbstractItemDelegate::NoHint);
        moveFocus_(key == Qt::Key_Tab);
        return true;
      }
    }
    return QStyledItemDelegate::eventFilter(o, e);
  }

 private:
  std::function<void(bool)> moveFocus_;
};

}  // namespace

int GridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int GridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(titles_.size());
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
  const Cell& cell = rows_[index.row()][index.column()];
  if (role == Qt::EditRole) return codec_.decode(cell.bytes);
  // A cell shows one line of a column's width: its start is all that can be seen, and
  // laying out a stored megabyte for every repaint would freeze the window.
  if (!cell.decoded) {
    cell.shown = shownLine(cell.bytes, codec_);
    cell.decoded = true;
  }
  return cell.shown;
}

QVariant GridModel::headerData(int section, Qt::Orientation o, int role) const {
  if (o != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= static_cast<int>(titles_.size()))
    return {};
  return shownLine(titles_[section], codec_);
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  // Only the first cell of a row can be edited in place; the edit is kept nowhere else.
  if (index.column() == 0) f |= Qt::ItemIsEditable;
  return f;
}

bool GridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::EditRole || index.column() != 0) return false;
  auto bytes = encodeGbk(value.toString());
  if (!bytes) {
    refuseTyped(control);
    return false;
  }
  setCell(index.row(), index.column(), *bytes);
  return true;
}

void GridModel::beginFill() {
  if (filling_) return;
  beginResetModel();
  filling_ = true;
}

void GridModel::endFill() {
  if (!filling_) return;
  filling_ = false;
  endResetModel();
}

bool GridModel::filling() const {
  return filling_;
}

void GridModel::clearRows() {
  if (rows_.empty()) return;
  if (!filling_) beginRemoveRows({}, 0, static_cast<int>(rows_.size()) - 1);
  rows_.clear();
  if (!filling_) endRemoveRows();
}

void GridModel::clearColumns() {
  if (titles_.empty()) return;
  if (!filling_) beginRemoveColumns({}, 0, static_cast<int>(titles_.size()) - 1);
  titles_.clear();
  widths_.clear();
  for (auto& r : rows_) r.clear();
  if (!filling_) endRemoveColumns();
}

void GridModel::addColumn(const Text& title, int width) {
  int n = static_cast<int>(titles_.size());
  if (!filling_) beginInsertColumns({}, n, n);
  titles_.push_back(title);
  widths_.push_back(width);
  for (auto& r : rows_) r.emplace_back();
  if (!filling_) endInsertColumns();
}

void GridModel::setTitle(int column, const Text& title, int width) {
  titles_[column] = title;
  widths_[column] = width;
  if (!filling_) emit headerDataChanged(Qt::Horizontal, column, column);
}

const Text& GridModel::title(int column) const {
  return titles_[column];
}

int GridModel::width(int column) const {
  return widths_[column];
}

int GridModel::appendRow() {
  int n = static_cast<int>(rows_.size());
  if (!filling_) beginInsertRows({}, n, n);
  rows_.emplace_back(titles_.size());
  if (!filling_) endInsertRows();
  return n;
}

void GridModel::setCell(int row, int column, const Text& text) {
  Cell& cell = rows_[row][column];
  cell.bytes = text;
  cell.decoded = false;
  if (filling_) return;
  QModelIndex i = index(row, column);
  emit dataChanged(i, i);
}

const Text* GridModel::cell(int row, int column) const {
  if (row < 0 || row >= static_cast<int>(rows_.size()) || column < 0 ||
      column >= static_cast<int>(titles_.size()))
    return nullptr;
  return &rows_[row][column].bytes;
}

Grid::Grid(Control* c, QWidget* parent) : QTableView(parent), c_(c) {
  model_.control = c;
  setModel(&model_);
  // Tab leaves the grid for the next control; it does not walk cell by cell through the
  // zero-width columns into the next row.
  setTabKeyNavigation(false);
  setItemDelegate(new CellDelegate(this, [this](bool next) { focusNextPrevChild(next); }));
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setShowGrid(true);
  setSortingEnabled(false);
  setWordWrap(false);
  setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::DoubleClicked);
  setFrameShape(QFrame::Panel);
  setFrameShadow(QFrame::Sunken);
  verticalHeader()->hide();
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  horizontalHeader()->setSectionsClickable(true);
  horizontalHeader()->setSectionsMovable(false);
  horizontalHeader()->setMinimumSectionSize(0);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  horizontalHeader()->setStretchLastSection(false);
  QPalette p = palette();
  p.setColor(QPalette::Inactive, QPalette::Highlight,
             p.color(QPalette::Active, QPalette::Highlight));
  p.setColor(QPalette::Inactive, QPalette::HighlightedText,
             p.color(QPalette::Active, QPalette::HighlightedText));
  setPalette(p);
  connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current, const QModelIndex& previous) {
            if (c_->window->gridQuiet || !current.isValid() || current.row() == previous.row())
              return;
            raiseEvent(c_, Event::FocusedRowChanged);
          });
}

GridModel& Grid::model() {
  return model_;
}

int Grid::focusedRow() const {
  QModelIndex i = selectionModel()->currentIndex();
  return i.isValid() ? i.row() : -1;
}

int Grid::currentRow() const {
  const QModelIndexList rows = selectionModel()->selectedRows();
  int best = -1;
  for (const QModelIndex& i : rows)
    if (best < 0 || i.row() < best) best = i.row();
  return best;
}

// A click makes its row current before it selects it, and the actions read the selected
// row: the event waits until the selection has followed.
void Grid::mousePressEvent(QMouseEvent* e) {
  const int before = focusedRow();
  {
    QScopedValueRollback<bool> quiet(c_->window->gridQuiet, true);
    QTableView::mousePressEvent(e);
  }
  const int after = focusedRow();
  if (after >= 0 && after != before) raiseEvent(c_, Event::FocusedRowChanged);
}

}  // namespace toolkit_internal

// The name-keyed grid functions of toolkit.h.
using namespace toolkit_internal;

namespace {

Grid* gridOf(const WindowState* w, const char* name) {
  return widgetOf<Grid>(w, name, ControlKind::Grid);
}

int ensureColumn(Grid* g, int column) {
  return g && column >= 0 && column < g->model().columnCount() ? column : -1;
}

// Makes the row current and selected, raising nothing.
void selectRow(Grid* g, int row) {
  QScopedValueRollback<bool> quiet(g->model().control->window->gridQuiet, true);
  g->selectionModel()->setCurrentIndex(
      g->model().index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

}  // namespace

void Window::gridRemoveAllRows(const char* name) {
  if (Grid* g = gridOf(win.get(), name)) {
    QScopedValueRollback<bool> quiet(win->gridQuiet, true);
    g->model().clearRows();
  }
}

void Window::gridRemoveAllColumns(const char* name) {
  if (Grid* g = gridOf(win.get(), name)) {
    QScopedValueRollback<bool> quiet(win->gridQuiet, true);
    g->model().clearColumns();
  }
}

void Window::gridAddColumn(const char* name, const Text& title, int width) {
  if (Grid* g = gridOf(win.get(), name)) {
    g->model().addColumn(title, width);
    if (!g->model().filling()) g->setColumnWidth(g->model().columnCount() - 1, width);
  }
}

void Window::gridSetColumn(const char* name, int column, const Text& title, int width) {
  Grid* g = gridOf(win.get(), name);
  if (ensureColumn(g, column) < 0) return;
  g->model().setTitle(column, title, width);
  if (!g->model().filling()) g->setColumnWidth(column, width);
}

int Window::gridColumnCount(const char* name) {
  Grid* g = gridOf(win.get(), name);
  return g ? g->model().columnCount() : 0;
}

Text Window::gridColumnTitle(const char* name, int column) {
  Grid* g = gridOf(win.get(), name);
  return ensureColumn(g, column) < 0 ? Text() : g->model().title(column);
}

int Window::gridColumnWidth(const char* name, int column) {
  Grid* g = gridOf(win.get(), name);
  if (ensureColumn(g, column) < 0) return 0;
  return g->model().filling() ? g->model().width(column) : g->columnWidth(column);
}

void Window::gridBeginFill(const char* name) {
  if (Grid* g = gridOf(win.get(), name)) g->model().beginFill();
}

void Window::gridEndFill(const char* name) {
  Grid* g = gridOf(win.get(), name);
  if (!g || !g->model().filling()) return;
  QScopedValueRollback<bool> quiet(win->gridQuiet, true);
  g->model().endFill();
  // A reset gives every column the default width; the widths come back in one pass.
  for (int k = 0; k < g->model().columnCount(); ++k) g->setColumnWidth(k, g->model().width(k));
}

int Window::gridAppendRow(const char* name) {
  Grid* g = gridOf(win.get(), name);
  return g ? g->model().appendRow() : -1;
}

int Window::gridRowCount(const char* name) {
  Grid* g = gridOf(win.get(), name);
  return g ? g->model().rowCount() : 0;
}

void Window::gridSetCell(const char* name, int row, int column, const Text& text) {
  Grid* g = gridOf(win.get(), name);
  if (g && g->model().cell(row, column)) g->model().setCell(row, column, text);
}

Text Window::gridCell(const char* name, int row, int column) {
  Grid* g = gridOf(win.get(), name);
  const Text* cell = g ? g->model().cell(row, column) : nullptr;
  return cell ? *cell : Text();
}

int Window::gridCurrentRow(const char* name) {
  Grid* g = gridOf(win.get(), name);
  return g ? g->currentRow() : -1;
}

void Window::gridSetCurrentRow(const char* name, int row) {
  Grid* g = gridOf(win.get(), name);
  if (!g || row < 0 || row >= g->model().rowCount()) return;
  int before = g->focusedRow();
  selectRow(g, row);
  if (row != before) raiseEvent(find(name), Event::FocusedRowChanged);
}

void Window::gridSelectRowQuietly(const char* name, int row) {
  Grid* g = gridOf(win.get(), name);
  if (!g || row < 0 || row >= g->model().rowCount()) return;
  const auto select = [g, row] {
    if (row < g->model().rowCount()) selectRow(g, row);
  };
  select();
  // A key or a click that is still moving the selection finishes after this returns; the row
  // is chosen again once it has.
  QTimer::singleShot(0, g, select);
}
