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

GridModel::GridModel() : rows_(std::make_shared<GridRows>()) {}

int GridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows_->rows;
}

int GridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows_->columns;
}

const QString& GridModel::shown(int row, int column) const {
  const std::size_t cells = static_cast<std::size_t>(rows_->rows) * rows_->columns;
  if (shown_.size() != cells) {
    shown_.assign(cells, std::nullopt);
    drawnCells_.clear();
  }
  const std::size_t at = static_cast<std::size_t>(row) * rows_->columns + column;
  std::optional<QString>& drawn = shown_[at];
  if (!drawn) {
    drawnCells_.push_back(at);
    const auto typed = column == 0 ? typed_.find(row) : typed_.end();
    const std::optional<std::string_view> value = rows_->at(row, column);
    // A cell shows one line of a column's width: its start is all that can be seen, and
    // laying out a stored megabyte for every repaint would freeze the window.
    drawn = typed != typed_.end() ? shownLine(typed->second, codec_)
            : value               ? shownLine(*value, codec_)
                                  : QString();
  }
  return *drawn;
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
  if (!contains(index.row(), index.column()) || (role != Qt::DisplayRole && role != Qt::EditRole))
    return {};
  if (role == Qt::EditRole) {
    const std::optional<Text> value = cell(index.row(), index.column());
    return value ? codec_.decode(*value) : QString();
  }
  return shown(index.row(), index.column());
}

QVariant GridModel::headerData(int section, Qt::Orientation o, int role) const {
  if (o != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= static_cast<int>(titles_.size()))
    return {};
  return titles_[section].shown;
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  // Only the first cell of a row can be edited in place.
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
  typed_[index.row()] = std::move(*bytes);
  if (!shown_.empty()) shown_[static_cast<std::size_t>(index.row()) * rows_->columns].reset();
  emit dataChanged(index, index);
  return true;
}

void GridModel::beginFill(bool mustReset) {
  if (filling_) return;
  filling_ = true;
  resetBegun_ = false;
  if (mustReset) resetBeforeChange();
}

bool GridModel::endFill() {
  if (!filling_) return false;
  forgetDrawn();
  filling_ = false;
  if (resetBegun_) {
    endResetModel();
    return false;
  }
  // A page over a page of the same shape: the view keeps its sections and widths, which a
  // reset would lay out again for every listing, and draws the cells anew.
  if (rows_->rows > 0 && rows_->columns > 0)
    emit dataChanged(index(0, 0), index(rows_->rows - 1, rows_->columns - 1));
  return true;
}

void GridModel::resetBeforeChange() {
  if (!filling_ || resetBegun_) return;
  beginResetModel();
  resetBegun_ = true;
}

bool GridModel::filling() const {
  return filling_;
}

void GridModel::forgetDrawn() {
  // Only the cells drawn hold anything: a fill pays for the rows on screen, not for all.
  for (std::size_t at : drawnCells_)
    if (at < shown_.size()) shown_[at].reset();
  drawnCells_.clear();
  typed_.clear();
}

void GridModel::showRows(std::shared_ptr<GridRows> rows) {
  if (!rows || rows == rows_) return;
  if (!filling_)
    beginResetModel();
  else if (rows->rows != rows_->rows || rows->columns != rows_->columns)
    resetBeforeChange();
  rows_ = std::move(rows);
  if (!filling_) {
    forgetDrawn();
    endResetModel();
  }
}

void GridModel::setColumns(const std::vector<GridColumn>& columns) {
  if (columns.size() != titles_.size()) resetBeforeChange();
  titles_.resize(columns.size());
  for (std::size_t k = 0; k < columns.size(); ++k)
    setTitle(static_cast<int>(k), columns[k].title, columns[k].width);
}

// Rows and columns added or taken away one at a time (a grid that is not a listing's). The
// rows may be shared: the view hears of each change as it is made.
void GridModel::clearRows() {
  if (rows_->rows == 0) return;
  resetBeforeChange();
  if (!filling_) beginRemoveRows({}, 0, rows_->rows - 1);
  rows_->rows = 0;
  rows_->values.clear();
  forgetDrawn();
  if (!filling_) endRemoveRows();
}

void GridModel::clearColumns() {
  if (rows_->columns == 0 && titles_.empty()) return;
  const int n = rows_->columns;
  resetBeforeChange();
  if (!filling_ && n > 0) beginRemoveColumns({}, 0, n - 1);
  rows_->columns = 0;
  rows_->values.clear();
  titles_.clear();
  forgetDrawn();
  if (!filling_ && n > 0) endRemoveColumns();
}

void GridModel::addColumn(const Text& title, int width) {
  const int n = rows_->columns;
  resetBeforeChange();
  if (!filling_) beginInsertColumns({}, n, n);
  // Each row gets a NULL cell at its end.
  ValueBlock values;
  values.reserve(static_cast<std::size_t>(rows_->rows) * (n + 1), rows_->values.bytes());
  for (int r = 0; r < rows_->rows; ++r) {
    for (int k = 0; k < n; ++k) {
      if (const std::optional<std::string_view> value = rows_->at(r, k))
        values.push(*value);
      else
        values.pushNull();
    }
    values.pushNull();
  }
  rows_->values = std::move(values);
  rows_->columns = n + 1;
  shown_.clear();
  drawnCells_.clear();
  titles_.resize(n);
  titles_.push_back({title, shownLine(title, codec_), width});
  if (!filling_) endInsertColumns();
}

void GridModel::setTitle(int column, const Text& title, int width) {
  if (column >= static_cast<int>(titles_.size())) titles_.resize(column + 1);
  Title& t = titles_[column];
  if (t.bytes == title && t.width == width) return;
  if (t.bytes != title) {
    resetBeforeChange();
    t.bytes = title;
    t.shown = shownLine(title, codec_);
  }
  t.width = width;
  if (!filling_) emit headerDataChanged(Qt::Horizontal, column, column);
}

Text GridModel::title(int column) const {
  return column < static_cast<int>(titles_.size()) ? titles_[column].bytes : Text();
}

int GridModel::width(int column) const {
  return column < static_cast<int>(titles_.size()) ? titles_[column].width : kNewColumnWidth;
}

int GridModel::appendRow() {
  const int n = rows_->rows;
  resetBeforeChange();
  if (!filling_) beginInsertRows({}, n, n);
  for (int k = 0; k < rows_->columns; ++k) rows_->values.pushNull();
  rows_->rows = n + 1;
  shown_.clear();
  drawnCells_.clear();
  if (!filling_) endInsertRows();
  return n;
}

void GridModel::setCell(int row, int column, const std::optional<Text>& value) {
  resetBeforeChange();
  rows_->set(row, column, value);
  if (column == 0) typed_.erase(row);
  if (filling_) return;
  if (!shown_.empty()) shown_[static_cast<std::size_t>(row) * rows_->columns + column].reset();
  QModelIndex i = index(row, column);
  emit dataChanged(i, i);
}

bool GridModel::contains(int row, int column) const {
  return row >= 0 && row < rows_->rows && column >= 0 && column < rows_->columns;
}

std::optional<Text> GridModel::cell(int row, int column) const {
  if (!contains(row, column)) return std::nullopt;
  if (column == 0)
    if (auto typed = typed_.find(row); typed != typed_.end()) return typed->second;
  return rows_->text(row, column).value_or(Text());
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
  // The lowest row whose every cell is selected, as in selectedRows(), without building that
  // list: the actions ask for it several times a record.
  const QItemSelectionModel* s = selectionModel();
  int best = -1;
  for (const QItemSelectionRange& range : s->selection())
    for (int row = range.top(); row <= range.bottom() && (best < 0 || row < best); ++row)
      if (s->isRowSelected(row)) {
        best = row;
        break;
      }
  return best;
}

bool Grid::editing() const {
  return state() == EditingState;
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

// A reset gives every column the default width; the widths come back in one pass. (Asking a
// column's width first would lay the view out at once, instead of before its next paint.)
void applyWidths(Grid* g) {
  for (int k = 0; k < g->model().columnCount(); ++k) g->setColumnWidth(k, g->model().width(k));
}

// Makes the row current and selected, raising nothing.
void selectRow(Grid* g, int row) {
  QScopedValueRollback<bool> quiet(g->model().control->window->gridQuiet, true);
  g->selectionModel()->setCurrentIndex(
      g->model().index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

}  // namespace

void Window::gridShowRows(const char* name, std::shared_ptr<GridRows> rows) {
  if (Grid* g = gridOf(win.get(), name)) {
    QScopedValueRollback<bool> quiet(win->gridQuiet, true);
    const bool filling = g->model().filling();
    g->model().showRows(std::move(rows));
    if (!filling) applyWidths(g);
  }
}

void Window::gridSetColumns(const char* name, const std::vector<GridColumn>& columns) {
  if (Grid* g = gridOf(win.get(), name)) {
    g->model().setColumns(columns);
    if (!g->model().filling()) applyWidths(g);
  }
}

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
  // A reset closes an in-place editor without keeping its text; so does every fill.
  if (Grid* g = gridOf(win.get(), name)) g->model().beginFill(g->editing());
}

void Window::gridEndFill(const char* name) {
  Grid* g = gridOf(win.get(), name);
  if (!g || !g->model().filling()) return;
  QScopedValueRollback<bool> quiet(win->gridQuiet, true);
  // As after a reset, no row is current or selected until the caller chooses one (without a
  // signal: the cells are drawn anew in any case).
  if (g->model().endFill()) g->selectionModel()->reset();
  applyWidths(g);
}

int Window::gridAppendRow(const char* name) {
  Grid* g = gridOf(win.get(), name);
  return g ? g->model().appendRow() : -1;
}

int Window::gridRowCount(const char* name) {
  Grid* g = gridOf(win.get(), name);
  return g ? g->model().rowCount() : 0;
}

void Window::gridSetCell(const char* name, int row, int column, const std::optional<Text>& value) {
  Grid* g = gridOf(win.get(), name);
  if (g && g->model().contains(row, column)) g->model().setCell(row, column, value);
}

Text Window::gridCell(const char* name, int row, int column) {
  Grid* g = gridOf(win.get(), name);
  return g ? g->model().cell(row, column).value_or(Text()) : Text();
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
