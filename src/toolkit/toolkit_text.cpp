// A control's text: the GBK bytes it holds, read back unchanged where the operator did not edit
// them, and encoded anew where the operator typed. And how any text reaches a widget of the
// toolkit: as plain text, cut to what the widget can lay out.
#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QTextDocument>

#include "toolkit/gbk_codec.h"
#include "toolkit/toolkit.h"
#include "toolkit/toolkit_internal.h"
#include "toolkit/toolkit_textbox.h"

namespace toolkit_internal {

namespace {

// Where each character that a widget read back came from in the Text it was given: at[i] is
// the first byte of character i, at[size] the end. Empty when the two do not line up. The
// widgets show a CR LF, a lone CR and the Unicode separators as one line break.
std::vector<size_t> byteOffsets(const Text& bytes, const QString& shown) {
  std::vector<size_t> at;
  at.reserve(static_cast<size_t>(shown.size()) + 1);
  size_t i = 0;
  qsizetype j = 0;
  const auto lead = [](unsigned char b) { return b >= 0x81 && b <= 0xFE; };
  const auto trail = [](unsigned char b) { return b >= 0x40 && b <= 0xFE && b != 0x7F; };
  const GbkCodec codec;
  while (i < bytes.size() && j < shown.size()) {
    size_t n = 1;
    QString ch;
    if (i + 1 < bytes.size() && lead(bytes[i]) && trail(bytes[i + 1])) {
      ch = codec.decode(bytes.substr(i, 2));
      if (ch.size() == 1) n = 2;
    }
    if (n == 1) ch = codec.decode(bytes.substr(i, 1));
    const QChar want = shown[j];
    const QChar got = ch.size() == 1 ? ch[0] : QChar();
    if (got == want) {
      // the same character
    } else if (want == '\n' && got == '\r') {
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') n = 2;
    } else if (want == '\n' && (got == QChar::LineSeparator || got == QChar::ParagraphSeparator)) {
    } else if (want == ' ' && got == QChar::Nbsp) {
    } else {
      return {};
    }
    at.push_back(i);
    i += n;
    ++j;
  }
  if (i != bytes.size() || j != shown.size()) return {};
  at.push_back(i);
  return at;
}

// What the widget of an edit box or a combo box shows; for other controls, what it was given.
QString widgetText(Control* c, const QString& given) {
  switch (c->kind) {
    case ControlKind::EditBox:
      return c->style & MultiLine ? static_cast<TextBox*>(c->widget)->text()
                                  : static_cast<QLineEdit*>(c->widget)->text();
    case ControlKind::ComboBox:
      return static_cast<QComboBox*>(c->widget)->lineEdit()->text();
    default:
      return given;
  }
}

}  // namespace

void ControlText::set(Text bytes, QString readBack) {
  bytes_ = std::move(bytes);
  readBack_ = std::move(readBack);
  lastAccepted_ = readBack_;
}

bool ControlText::typed(const QString& text) {
  if (!encodeGbk(text)) return false;
  lastAccepted_ = text;
  return true;
}

bool ControlText::shows(const QString& now, bool multiLine, const Text& text) const {
  return now == readBack_ ? bytes_ == text : bytesFor(now, multiLine) == text;
}

Text ControlText::bytesFor(const QString& now, bool multiLine) const {
  if (now == readBack_) return bytes_;
  // Only what the operator changed is encoded anew: the run between the unchanged start and
  // the unchanged end. Untouched characters keep their bytes, line breaks included.
  const QString& before = readBack_;
  qsizetype head = 0;
  while (head < before.size() && head < now.size() && before[head] == now[head]) ++head;
  qsizetype tail = 0;
  while (tail < before.size() - head && tail < now.size() - head &&
         before[before.size() - 1 - tail] == now[now.size() - 1 - tail])
    ++tail;
  QString typed = now.mid(head, now.size() - head - tail);
  // A box whose text came with CR LF line breaks keeps that form for the lines typed into it.
  const bool crlf = multiLine && bytes_.find(Text::ascii("\r\n")) != Text::npos;
  if (crlf) typed.replace('\n', QStringLiteral("\r\n"));
  const auto encoded = encodeGbk(typed);
  const std::vector<size_t> at = byteOffsets(bytes_, before);
  if (encoded && !at.empty())
    return bytes_.substr(0, at[head]) + *encoded + bytes_.substr(at[before.size() - tail]);
  // The widget changed the given text in a way not lined up here: encode it whole.
  QString whole = now;
  if (crlf) whole.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace('\n', "\r\n");
  auto bytes = encodeGbk(whole);
  if (!bytes) bytes = encodeGbk(lastAccepted_);
  return bytes ? *bytes : bytes_;
}

QString shownLine(const Text& text, const GbkCodec& codec) {
  return shownLine(std::string_view(text.bytes()), codec);
}

QString shownLine(std::string_view bytes, const GbkCodec& codec) {
  // A character takes one or two bytes: twice the characters shown is enough to decode.
  QString shown = codec.decode(bytes.substr(0, 2 * kShownLineChars));
  if (shown.size() > kShownLineChars || bytes.size() > 2 * kShownLineChars) {
    shown.truncate(kShownLineChars);
    shown += QChar(0x2026);
  }
  return shown;
}

QString shownLine(const Text& text) {
  return shownLine(text, GbkCodec());
}

QString shownLines(const Text& text) {
  const GbkCodec codec;
  std::vector<QString> lines;
  const std::string& bytes = text.bytes();
  // No GBK trail byte is a line feed, so the bytes split where the characters do.
  std::size_t from = 0;
  for (std::size_t at = bytes.find('\n'); at != std::string::npos; at = bytes.find('\n', from)) {
    lines.push_back(shownLine(text.substr(from, at - from), codec));
    from = at + 1;
  }
  lines.push_back(shownLine(text.substr(from), codec));
  if (lines.size() > static_cast<std::size_t>(kShownLines)) {
    lines.erase(lines.begin() + (kShownLines - 2), lines.end() - 1);
    lines.insert(lines.end() - 1, QString(QChar(0x2026)));
  }
  QString shown;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) shown += QLatin1Char('\n');
    shown += lines[i];
  }
  return shown;
}

QString asMarkup(const QString& shown) {
  // Escaped, no tag and no entity of the text's own is read; pre-wrap keeps its blanks, tabs
  // and line breaks (a CR LF is one). The span starts it, so that a guess takes it for markup.
  QString text = shown;
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return QStringLiteral("<span style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() +
         QStringLiteral("</span>");
}

void setPlainText(QLabel* label, const QString& shown) {
  label->setTextFormat(Qt::PlainText);
  label->setText(shown);
}

void setPlainText(QMessageBox& box, const QString& shown) {
  box.setTextFormat(Qt::PlainText);
  box.setText(shown);
}

void setPlainText(QAbstractButton* button, const QString& shown) {
  QString text = shown;
  button->setText(text.replace(QLatin1Char('&'), QStringLiteral("&&")));
}

void setPlainTitle(QWidget* window, const Text& title) {
  // Qt draws "[*][*]" as "[*]".
  window->setWindowTitle(shownLine(title).replace(QStringLiteral("[*]"), QStringLiteral("[*][*]")));
}

void setPlainTooltip(QWidget* widget, const Text& tip) {
  // Qt reads a tooltip as markup when Qt::mightBeRichText says it may be: only then is it
  // given as escaped markup, any other is drawn as it stands already.
  const QString shown = shownLines(tip);
  widget->setToolTip(Qt::mightBeRichText(shown) ? asMarkup(shown) : shown);
}

namespace {

// A line edit that still shows what it was last given, with nothing of the operator's in it:
// not typed into, no step to undo or redo, nothing selected.
bool untouched(const QLineEdit* edit, const QString& given) {
  return !edit->isModified() && !edit->isUndoAvailable() && !edit->isRedoAvailable() &&
         !edit->hasSelectedText() && edit->text() == given;
}

// A write of the bytes a control holds while its widget still reads back what it was given for
// them (a search that lists the shown record again): nothing is decoded or laid out again,
// only what a write puts back is (the cursor, the view from the top). False when the write
// must be made whole.
bool rewriteSame(Control* c, const Text& text) {
  if (text != c->text.bytes()) return false;
  const QString& given = c->text.readBack();
  QScopedValueRollback<bool> writing(c->writing, true);
  QSignalBlocker block(c->widget);
  switch (c->kind) {
    case ControlKind::EditBox:
      if (c->style & MultiLine) {
        auto* box = static_cast<TextBox*>(c->widget);
        if (box->text() != given) return false;
        box->setText(given);  // the same text: not wrapped again
      } else {
        auto* edit = static_cast<QLineEdit*>(c->widget);
        if (!untouched(edit, given)) return false;
        edit->setCursorPosition(0);
      }
      break;
    case ControlKind::ComboBox: {
      QLineEdit* edit = static_cast<QComboBox*>(c->widget)->lineEdit();
      if (!edit || !untouched(edit, given)) return false;
      QSignalBlocker blockEdit(edit);
      edit->setCursorPosition(static_cast<int>(edit->text().size()));  // where setText leaves it
      break;
    }
    case ControlKind::Label:
    case ControlKind::Hyperlink:
    case ControlKind::Button:
      break;  // they show what they were given, and only a write gives them a text
    default:
      return false;
  }
  c->text.set(text, given);
  return true;
}

}  // namespace

void showText(Control* c, const Text& text) {
  if (rewriteSame(c, text)) return;
  // An edit box holds the whole text, to give back what the operator did not change; what
  // only shows a text shows what fits.
  const bool edited = c->kind == ControlKind::EditBox || c->kind == ControlKind::ComboBox;
  const QString shown = edited ? decodeGbk(text) : shownLines(text);
  {
    QScopedValueRollback<bool> writing(c->writing, true);
    QSignalBlocker block(c->widget);
    switch (c->kind) {
      case ControlKind::EditBox:
        if (c->style & MultiLine)
          static_cast<TextBox*>(c->widget)->setText(shown);
        else {
          auto* edit = static_cast<QLineEdit*>(c->widget);
          edit->setText(shown);
          edit->setCursorPosition(0);  // show the text from its start, as a fresh box does
        }
        break;
      case ControlKind::ComboBox: {
        QLineEdit* edit = static_cast<QComboBox*>(c->widget)->lineEdit();
        QSignalBlocker blockEdit(edit);
        edit->setText(shown);
        break;
      }
      case ControlKind::Label:
        setPlainText(static_cast<QLabel*>(c->widget), shown);
        break;
      case ControlKind::Hyperlink: {
        auto* link = static_cast<QLabel*>(c->widget);
        setPlainText(link, c->style & Elided ? link->fontMetrics().elidedText(shown, Qt::ElideRight,
                                                                              link->width())
                                             : shown);
        break;
      }
      case ControlKind::Button:
        setPlainText(static_cast<QPushButton*>(c->widget), shown);
        break;
      default:
        break;
    }
  }
  c->text.set(text, widgetText(c, shown));
}

}  // namespace toolkit_internal

using namespace toolkit_internal;

Text Window::controlText(const char* name) {
  Control* c = find(name);
  if (!c) return {};
  if (c->kind != ControlKind::EditBox && c->kind != ControlKind::ComboBox) return c->text.bytes();
  return c->text.bytesFor(widgetText(c, {}), c->style & MultiLine);
}

bool Window::controlShows(const char* name, const Text& text) {
  Control* c = find(name);
  if (!c) return text.empty();
  if (c->kind != ControlKind::EditBox && c->kind != ControlKind::ComboBox)
    return c->text.bytes() == text;
  return c->text.shows(widgetText(c, {}), c->style & MultiLine, text);
}

void Window::setControlText(const char* name, const Text& text) {
  Control* c = find(name);
  if (!c) return;
  showText(c, text);
  if (c->kind == ControlKind::EditBox && !c->inTextChanged) raiseEvent(c, Event::TextChanged);
}
