// A control's text: the GBK bytes it holds, read back unchanged where the operator did not edit
// them, and encoded anew where the operator typed.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopedValueRollback>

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

void showText(Control* c, const Text& text) {
  const QString shown = decodeGbk(text);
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
      case ControlKind::Hyperlink:
        static_cast<QLabel*>(c->widget)->setText(shown);
        break;
      case ControlKind::Button:
        static_cast<QPushButton*>(c->widget)->setText(shown);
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

void Window::setControlText(const char* name, const Text& text) {
  Control* c = find(name);
  if (!c) return;
  showText(c, text);
  if (c->kind == ControlKind::EditBox && !c->inTextChanged) raiseEvent(c, Event::TextChanged);
}
