/*
 * A multi-line plain-text editor drawn by hand on a scroll area's viewport. The text is one
 * QString whose only line break is '\n'. wrap() splits it into visual lines, and lines_ holds each
 * line's start offset, using cached per-character widths; painting shapes only the on-screen
 * lines, each with its own QTextLayout. Cursor and anchor are offsets into text_. Every typed
 * change goes through replaceSelection and apply, which rewrap and record an Edit that undo and
 * redo replay. The hooks accepts, keyDown and changed let the owner refuse insertions, take keys
 * first and hear of each change.
 */
#include "toolkit/toolkit_textbox.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <algorithm>

namespace toolkit_internal {

namespace {

// Pixels between the viewport's edge and the text; wrap, xOf, columnAt, positionAt and paintEvent
// all offset by it and must stay in step.
constexpr int kMargin = 4;
// Undo keeps the last steps only: a step can hold a whole megabyte of replaced text.
constexpr size_t kUndoSteps = 100;

// How a character is drawn: controls and bytes that are no GBK character as U+FFFD, a TAB as
// a blank, so that every character has a width of its own and a line never shapes a control.
QChar shownChar(QChar c) {
  const ushort u = c.unicode();
  if (u == '\t') return QChar(' ');
  // C0 and C1 controls and a lone surrogate half are drawn as U+FFFD; a valid pair never reaches
  // here from shownLine.
  if (u < 0x20 || (u >= 0x7F && u < 0xA0) || c.isSurrogate()) return QChar(0xFFFD);
  return c;
}

QString lineBreaksAsNewline(QString t) {
  // Returns early so text without CR or separators is not copied. CR LF is replaced before a lone
  // CR, so "a\r\nb\rc" becomes "a\nb\nc", not "a\n\nb\nc".
  if (!t.contains('\r') && !t.contains(QChar(0x2028)) && !t.contains(QChar(0x2029))) return t;
  return t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
      .replace('\r', '\n')
      .replace(QChar(0x2028), '\n')
      .replace(QChar(0x2029), '\n');
}

// One QTextLine, 1e6 pixels wide and unwrapped, so Qt never breaks a line; all breaking is done by
// wrap().
void layOut(QTextLayout& layout, const QString& line, const QFont& font) {
  layout.setText(line);
  layout.setFont(font);
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine l = layout.createLine();
  if (l.isValid()) l.setLineWidth(1e6);
  layout.endLayout();
}

}  // namespace

TextBox::TextBox(QWidget* parent) : QAbstractScrollArea(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  viewport()->setCursor(Qt::IBeamCursor);
  // Always on, so the viewport width that wrap() depends on does not change as lines are added or
  // removed.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void TextBox::setText(const QString& text) {
  QString given = lineBreaksAsNewline(text);
  // The same text keeps its lines: they depend only on it and the width.
  const bool same = given == text_ && wrapWidth_ == viewport()->width();
  text_ = std::move(given);
  cursor_ = anchor_ = 0;
  goalX_ = -1;
  // A new text starts with no history; changed is not called for it.
  undo_.clear();
  redo_.clear();
  if (!same) {
    wrap();
    updateScrollBar();
  }
  verticalScrollBar()->setValue(0);
  viewport()->update();
}

void TextBox::selectAll() {
  anchor_ = 0;
  cursor_ = static_cast<int>(text_.size());
  viewport()->update();
}

QString TextBox::selectedText() const {
  const int from = std::min(cursor_, anchor_), to = std::max(cursor_, anchor_);
  return text_.mid(from, to - from);
}

qreal TextBox::advance(int pos, int* length) const {
  const QChar c = text_[pos];
  if (c.isHighSurrogate() && pos + 1 < text_.size() && text_[pos + 1].isLowSurrogate()) {
    *length = 2;
    // A surrogate pair is measured each time, since the cache is indexed by one 16-bit unit. Every
    // width is at least 1, so x grows with each character.
    return std::max<qreal>(1, QFontMetricsF(font()).horizontalAdvance(text_.mid(pos, 2)));
  }
  *length = 1;
  // Built lazily, with -1 meaning not yet measured; changeEvent clears it so the next call refills
  // it for the new font.
  if (widths_.empty()) widths_.assign(0x10000, -1.0f);
  float& w = widths_[c.unicode()];
  if (w < 0)
    w = static_cast<float>(
        std::max<qreal>(1, QFontMetricsF(font()).horizontalAdvance(shownChar(c))));
  return w;
}

// Greedy wrap over cached character widths: after a blank or a wide (CJK) character where
// possible, else at the character that does not fit. Linear in the text with a small
// constant; nothing is shaped here.
void TextBox::wrap() {
  // Rebuilds lines_ from scratch, starting with [0]. Example: width 100, every character 10 px,
  // "ab cdefghij": at 'j' x would reach 110, so the line breaks after the blank at 3, x is
  // recounted over "cdefghi" to 70, and lines_ becomes [0, 3].
  wrapWidth_ = viewport()->width();
  // A few pixels spare: the line is shaped when drawn, and kerning may widen it a little.
  const qreal width = std::max(1, wrapWidth_ - 2 * kMargin - 4);
  lines_.assign(1, 0);
  const int n = static_cast<int>(text_.size());
  int start = 0, breakAfter = -1;
  qreal x = 0;
  for (int i = 0; i < n;) {
    const QChar c = text_[i];
    if (c == '\n') {
      ++i;
      lines_.push_back(i);
      start = i;
      breakAfter = -1;
      x = 0;
      continue;
    }
    int length = 1;
    const qreal w = advance(i, &length);
    const bool full = i - start >= kMaxLineChars;
    // i > start keeps at least one character per line, so a character wider than the box stands
    // alone. A blank never causes a break: it hangs past the edge.
    if (i > start && (full || (x + w > width && c != ' '))) {
      // Falls back to breaking at i when no blank or wide character came after the line's start.
      const int at = breakAfter > start ? breakAfter : i;
      lines_.push_back(at);
      start = at;
      breakAfter = -1;
      x = 0;
      for (int j = at; j < i;) {
        int l = 1;
        x += advance(j, &l);
        j += l;
      }
    }
    x += w;
    // A wide character allows a break after it as a blank does.
    if (c == ' ' || c.unicode() >= 0x2E80) breakAfter = i + length;
    i += length;
  }
}

int TextBox::visibleRows() const {
  // At least 1, so page steps and toLine(visibleRows()) always move.
  return std::max(1, (viewport()->height() - 2 * kMargin) / fontMetrics().lineSpacing());
}

void TextBox::updateScrollBar() {
  const int rows = visibleRows();
  // The largest value puts the last line on the last visible row.
  verticalScrollBar()->setRange(0, std::max(0, lineCount() - rows));
  verticalScrollBar()->setPageStep(rows);
  verticalScrollBar()->setSingleStep(1);
}

int TextBox::lineOf(int pos) const {
  return static_cast<int>(std::upper_bound(lines_.begin(), lines_.end(), pos) - lines_.begin()) - 1;
}

int TextBox::lineEnd(int line) const {
  if (line + 1 >= lineCount()) return static_cast<int>(text_.size());
  const int next = lines_[line + 1];
  // A line ended by '\n' stops before it; a wrapped line runs to the next line's start.
  return text_[next - 1] == '\n' ? next - 1 : next;
}

// Maps one QChar to one QChar, so an offset into the returned line equals an offset from
// lines_[line] in text_, which cursorToX and xToCursor rely on.
QString TextBox::shownLine(int line) const {
  QString s = text_.mid(lines_[line], lineEnd(line) - lines_[line]);
  for (qsizetype i = 0; i < s.size(); ++i) {
    if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
      ++i;
      continue;
    }
    s[i] = shownChar(s[i]);
  }
  return s;
}

// An empty line has no QTextLine: its only position is the line's start.
qreal TextBox::xOf(int pos) const {
  // Shapes the whole line on each call, so the cost grows with the line length, which wrap caps at
  // kMaxLineChars.
  const int line = lineOf(pos);
  QTextLayout layout;
  layOut(layout, shownLine(line), font());
  if (layout.lineCount() == 0) return kMargin;
  return kMargin + layout.lineAt(0).cursorToX(pos - lines_[line]);
}

int TextBox::columnAt(int line, qreal x) const {
  QTextLayout layout;
  layOut(layout, shownLine(line), font());
  if (layout.lineCount() == 0) return lines_[line];
  const int at = layout.lineAt(0).xToCursor(x - kMargin);
  // The result is an offset into text_ and never passes the line's end.
  return lines_[line] + std::clamp(at, 0, lineEnd(line) - lines_[line]);
}

int TextBox::positionAt(const QPoint& p) const {
  const int row = (p.y() - kMargin) / fontMetrics().lineSpacing();
  // Division truncates toward zero, so a point above the top margin would count as row 0; it is
  // taken as the line above instead, and a drag there scrolls up through ensureCursorVisible.
  const int line =
      std::clamp(verticalScrollBar()->value() + (p.y() < kMargin ? -1 : row), 0, lineCount() - 1);
  return columnAt(line, p.x());
}

void TextBox::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
  p.fillRect(viewport()->rect(), palette().color(group, QPalette::Base));
  p.setPen(palette().color(group, QPalette::Text));
  const int lh = fontMetrics().lineSpacing();
  const int first = verticalScrollBar()->value();
  const int from = std::min(cursor_, anchor_), to = std::max(cursor_, anchor_);
  QTextCharFormat selected;
  selected.setBackground(palette().color(group, QPalette::Highlight));
  selected.setForeground(palette().color(group, QPalette::HighlightedText));
  // Only the lines on screen are shaped and drawn.
  laidOut_ = 0;
  // Includes one row beyond the full rows, so a partly visible bottom line is drawn.
  for (int row = 0; row <= visibleRows() && first + row < lineCount(); ++row) {
    const int line = first + row;
    const int start = lines_[line], end = lineEnd(line);
    QTextLayout layout;
    layOut(layout, shownLine(line), font());
    // Counts the characters shaped in this paint.
    laidOut_ += end - start;
    QList<QTextLayout::FormatRange> selections;
    if (from < to && from <= end && to >= start) {
      // The selection is clipped to this line and made relative to its start.
      const int a = std::max(from, start), b = std::min(to, end);
      if (b > a) selections.append({a - start, b - a, selected});
    }
    const QPointF at(kMargin, kMargin + row * lh);
    layout.draw(&p, at, selections);
    // A cursor on a wrap boundary is drawn at the start of the later line, matching lineOf.
    if (hasFocus() && lineOf(cursor_) == line) {
      if (layout.lineCount() > 0)
        layout.drawCursor(&p, at, cursor_ - start);
      else
        p.fillRect(QRectF(at.x(), at.y(), 1, lh), p.pen().color());
    }
  }
}

void TextBox::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  // Rewraps only for a new width; the scroll range is updated for a new height as well.
  if (viewport()->width() != wrapWidth_) wrap();
  updateScrollBar();
}

void TextBox::changeEvent(QEvent* e) {
  QAbstractScrollArea::changeEvent(e);
  if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) {
    widths_.clear();
    wrap();
    updateScrollBar();
  }
}

void TextBox::scrollContentsBy(int, int) {
  // Nothing is scrolled pixel by pixel: paintEvent reads the scroll bar value as the first line
  // shown.
  viewport()->update();
}

void TextBox::ensureCursorVisible() {
  const int line = lineOf(cursor_), first = verticalScrollBar()->value(), rows = visibleRows();
  if (line < first) verticalScrollBar()->setValue(line);
  // Scrolls only as far as needed to bring the cursor's line on screen.
  if (line >= first + rows) verticalScrollBar()->setValue(line - rows + 1);
}

void TextBox::moveCursor(int pos, bool keepAnchor) {
  cursor_ = std::clamp(pos, 0, static_cast<int>(text_.size()));
  if (!keepAnchor) anchor_ = cursor_;
  ensureCursorVisible();
  viewport()->update();
}

// Replays an Edit forward or backward. For {at 5, removed "ab", inserted "xyz"}, forward puts
// "xyz" over 2 characters and leaves the cursor at 8; undoing puts "ab" over 3 and leaves it at 7.
// Each edit rewraps the whole text.
void TextBox::apply(const Edit& e, bool undoing) {
  const QString& out = undoing ? e.inserted : e.removed;
  const QString& in = undoing ? e.removed : e.inserted;
  text_.replace(e.at, out.size(), in);
  cursor_ = anchor_ = e.at + static_cast<int>(in.size());
  goalX_ = -1;
  wrap();
  updateScrollBar();
  ensureCursorVisible();
  viewport()->update();
}

void TextBox::replaceSelection(const QString& s) {
  const int from = std::min(cursor_, anchor_), to = std::max(cursor_, anchor_);
  if (s.isEmpty() && from == to) return;
  // accepts is asked only about insertions; deleting is never refused.
  if (!s.isEmpty() && accepts && !accepts(s)) return;
  Edit e{from, text_.mid(from, to - from), s};
  apply(e, false);
  undo_.push_back(std::move(e));
  // Drops the oldest step once more than kUndoSteps are kept.
  if (undo_.size() > kUndoSteps) undo_.erase(undo_.begin());
  // A new edit ends the redo line, as in any editor.
  redo_.clear();
  if (changed) changed();
}

void TextBox::undo() {
  if (undo_.empty()) return;
  Edit e = std::move(undo_.back());
  undo_.pop_back();
  apply(e, true);
  redo_.push_back(std::move(e));
  // Replayed steps are not passed to accepts again.
  if (changed) changed();
}

void TextBox::redo() {
  if (redo_.empty()) return;
  Edit e = std::move(redo_.back());
  redo_.pop_back();
  apply(e, false);
  undo_.push_back(std::move(e));
  if (changed) changed();
}

void TextBox::copy() const {
  if (cursor_ != anchor_) QGuiApplication::clipboard()->setText(selectedText());
}

void TextBox::keyPressEvent(QKeyEvent* e) {
  // keyDown sees each key first and can consume it by returning false.
  if (keyDown && !keyDown(e)) return;
  const bool shift = e->modifiers() & Qt::ShiftModifier;
  const int n = static_cast<int>(text_.size());
  // One step over a character: a surrogate pair is one.
  const auto next = [&](int p) {
    return p < n && text_[p].isHighSurrogate() && p + 1 < n && text_[p + 1].isLowSurrogate()
               ? p + 2
               : std::min(p + 1, n);
  };
  const auto previous = [&](int p) {
    return p >= 2 && text_[p - 1].isLowSurrogate() && text_[p - 2].isHighSurrogate()
               ? p - 2
               : std::max(p - 1, 0);
  };
  const auto toLine = [&](int delta) {
    const int line = std::clamp(lineOf(cursor_) + delta, 0, lineCount() - 1);
    const qreal goal = goalX_ >= 0 ? goalX_ : xOf(cursor_);
    moveCursor(columnAt(line, goal), shift);
    // Set after the move, so repeated Up and Down keep the column they started from across short
    // lines.
    goalX_ = goal;
  };
  if (e == QKeySequence::SelectAll) return selectAll();
  if (e == QKeySequence::Copy) return copy();
  if (e == QKeySequence::Cut) {
    copy();
    return replaceSelection({});
  }
  if (e == QKeySequence::Paste)
    return replaceSelection(lineBreaksAsNewline(QGuiApplication::clipboard()->text()));
  if (e == QKeySequence::Undo) return undo();
  if (e == QKeySequence::Redo) return redo();
  switch (e->key()) {
    case Qt::Key_Left:
      goalX_ = -1;
      return moveCursor(
          cursor_ != anchor_ && !shift ? std::min(cursor_, anchor_) : previous(cursor_), shift);
    case Qt::Key_Right:
      goalX_ = -1;
      return moveCursor(cursor_ != anchor_ && !shift ? std::max(cursor_, anchor_) : next(cursor_),
                        shift);
    case Qt::Key_Up:
      return toLine(-1);
    case Qt::Key_Down:
      return toLine(1);
    case Qt::Key_PageUp:
      return toLine(-visibleRows());
    case Qt::Key_PageDown:
      return toLine(visibleRows());
    case Qt::Key_Home:
      goalX_ = -1;
      return moveCursor(e->modifiers() & Qt::ControlModifier ? 0 : lines_[lineOf(cursor_)], shift);
    case Qt::Key_End:
      goalX_ = -1;
      return moveCursor(e->modifiers() & Qt::ControlModifier ? n : lineEnd(lineOf(cursor_)), shift);
    case Qt::Key_Backspace:
      // With no selection, one character (or a surrogate pair) is selected first, so a single
      // delete goes through replaceSelection and undo.
      if (cursor_ == anchor_) anchor_ = previous(cursor_);
      return replaceSelection({});
    case Qt::Key_Delete:
      if (cursor_ == anchor_) anchor_ = next(cursor_);
      return replaceSelection({});
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return replaceSelection(QStringLiteral("\n"));
    default:
      break;
  }
  const QString typed = e->text();
  const bool control = e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
  // Ctrl or Meta combinations and control characters are not inserted; ignoring the event passes
  // them on to the parent.
  if (!control && !typed.isEmpty() && typed[0] >= QChar(' ') && typed[0] != QChar(0x7F))
    return replaceSelection(typed);
  e->ignore();
}

void TextBox::inputMethodEvent(QInputMethodEvent* e) {
  // Only committed text is inserted; preedit text is not shown.
  if (!e->commitString().isEmpty()) replaceSelection(lineBreaksAsNewline(e->commitString()));
  e->accept();
}

QVariant TextBox::inputMethodQuery(Qt::InputMethodQuery query) const {
  switch (query) {
    case Qt::ImEnabled:
      return true;
    case Qt::ImCursorRectangle: {
      const int row = lineOf(cursor_) - verticalScrollBar()->value();
      const int lh = fontMetrics().lineSpacing();
      // The cursor rectangle is given in the widget's coordinates, not the viewport's.
      return QRect(
          viewport()->mapTo(this, QPoint(static_cast<int>(xOf(cursor_)), kMargin + row * lh)),
          QSize(1, lh));
    }
    case Qt::ImFont:
      return font();
    case Qt::ImSurroundingText:
      return shownLine(lineOf(cursor_));
    case Qt::ImCursorPosition:
      return cursor_ - lines_[lineOf(cursor_)];
    case Qt::ImAnchorPosition:
      // The anchor is clamped into the cursor's visual line, since a selection may start on
      // another line.
      return std::clamp(anchor_ - lines_[lineOf(cursor_)], 0,
                        lineEnd(lineOf(cursor_)) - lines_[lineOf(cursor_)]);
    default:
      return QAbstractScrollArea::inputMethodQuery(query);
  }
}

void TextBox::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  goalX_ = -1;
  moveCursor(positionAt(e->position().toPoint()), e->modifiers() & Qt::ShiftModifier);
}

void TextBox::mouseMoveEvent(QMouseEvent* e) {
  if (e->buttons() & Qt::LeftButton) moveCursor(positionAt(e->position().toPoint()), true);
}

void TextBox::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  // A word, bounded: a run with no break is selected up to a line's length each way.
  const int at = positionAt(e->position().toPoint());
  const auto word = [&](int p) {
    // Letters include CJK characters, so a run of them is selected as one word, bounded each way
    // by kMaxLineChars.
    return p >= 0 && p < text_.size() && text_[p].isLetterOrNumber();
  };
  int from = at, to = at;
  while (word(from - 1) && at - from < kMaxLineChars) --from;
  while (word(to) && to - at < kMaxLineChars) ++to;
  anchor_ = from;
  moveCursor(to, true);
}

QMenu* TextBox::createStandardContextMenu() {
  auto* menu = new QMenu(this);
  const bool chosen = cursor_ != anchor_;
  const auto add = [&](const char* text, QKeySequence::StandardKey key, bool enabled,
                       std::function<void()> act) {
    // Translated in Qt's own text-edit context, so any loaded Qt translation of these standard
    // entries applies.
    QString label = QCoreApplication::translate("QWidgetTextControl", text);
    if (key != QKeySequence::UnknownKey)
      label += '\t' + QKeySequence(key).toString(QKeySequence::NativeText);
    QAction* a = menu->addAction(label);
    a->setEnabled(enabled);
    connect(a, &QAction::triggered, this, std::move(act));
  };
  add("&Undo", QKeySequence::Undo, !undo_.empty(), [this] { undo(); });
  add("&Redo", QKeySequence::Redo, !redo_.empty(), [this] { redo(); });
  menu->addSeparator();
  add("Cu&t", QKeySequence::Cut, chosen, [this] {
    copy();
    replaceSelection({});
  });
  add("&Copy", QKeySequence::Copy, chosen, [this] { copy(); });
  add("&Paste", QKeySequence::Paste, !QGuiApplication::clipboard()->text().isEmpty(),
      [this] { replaceSelection(lineBreaksAsNewline(QGuiApplication::clipboard()->text())); });
  add("Delete", QKeySequence::UnknownKey, chosen, [this] { replaceSelection({}); });
  menu->addSeparator();
  add("Select All", QKeySequence::SelectAll, !text_.isEmpty(), [this] { selectAll(); });
  return menu;
}

void TextBox::contextMenuEvent(QContextMenuEvent* e) {
  QMenu* menu = createStandardContextMenu();
  // A new menu is built for each request and freed when it closes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(e->globalPos());
}

void TextBox::focusInEvent(QFocusEvent* e) {
  QAbstractScrollArea::focusInEvent(e);
  // Repaints so the cursor, drawn only with focus, appears or disappears.
  viewport()->update();
}

void TextBox::focusOutEvent(QFocusEvent* e) {
  QAbstractScrollArea::focusOutEvent(e);
  viewport()->update();
}

}  // namespace toolkit_internal
