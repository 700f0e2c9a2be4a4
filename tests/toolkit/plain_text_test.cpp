// Every text from the server or a file is drawn as it stands, wherever the toolkit draws it:
// one table of hostile values, each shown in every place, read back from what the widgets draw,
// while a watch on the folder of the files they name sees that none of them is opened.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/text/gbk.h"
#include "support/gbk_bytes.h"
#include "toolkit/gbk_codec.h"
#include "toolkit/toolkit.h"

namespace {

const std::vector<ControlDef>& controls() {
  static const std::vector<ControlDef> defs = {
      {ControlKind::Label, "label", 10, 10, 600, 20, "", StyleNone, nullptr},
      {ControlKind::Hyperlink, "link", 10, 40, 600, 20, "", StyleNone, nullptr},
      {ControlKind::Button, "button", 10, 70, 600, 24, "", StyleNone, nullptr},
      {ControlKind::EditBox, "edit", 10, 100, 200, 20, "", StyleNone, nullptr},
      {ControlKind::Grid, "grid", 0, 130, 600, 200, "", StyleNone, nullptr},
  };
  return defs;
}

// Watches a folder for any open or read of its files. A FIFO there that nobody writes would
// hold a reader for ever: a helper thread lets any reader go (opening the FIFO for writing
// succeeds only while someone reads) and says so.
class FileWatch {
 public:
  FileWatch(const std::string& folder, std::string fifo)
      : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), fifo_(std::move(fifo)) {
    watching_ = inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_ACCESS) >= 0;
    releaser_ = std::thread([this] {
      while (!stop_) {
        const int w = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (w >= 0) {
          fifoRead_ = true;
          ::close(w);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
  }
  ~FileWatch() {
    stop_ = true;
    releaser_.join();
    ::close(fd_);
  }
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  bool watching() const { return watching_; }
  // The files opened or read since the watch began.
  std::vector<std::string> opened() {
    std::vector<std::string> names;
    alignas(inotify_event) char buf[4096];
    for (ssize_t n; (n = ::read(fd_, buf, sizeof buf)) > 0;)
      for (char* p = buf; p < buf + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(p);
        names.push_back(e->len ? e->name : "(the folder)");
        p += sizeof(inotify_event) + e->len;
      }
    if (fifoRead_) names.push_back("fifo, held until the watch wrote it");
    return names;
  }

 private:
  int fd_;
  bool watching_ = false;
  std::string fifo_;
  std::atomic<bool> stop_{false}, fifoRead_{false};
  std::thread releaser_;
};

// What a label draws: its text, or the document it laid out when it read the text as markup.
QString drawn(const QLabel* label) {
  const auto* doc = label->findChild<QTextDocument*>();
  return doc ? doc->toPlainText() : label->text();
}

// What a window's title bar is given: Qt's own reading of the title set.
QString drawnTitle(QWidget* w) {
  return w->windowHandle() ? w->windowHandle()->title() : QString("(no window)");
}

void settle() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// What each place draws of one value, by the part of it that shows the value.
using Drawn = std::vector<std::pair<std::string, QString>>;

class PlainTextTest : public testing::Test {
 protected:
  Window win;
  QTemporaryDir folder;

  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    win.createWindow(controls(), {});
    win.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(static_cast<QWidget*>(win.windowWidget())));
  }
  void TearDown() override {
    win.closeProgressWindow();
    win.closeFoundPanel();
    win.destroyWindow();
  }

  template <typename W = QWidget>
  W* widget(const char* name) {
    return static_cast<W*>(win.controlWidget(name));
  }
  QWidget* window() { return static_cast<QWidget*>(win.windowWidget()); }

  // Runs a modal box and reads it once it shows; the reading closes it.
  static void whileModal(const std::function<void(QDialog*)>& read,
                         const std::function<void()>& open) {
    bool seen = false;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!box) return;
      seen = true;
      read(box);
      box->reject();
    });
    open();
    EXPECT_TRUE(seen) << "no modal box";
  }

  // The texts the progress window's chart draws, but the ones of the test's own (`fixed`) and
  // the scale's numbers.
  QStringList chartTexts(const QString& fixed) {
    auto* view = window()->findChild<QGraphicsView*>("progressChart");
    QStringList texts;
    if (!view) return texts;
    for (QGraphicsItem* item : view->scene()->items()) {
      if (item->type() != QGraphicsTextItem::Type || !item->isVisible()) continue;
      const QString t = static_cast<QGraphicsTextItem*>(item)->toPlainText();
      bool number = false;
      t.toLongLong(&number);
      if (!t.isEmpty() && !number && t != fixed && t != QString::fromUtf8("记录数")) texts << t;
    }
    return texts;
  }

  // Shows the value in a place and reads back what is drawn there.
  Drawn progressWindow(const Text& v) {
    ProgressView view;
    view.status = v;
    view.chartTitle = "T"_gbk;
    view.bars = {{"L"_gbk, 3}};
    view.columns = {v};
    view.rows = {{v}};
    win.showProgressWindow(view, nullptr, nullptr);
    settle();
    auto* p = window()->findChild<QWidget*>("progressWindow");
    if (!p) return {{"progress window", "(none)"}};
    auto* table = p->findChild<QTableWidget*>("progressTable");
    Drawn d = {{"status", drawn(p->findChild<QLabel*>("progressStatus"))},
               {"table heading", table->horizontalHeaderItem(0)->text()},
               {"table cell", table->item(0, 0)->text()}};
    // The chart draws its title and its labels as markup: each alone with the value.
    view.chartTitle = v;
    win.updateProgressWindow(view);
    settle();
    d.push_back({"chart title", chartTexts("L").join('|')});
    view.chartTitle = "T"_gbk;
    view.bars = {{v, 3}};
    win.updateProgressWindow(view);
    settle();
    d.push_back({"chart label", chartTexts("T").join('|')});
    return d;
  }

  Drawn controlsOfTheWindow(const Text& v) {
    win.setWindowCaption(v);
    win.setControlText("label", v);
    win.setControlText("link", v);
    win.setControlText("button", v);
    win.setControlTooltip("edit", v);
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), widget("edit")->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(widget("edit"), &help);
    QString tip = "(no tooltip)";
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->inherits("QTipLabel") && w->isVisible()) tip = drawn(static_cast<QLabel*>(w));
    QToolTip::hideText();
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(widget("button"));
    settle();
    return {{"caption", drawnTitle(window())},
            {"label", drawn(widget<QLabel>("label"))},
            {"link", drawn(widget<QLabel>("link"))},
            {"button", button ? button->text(QAccessible::Name) : QString("(no button)")},
            {"tooltip", tip}};
  }

  Drawn grid(const Text& v) {
    win.gridRemoveAllRows("grid");
    win.gridRemoveAllColumns("grid");
    win.gridAddColumn("grid", v, 300);
    win.gridAppendRow("grid");
    win.gridSetCell("grid", 0, 0, v);
    QAbstractItemModel* m = widget<QTableView>("grid")->model();
    return {{"grid heading", m->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString()},
            {"grid cell", m->data(m->index(0, 0), Qt::DisplayRole).toString()}};
  }

  Drawn foundPanel(const Text& v) {
    win.openFoundPanel(v, {v}, nullptr, nullptr);
    win.addFoundRows({{v}});
    win.setFoundProgress(50, v, false);
    settle();
    auto* panel = static_cast<QWidget*>(win.foundPanelWidget());
    auto* table = panel->findChild<QTableWidget*>("foundTable");
    Drawn d = {{"found title", drawnTitle(panel)},
               {"found heading", table->horizontalHeaderItem(0)->text()},
               {"found cell", table->item(0, 0)->text()},
               {"found state", drawn(panel->findChild<QLabel*>("foundState"))}};
    win.closeFoundPanel();
    return d;
  }

  Drawn modalBoxes(const Text& v) {
    Drawn d;
    whileModal(
        [&](QDialog* box) {
          d.push_back({"message title", drawnTitle(box)});
          d.push_back({"message", drawn(box->findChild<QLabel*>("qt_msgbox_label"))});
        },
        [&] { win.messageBox(v, MbOk, v); });
    whileModal(
        [&](QDialog* box) {
          d.push_back({"report title", drawnTitle(box)});
          d.push_back({"report", box->findChild<QPlainTextEdit*>("reportText")->toPlainText()});
        },
        [&] { win.reportBox(v, v); });
    whileModal(
        [&](QDialog* box) {
          d.push_back({"choice title", drawnTitle(box)});
          d.push_back({"choice text", drawn(box->findChild<QLabel*>("choiceText"))});
          // After the choice's key and its blank.
          d.push_back({"choice", box->findChild<QListWidget*>("choices")->item(0)->text().mid(2)});
        },
        [&] { win.chooseOrType(v, {v}, v); });
    return d;
  }
};

TEST_F(PlainTextTest, StoredTextIsDrawnAsItStandsAndOpensNoFile) {
  const std::string dir = folder.path().toStdString();
  const std::string fifo = dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  QImage picture(8, 8, QImage::Format_RGB32);
  picture.fill(Qt::red);
  ASSERT_TRUE(picture.save(QString::fromStdString(dir + "/a.png"), "PNG"));
  const Text png = Text::fromGbk(dir + "/a.png");
  Text megabyte;
  while (megabyte.size() < (1u << 20)) megabyte += gbk("很长的书名 <b>粗</b> ");

  const struct {
    const char* name;
    Text value;
  } values[] = {
      {"markup", gbk("<h1>大字</h1>")},
      {"markup, entity, ampersand, unsaved mark", "<b>x</b> R&D &amp; &lt;i&gt; [*]"_gbk},
      {"picture of a file", "<img src="_gbk + png + ">"_gbk},
      {"file: address", "<img src=file://"_gbk + png + "><a href=file://"_gbk + png + ">a</a>"_gbk},
      {"FIFO nobody writes", "<img src="_gbk + Text::fromGbk(fifo) + ">"_gbk},
      {"endless device", "<img src=/dev/zero>"_gbk},
      {"control characters", "  two  blanks\ttab\x01\x1b\x7f\0nul\nnext line  "_gbk},
      {"invalid GBK", "\x81x \xFF\x95\x5C\x80<"_gbk},
      {"a megabyte", megabyte},
  };
  const std::vector<std::function<Drawn(const Text&)>> places = {
      [this](const Text& v) { return controlsOfTheWindow(v); },
      [this](const Text& v) { return grid(v); },
      [this](const Text& v) { return progressWindow(v); },
      [this](const Text& v) { return foundPanel(v); },
      [this](const Text& v) { return modalBoxes(v); },
  };
  FileWatch watch(dir, fifo);
  ASSERT_TRUE(watch.watching());
  const GbkCodec codec;
  for (const auto& value : values) {
    SCOPED_TRACE(value.name);
    const QString literal = codec.decode(value.value);
    for (const auto& place : places)
      for (const auto& [part, shown] : place(value.value)) {
        SCOPED_TRACE(part);
        if (shown == literal) continue;
        // A text too long for its place shows its start, then an ellipsis.
        QString start = shown;
        if (start.endsWith(QChar(0x2026)))
          start.chop(1);
        else if (start.endsWith("..."))
          start.chop(3);
        EXPECT_TRUE(start != shown && start.size() >= 8 && literal.startsWith(start))
            << "drawn: " << shown.left(200).toStdString();
      }
  }
  EXPECT_EQ(watch.opened(), std::vector<std::string>());
}

}  // namespace
