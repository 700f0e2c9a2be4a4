#pragma once
// The report-style grid: its model of Text cells and its view. Not for use outside the
// toolkit.
#include <QAbstractTableModel>
#include <QTableView>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "toolkit/gbk_codec.h"
#include "toolkit/toolkit_internal.h"

namespace toolkit_internal {

// The width of a column that no one has sized.
constexpr int kNewColumnWidth = 50;

// The grid's cells, read from the rows it is shown (GridRows, kept by its owner) only when
// drawn; its column titles and widths.
class GridModel : public QAbstractTableModel {
 public:
  GridModel();

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  Control* control = nullptr;  // the grid's control, told of a refused in-place edit

  // Between beginFill and endFill the view hears of nothing but one change at the end; the
  // rows' owner may change them meanwhile. Rows of the same shape as those shown, under the
  // same titles, are told as changed cells; anything else as a reset. `mustReset` when the
  // view holds what a reset alone closes (an in-place editor). endFill says whether the view
  // kept its sections and selection, which the caller then clears as a reset would.
  void beginFill(bool mustReset);
  bool endFill();
  bool filling() const;

  void showRows(std::shared_ptr<GridRows> rows);
  void setColumns(const std::vector<GridColumn>& columns);
  void clearRows();
  void clearColumns();
  void addColumn(const Text& title, int width);
  void setTitle(int column, const Text& title, int width);
  Text title(int column) const;
  int width(int column) const;
  int appendRow();
  void setCell(int row, int column, const std::optional<Text>& value);
  bool contains(int row, int column) const;
  // The cell as gridCell hands it back; nullopt when the row or the column does not exist.
  std::optional<Text> cell(int row, int column) const;

 private:
  struct Title {
    Text bytes;
    QString shown;
    int width = kNewColumnWidth;
  };
  // What is drawn of a cell, decoded at its first drawing.
  const QString& shown(int row, int column) const;
  // Forgets what was drawn and typed of the rows before.
  void forgetDrawn();
  // Within a fill: the view is told of a reset before the first change that needs one.
  void resetBeforeChange();

  // Cells are decoded as they are drawn, many at a time, on the window's thread.
  GbkCodec codec_;
  std::shared_ptr<GridRows> rows_;
  // Titles of columns 0 on; a column past them is untitled, of the default width.
  std::vector<Title> titles_;
  // What has been drawn of each cell, by cell, nullopt until it is drawn.
  mutable std::vector<std::optional<QString>> shown_;
  mutable std::vector<std::size_t> drawnCells_;  // the cells of shown_ that hold a text
  // The operator's in-place edits of first cells, by row: the grid's alone, kept nowhere else
  // (the rows stay as their owner has them) until the rows are replaced.
  std::map<int, Text> typed_;
  bool filling_ = false;
  bool resetBegun_ = false;  // within a fill
};

class Grid : public QTableView {
 public:
  Grid(Control* c, QWidget* parent);
  GridModel& model();
  // The row with the focus (Qt's current index), or -1.
  int focusedRow() const;
  // The first selected row, or -1.
  int currentRow() const;
  // An in-place editor is open.
  bool editing() const;

 protected:
  void mousePressEvent(QMouseEvent* e) override;

 private:
  GridModel model_;
  Control* c_;
};

}  // namespace toolkit_internal
