#pragma once
// The multi-line box: a text view that lays out and draws only the lines on screen. Not for
// use outside the toolkit.
//
// Anyone who can submit a book decides what this box shows, so no text may cost more than a
// bounded amount of work per line drawn: the wrap is one pass of cached character widths
// (no shaping of the whole text), a line holds at most kMaxLineChars characters whatever
// their widths, and only the visible lines are shaped and drawn. Editing works on the whole
// text.
#include <QAbstractScrollArea>
#include <QString>
#include <functional>
#include <vector>

class QMenu;

namespace toolkit_internal {

class TextBox : public QAbstractScrollArea {
  Q_OBJECT
  // For tests: the shown lines of the text, and the characters the last repaint laid out.
  Q_PROPERTY(int lineCount READ lineCount)
  Q_PROPERTY(int laidOut READ laidOut)

 public:
  // A line is broken after this many characters even when they would fit (zero-width ones).
  static constexpr int kMaxLineChars = 1024;

  explicit TextBox(QWidget* parent);

  // The whole text; line breaks are "\n" (CR LF, CR and the Unicode separators read as one).
  const QString& text() const { return text_; }
  // Replaces the text, as a write by the program: cursor at the start, shown from the top,
  // no undo step, no change reported.
  void setText(const QString& text);
  void selectAll();
  QString selectedText() const;
  int lineCount() const { return static_cast<int>(lines_.size()); }
  int cursorPosition() const { return cursor_; }
  int laidOut() const { return laidOut_; }
  // The edit menu, as Qt's own text boxes give it (Qt's translated texts).
  Q_INVOKABLE QMenu* createStandardContextMenu();

  // Asked before a key reaches the box (false: the box does not see it).
  std::function<bool(QKeyEvent*)> keyDown;
  // Asked whether typed or pasted characters may go in (false: nothing changes).
  std::function<bool(const QString&)> accepts;
  // Told after the operator changed the text.
  std::function<void()> changed;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void keyPressEvent(QKeyEvent* e) override;
  void inputMethodEvent(QInputMethodEvent* e) override;
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void changeEvent(QEvent* e) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  struct Edit {
    int at;
    QString removed, inserted;
  };

  void wrap();
  void updateScrollBar();
  int visibleRows() const;
  int lineOf(int pos) const;
  int lineEnd(int line) const;
  QString shownLine(int line) const;
  qreal xOf(int pos) const;
  // The position on the line nearest to x (in the viewport).
  int columnAt(int line, qreal x) const;
  int positionAt(const QPoint& p) const;
  qreal advance(int pos, int* length) const;
  void moveCursor(int pos, bool keepAnchor);
  void ensureCursorVisible();
  void replaceSelection(const QString& s);
  void apply(const Edit& e, bool undoing);
  void copy() const;
  void undo();
  void redo();

  QString text_;
  std::vector<int> lines_{0};  // the first position of each shown line
  int cursor_ = 0, anchor_ = 0;
  qreal goalX_ = -1;  // the column that Up and Down keep
  std::vector<Edit> undo_, redo_;
  mutable std::vector<float> widths_;  // per UTF-16 unit, filled as characters are met
  int wrapWidth_ = -1;
  int laidOut_ = 0;
};

}  // namespace toolkit_internal
