#pragma once
// The report-style grid: its model of Text cells and its view. Not for use outside the
// toolkit.
#include <QAbstractTableModel>
#include <QTableView>
#include <vector>

#include "toolkit/gbk_codec.h"
#include "toolkit/toolkit_internal.h"

namespace toolkit_internal {

// The grid's rows and columns as Text; cells are decoded only when drawn.
class GridModel : public QAbstractTableModel {
 public:
  struct Cell {
    Text bytes;
    mutable QString shown;
    mutable bool decoded = false;
  };

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  Control* control = nullptr;  // the grid's control, told of a refused in-place edit

  // Between beginFill and endFill the view hears of nothing but one reset at the end.
  void beginFill();
  void endFill();
  bool filling() const;

  void clearRows();
  void clearColumns();
  void addColumn(const Text& title, int width);
  void setTitle(int column, const Text& title, int width);
  const Text& title(int column) const;
  int width(int column) const;
  int appendRow();
  void setCell(int row, int column, const Text& text);
  // The cell's Text; nullptr when the row or the column does not exist.
  const Text* cell(int row, int column) const;

 private:
  // Cells are decoded as they are drawn, many at a time, on the window's thread.
  GbkCodec codec_;
  std::vector<Text> titles_;
  std::vector<int> widths_;
  std::vector<std::vector<Cell>> rows_;
  bool filling_ = false;
};

class Grid : public QTableView {
 public:
  Grid(Control* c, QWidget* parent);
  GridModel& model();
  // The row with the focus (Qt's current index), or -1.
  int focusedRow() const;
  // The first selected row, or -1.
  int currentRow() const;

 protected:
  void mousePressEvent(QMouseEvent* e) override;

 private:
  GridModel model_;
  Control* c_;
};

}  // namespace toolkit_internal
