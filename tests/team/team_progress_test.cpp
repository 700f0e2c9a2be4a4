// The team's progress window (Ctrl+P) on the real window: the chart's counts as the server's
// GROUP BY gives them, the operators' day from changes made through the window, the window
// opening at once with what it last knew, 刷新, and the chart saved as a PNG.
#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDir>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <algorithm>
#include <chrono>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "app/settings.h"
#include "desk/questions.h"
#include "editor/controls.h"
#include "support/operator_driver.h"
#include "support/other_operator.h"
#include "support/record_fixture.h"
#include "team/team_progress.h"
#include "toolkit/gbk_codec.h"
#include "toolkit/toolkit.h"

// How a failure shows a QString: as its text.
void PrintTo(const QString& s, std::ostream* os) {
  *os << s.toStdString();
}

namespace {

using Counts = std::map<QString, qreal>;

class TeamProgressTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // The test server holds sql/team.sql: the triggers write the events.
    desk.team.on = true;
    desk.team.writer = HistoryWriter::Server;
    desk.window.setClockSeam([this] { return now; });
    const std::vector<std::pair<int, const char*>> states = {
        {1, "未审核"}, {2, "未审核"}, {3, "审核中"}, {4, "已审核"}, {5, ""}, {6, nullptr}};
    for (const auto& [did, state] : states) {
      insertRecord(sampleRecord(did));
      // Stamped a moment ago: no record under review has gone stale for a claim.
      ASSERT_TRUE(server().exec(
          "UPDATE book SET Auditing = " + (state ? hexLiteral(g(state)) : std::string("NULL")) +
          ", Date = '2026-12-13 9:0:0' WHERE Did = " + std::to_string(did)));
    }
    // The day begins without the fill's own events.
    ASSERT_TRUE(server().exec("TRUNCATE book_history"));
  }

  static QWidget* progressWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == "progressWindow" && w->isVisible()) return w;
    return nullptr;
  }
  template <class W>
  static W* part(const char* name) {
    QWidget* p = progressWindow();
    W* w = p ? p->findChild<W*>(name) : nullptr;
    if (!w) ADD_FAILURE() << "no " << name << " in an open progress window";
    return w;
  }

  void pressCtrlP() {
    op::showWindow();
    op::press(Qt::Key_P, Qt::ControlModifier);
  }
  void waitForFigures() {
    desk.window.processEventsUntil([this] { return !desk.progress.asking; });
  }

  // The bars of the chart, by their labels.
  static Counts chartCounts() {
    Counts counts;
    auto* view = part<QChartView>("progressChart");
    if (!view) return counts;
    auto* series = qobject_cast<QBarSeries*>(view->chart()->series().value(0));
    auto* axis = qobject_cast<QBarCategoryAxis*>(view->chart()->axes(Qt::Horizontal).value(0));
    if (!series || !axis || series->barSets().size() != 1) {
      ADD_FAILURE() << "the chart is no bar chart of one set";
      return counts;
    }
    const QBarSet* set = series->barSets()[0];
    EXPECT_EQ(set->count(), axis->count());
    // Qt Charts draws a label as markup: the text it shows.
    QTextDocument drawn;
    for (int i = 0; i < set->count(); ++i) {
      drawn.setHtml(axis->at(i));
      counts[drawn.toPlainText()] = set->at(i);
    }
    return counts;
  }
  // The server's own count of each state, labelled as the window labels them.
  Counts groupBy() {
    Counts counts;
    for (const TestServer::Row& r :
         server().rows("SELECT Auditing, COUNT(*) FROM book GROUP BY Auditing")) {
      const QString label = !r[0]           ? QString::fromUtf8("（NULL）")
                            : r[0]->empty() ? QString::fromUtf8("（空）")
                                            : decodeGbk(Text::fromGbk(*r[0]));
      counts[label] = std::stod(*r[1]);
    }
    return counts;
  }
  static QString status() {
    auto* label = part<QLabel>("progressStatus");
    return label ? label->text() : QString();
  }
  static std::vector<QStringList> tableRows() {
    std::vector<QStringList> rows;
    auto* table = part<QTableWidget>("progressTable");
    for (int r = 0; table && r < table->rowCount(); ++r) {
      QStringList row;
      for (int c = 0; c < table->columnCount(); ++c)
        row << (table->item(r, c) ? table->item(r, c)->text() : QString());
      rows.push_back(row);
    }
    return rows;
  }
  static void click(const char* button) {
    if (auto* b = part<QPushButton>(button)) QTest::mouseClick(b, Qt::LeftButton);
  }

  LocalTime now{2026, 12, 13, 9, 5, 7};
};

QString u(const char* utf8) {
  return QString::fromUtf8(utf8);
}

// Ctrl+P opens the window at once and the chart then shows each state's count as GROUP BY
// gives it, NULL and '' apart; 刷新 reads them again.
TEST_F(TeamProgressTest, TheChartCountsEachStateAsTheServerDoes) {
  pressCtrlP();
  ASSERT_TRUE(desk.window.progressWindowOpen());
  EXPECT_EQ(status(), u("尚未读取；正在读取最新数字…"));
  waitForFigures();
  EXPECT_EQ(chartCounts(), groupBy());
  EXPECT_EQ(chartCounts(), (Counts{{u("未审核"), 2},
                                   {u("审核中"), 1},
                                   {u("已审核"), 1},
                                   {u("（空）"), 1},
                                   {u("（NULL）"), 1}}));
  EXPECT_EQ(status(), u("截至 2026-12-13 09:05:07"));

  OtherOperator other;
  ASSERT_TRUE(
      other.exec("UPDATE book SET Auditing = " + hexLiteral(g("已审核")) + " WHERE Did IN (1, 5)"));
  insertRecord(sampleRecord(7));
  ASSERT_TRUE(other.exec("UPDATE book SET Auditing = 'x' WHERE Did = 7"));
  now.minute = 40;
  click("progressRefresh");
  EXPECT_EQ(status(), u("截至 2026-12-13 09:05:07；正在读取最新数字…"));
  waitForFigures();
  EXPECT_EQ(chartCounts(), groupBy());
  EXPECT_EQ(
      chartCounts(),
      (Counts{
          {u("未审核"), 1}, {u("审核中"), 1}, {u("已审核"), 3}, {u("x"), 1}, {u("（NULL）"), 1}}));
  EXPECT_EQ(status(), u("截至 2026-12-13 09:40:07"));
}

// Closed and opened again, it shows what it last knew, and when, until the fresh figures come.
TEST_F(TeamProgressTest, OpensWithWhatItLastKnew) {
  pressCtrlP();
  waitForFigures();
  const Counts before = chartCounts();
  QTest::keyClick(progressWindow(), Qt::Key_Escape);
  EXPECT_FALSE(desk.window.progressWindowOpen());

  ASSERT_TRUE(server().exec("DELETE FROM book WHERE Did IN (1, 2)"));
  now.hour = 11;
  pressCtrlP();
  ASSERT_TRUE(desk.window.progressWindowOpen());
  EXPECT_EQ(chartCounts(), before);
  EXPECT_EQ(status(), u("截至 2026-12-13 09:05:07；正在读取最新数字…"));
  waitForFigures();
  EXPECT_EQ(chartCounts(), groupBy());
  EXPECT_EQ(status(), u("截至 2026-12-13 11:05:07"));
}

// The operator's day as the window's own changes wrote it: a claim, one save of two fields
// (one save, not two), a stamp; another account's stamp and delete (one, not one a column) on
// its own line.
TEST_F(TeamProgressTest, ShowsEachOperatorsDay) {
  op::showWindow();
  op::press(Qt::Key_N, Qt::ControlModifier);  // claims record 2, the newest waiting one
  ASSERT_EQ(desk.window.controlText(kDidBox), Text::ascii("2"));
  op::typeOver("编辑框2", "改过的书名");
  op::typeOver("编辑框3", "另一位作者");
  op::press(Qt::Key_S, Qt::ControlModifier);
  op::press(Qt::Key_4, Qt::ControlModifier);  // 已审核
  boxes.clear();
  OtherOperator other;
  ASSERT_TRUE(
      other.exec("INSERT INTO book_history (Did, At, Operator, Node, Action, Field, "
                 "NewValue) VALUES (3, NOW(6), CURRENT_USER(), @@hostname, 'stamp', "
                 "'Auditing', " +
                 hexLiteral(g("未通过")) + ")"));
  // A delete by another client: one delete, though its events are one per column.
  ASSERT_TRUE(other.exec("DELETE FROM book WHERE Did = 6"));
  const QString them = QString::fromStdString(other.value("SELECT CURRENT_USER()"));
  ASSERT_EQ(them, QString::fromStdString(other.value("SELECT USER()")));

  pressCtrlP();
  waitForFigures();
  std::vector<QStringList> rows = tableRows();
  std::sort(rows.begin(), rows.end());
  // The window's account as the server authenticated its session.
  ASSERT_TRUE(dbExecute(desk.db, desk.DbHandle, Text::ascii("SELECT USER()")));
  const ResultHandle r = dbStoreResult(desk.db, desk.DbHandle);
  std::optional<Text> session;
  ASSERT_TRUE(dbReadValue(desk.db, r, 0, session) && session);
  dbFreeResult(desk.db, r);
  const QString me = QString::fromStdString(session->bytes());
  EXPECT_TRUE(me.startsWith(QString::fromStdString(std::string(BOOKAUDIT_DB_USER) + "@")));
  std::vector<QStringList> expected = {
      {me, "1", "1", u("已审核 1"), "0", u("0 秒")},
      {them, "0", "0", u("未通过 1"), "1", u("—")},
  };
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(rows, expected);
}

// 保存图片 saves the chart as drawn: a PNG of the chart's size where the seam says; no path
// saves nothing; a path that cannot be written is told.
TEST_F(TeamProgressTest, SavesTheChartAsAPng) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  std::string suggested;
  std::string answer = dir.filePath("进度").toStdString();
  desk.window.setSavePathSeam([&](const std::string& offered) {
    suggested = offered;
    return answer;
  });
  pressCtrlP();
  waitForFigures();
  click("progressSave");
  EXPECT_NE(suggested.find("2026"), std::string::npos) << suggested;
  QImageReader png(dir.filePath("进度.png"));
  EXPECT_EQ(png.format(), "png");
  const QSize size = png.size();
  auto* view = part<QChartView>("progressChart");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(size, view->size());
  EXPECT_FALSE(png.read().isNull());
  EXPECT_TRUE(boxes.empty());

  answer = "";
  click("progressSave");
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
  EXPECT_TRUE(boxes.empty());

  answer = dir.filePath("no-such-folder/p.png").toStdString();
  click("progressSave");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text.bytes().rfind(g("保存图片失败：").bytes(), 0), 0u);
}

// Without the history table the chart still shows the states, and the table says why there is
// no day: nothing is asked of the table.
TEST_F(TeamProgressTest, WithoutTheHistoryTableTheStatesAlone) {
  ASSERT_TRUE(server().exec("RENAME TABLE book_history TO book_history_away"));
  desk.team.on = false;
  desk.team.whyOff = g("历史表 book_history 不存在");
  pressCtrlP();
  waitForFigures();
  const std::vector<QStringList> rows = tableRows();
  const Counts counts = chartCounts();
  ASSERT_TRUE(server().exec("RENAME TABLE book_history_away TO book_history"));
  EXPECT_EQ(counts, groupBy());
  EXPECT_EQ(rows, std::vector<QStringList>{{u("团队功能未开启：历史表 book_history 不存在")}});
  EXPECT_EQ(status(), u("截至 2026-12-13 09:05:07"));
}

// Held up by another session's table lock, the question leaves both windows answering; 刷新
// gives the held one up for a new one, and closing the window gives that up too: nothing of
// either is left running on the server while the lock still holds, and no answer comes.
TEST_F(TeamProgressTest, AHeldReadingLeavesTheWindowsAnsweringAndIsGivenUp) {
  OtherOperator other;
  const auto running = [&other] {
    return std::stoi(
        other.value("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE "
                    "INFO LIKE 'SELECT ''s'', Auditing%'"));
  };
  // The server may answer a killed statement before it takes it off its list: up to 2 s.
  const auto gone = [&running] {
    for (int tries = 0; tries < 200 && running() > 0; ++tries)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return running() == 0;
  };
  ASSERT_TRUE(other.exec("LOCK TABLES book WRITE"));
  pressCtrlP();
  // Bounded: a question that ended without being held fails here, saying how, never hangs.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  desk.window.processEventsUntil(
      [&] { return running() == 1 || std::chrono::steady_clock::now() > deadline; });
  ASSERT_EQ(running(), 1) << status().toStdString();
  const std::optional<QuestionId> first = desk.progress.asking;
  ASSERT_TRUE(first);
  EXPECT_EQ(status(), u("尚未读取；正在读取最新数字…"));
  op::typeAtEnd("编辑框1", "7");
  EXPECT_EQ(desk.window.controlText("编辑框1"), Text::ascii("7"));

  click("progressRefresh");
  ASSERT_TRUE(desk.progress.asking);
  EXPECT_NE(*desk.progress.asking, *first);
  EXPECT_EQ(desk.questions.wanted.size(), 1u);
  QTest::keyClick(progressWindow(), Qt::Key_Escape);
  EXPECT_FALSE(desk.window.progressWindowOpen());
  EXPECT_FALSE(desk.progress.asking);
  EXPECT_TRUE(desk.questions.wanted.empty());
  EXPECT_TRUE(gone());  // while the lock still holds

  ASSERT_TRUE(other.exec("UNLOCK TABLES"));
  // A question asked after them is answered after them: theirs never came.
  pressCtrlP();
  waitForFigures();
  EXPECT_EQ(chartCounts(), groupBy());
}

}  // namespace
