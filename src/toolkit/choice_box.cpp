// The modal question with a choice, and the seam through which tests answer it.
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "toolkit/gbk_codec.h"
#include "toolkit/toolkit.h"
#include "toolkit/toolkit_internal.h"

using namespace toolkit_internal;

namespace {

// The keys of the first nine choices, on the list: each takes its choice at once. In the box
// the digits are typed as text.
class ChoiceKeys : public QObject {
 public:
  ChoiceKeys(QListWidget* list, QDialog* dialog) : list_(list), dialog_(dialog) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != list_ || event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const int index = key->key() - Qt::Key_1;
    if (key->modifiers() & ~Qt::KeypadModifier || index < 0 || index > 8 || index >= list_->count())
      return false;
    list_->setCurrentRow(index);
    dialog_->accept();
    return true;
  }

 private:
  QListWidget* list_;
  QDialog* dialog_;
};

}  // namespace

void Window::setChoiceSeam(ChoiceSeam seam) {
  win->choiceSeam = std::move(seam);
}

std::optional<Text> Window::chooseOrType(const Text& text, const std::vector<Text>& choices,
                                         const Text& title, std::size_t maxBytes) {
  if (win->choiceSeam) return win->choiceSeam(text, choices, title);
  QDialog dialog;
  setPlainTitle(&dialog, title);
  dialog.setWindowModality(Qt::ApplicationModal);
  auto* layout = new QVBoxLayout(&dialog);
  auto* label = new QLabel(&dialog);
  label->setObjectName("choiceText");
  setPlainText(label, shownLines(text));
  layout->addWidget(label);
  auto* list = new QListWidget(&dialog);
  list->setObjectName("choices");
  for (std::size_t k = 0; k < choices.size(); ++k) {
    const QString key = k < 9 ? QString::number(k + 1) + QString::fromUtf8("　") : QString();
    list->addItem(key + shownLine(choices[k]));
  }
  list->setVisible(!choices.empty());
  layout->addWidget(list);
  layout->addWidget(new QLabel(QString::fromUtf8("其他（输入）："), &dialog));
  auto* typed = new QLineEdit(&dialog);
  typed->setObjectName("typed");
  layout->addWidget(typed);
  // The limit, said before it is reached; an answer over it is refused here, before its caller
  // sends anything.
  const QString limitWords = QString::fromUtf8("最多 %1 字节（一个汉字占 2 字节）").arg(maxBytes);
  auto* limit = new QLabel(limitWords, &dialog);
  limit->setObjectName("limit");
  limit->setTextFormat(Qt::PlainText);
  limit->setWordWrap(true);
  limit->setVisible(maxBytes > 0);
  layout->addWidget(limit);
  auto* buttons = new QHBoxLayout;
  auto* ok = new QPushButton(QString::fromUtf8("确定"), &dialog);
  auto* cancel = new QPushButton(QString::fromUtf8("取消"), &dialog);
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  // Return presses 确定 from the list and from the box alike.
  ok->setDefault(true);
  ok->setAutoDefault(true);
  cancel->setAutoDefault(false);

  std::optional<Text> answer;
  const auto takeSelected = [&] {
    const int row = list->currentRow();
    if (row >= 0 && row < static_cast<int>(choices.size())) answer = choices[row];
  };
  const auto fits = [&] {
    if (maxBytes == 0 || !answer || answer->size() <= maxBytes) return true;
    limit->setText(QString::fromUtf8("太长：%1 字节；%2。请缩短后再按确定。")
                       .arg(answer->size())
                       .arg(limitWords));
    answer.reset();
    typed->setFocus();
    return false;
  };
  QObject::connect(ok, &QPushButton::clicked, &dialog, [&] {
    const QString t = typed->text().trimmed();
    if (t.isEmpty()) {
      takeSelected();
      if (fits() && answer) dialog.accept();
      return;
    }
    answer = encodeGbk(t);
    if (answer) {
      if (fits()) dialog.accept();
      return;
    }
    QMessageBox refused(QMessageBox::Warning, QString(), QString(), QMessageBox::Ok, &dialog);
    setPlainTitle(&refused, title);
    setPlainText(refused,
                 QString::fromUtf8("输入的文字含有无法保存的字符（GBK 不能表示），请改写。"));
    refused.exec();
  });
  QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
  QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, [&] { dialog.accept(); });
  // A choice picked in the list is the answer: what was typed goes.
  QObject::connect(list, &QListWidget::itemPressed, typed, [typed] { typed->clear(); });
  ChoiceKeys keys(list, &dialog);
  list->installEventFilter(&keys);
  if (!choices.empty()) {
    list->setCurrentRow(0);
    list->setFocus();
  } else {
    typed->setFocus();
  }
  // A choice's key or a double click accepts without 确定: a listed choice over the limit is
  // refused the same way, and the question stays.
  for (;;) {
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    if (!answer) takeSelected();
    if (fits()) return answer;
  }
}
