// Bounded work for what anyone who submits a book decides: a megabyte of introduction with no
// place to break a line, an animated 4096 x 4096 cover, and start-up on a table four times as
// large. Each against Qt's own widget doing the same job, or against the program itself at
// the smaller size.
#include <sys/resource.h>
#include <unistd.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QBuffer>
#include <QLabel>
#include <QMovie>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QWidget>
#include <memory>
#include <string>

#include "browser/grid.h"
#include "browser/search.h"
#include "core/statements/record_layout.h"
#include "editor/baseline.h"
#include "figures.h"
#include "support/picture_samples.h"
#include "support/test_server.h"
#include "toolkit/toolkit.h"

namespace {

constexpr const char* kIntroduction = "编辑框7";

QAbstractScrollArea* introductionBox(Desk& desk) {
  return static_cast<QAbstractScrollArea*>(desk.window.controlWidget(kIntroduction));
}

// Sets the text and draws what the box shows, as the window's next repaint would.
double showIntroduction(Desk& desk, const Text& text) {
  QAbstractScrollArea* box = introductionBox(desk);
  const auto t0 = std::chrono::steady_clock::now();
  desk.window.setControlText(kIntroduction, text);
  box->viewport()->repaint();
  return msSince(t0);
}

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The share of a core the process uses while the message loop runs for `seconds`.
double coreShare(double seconds) {
  const auto t0 = std::chrono::steady_clock::now();
  const double c0 = cpuSeconds();
  waitUntil([] { return false; }, std::chrono::milliseconds(static_cast<int>(seconds * 1000)));
  return 100.0 * (cpuSeconds() - c0) / (msSince(t0) / 1000.0);
}

}  // namespace

// The introduction: a megabyte of one letter shown (set and drawn), against the box's own
// size limit; the same box against QPlainTextEdit on 32 KB, the most it lays out in a second
// or so; a page down through the megabyte; and the arrow key onto a record holding it.
void longIntroductionFigure(Bench& b) {
  Desk& desk = b.desk;
  const Text mb = Text::fromGbk(std::string(std::size_t{1} << 20, 'a')),
             small = Text::fromGbk(std::string(std::size_t{32} << 10, 'a'));
  const int n = b.count({5, 21});
  std::vector<double> shown;
  for (int i = 0; i < n; ++i) {
    showIntroduction(desk, Text());
    rest();
    shown.push_back(showIntroduction(desk, mb));
  }
  showSamples("bookaudit", shown);
  report({"1 MB unbroken introduction shown", median(shown), 0, "ms", 50, n, true});

  // Qt's QPlainTextEdit, block by block, where the whole paragraph is one block.
  auto peer = std::make_unique<QPlainTextEdit>(static_cast<QWidget*>(desk.window.windowWidget()));
  peer->setGeometry(introductionBox(desk)->geometry());
  peer->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  peer->show();
  const QString smallText = QString::fromLatin1(small.data(), static_cast<qsizetype>(small.size()));
  const Pairs p = measurePairs(
      n, 1,
      [&] {
        showIntroduction(desk, Text());
        rest();
        return showIntroduction(desk, small);
      },
      [&] {
        peer->setPlainText(QString());
        rest();
        const auto t0 = std::chrono::steady_clock::now();
        peer->setPlainText(smallText);
        peer->viewport()->repaint();
        return msSince(t0);
      });
  report({"32 KB unbroken: the box against QPlainTextEdit", median(p.app), median(p.raw), "ms", 1.0,
          n});
  peer.reset();

  // Scrolling: a page down in the megabyte, drawn.
  showIntroduction(desk, mb);
  introductionBox(desk)->setFocus();
  std::vector<double> pages;
  for (int i = 0; i < n * 5; ++i) {
    rest();
    const auto t0 = std::chrono::steady_clock::now();
    QTest::keyClick(introductionBox(desk), Qt::Key_PageDown);
    introductionBox(desk)->viewport()->repaint();
    pages.push_back(msSince(t0));
  }
  showSamples("bookaudit", pages);
  report({"page down in the 1 MB introduction", median(pages), 0, "ms", 16, n * 5, true});

  // Each visit: the arrow key onto the record that holds it, from the record above. The
  // megabyte is stored in that record for the visits and taken out after (the table may be kept
  // for the next run): put into the grid alone, it would differ from what the record stores,
  // the record would count as edited, and leaving it would ask first. The texts shown above
  // were put into the box of the record on show, so they go first, as 否 to that question would.
  dropEdits(desk);
  runSearch(desk);
  settle();
  const std::string where =
      " WHERE Did = " +
      std::to_string(std::stol(desk.window.gridCell(kGrid, 1, DidColumn).bytes()));
  const std::string stored = b.db->value(
      "SELECT IFNULL(CONCAT('X''', HEX(Introduction), ''''), 'NULL') FROM book" + where);
  if (!b.db->exec("UPDATE book SET Introduction = REPEAT('a', 1048576)" + where))
    fail("the megabyte could not be stored");
  runSearch(desk);
  settle();
  auto* grid = static_cast<QWidget*>(desk.window.controlWidget(kGrid));
  grid->setFocus();
  std::vector<double> visits;
  for (int i = 0; i < n; ++i) {
    QTest::keyClick(grid, Qt::Key_Up);
    if (desk.window.gridCurrentRow(kGrid) != 0)
      fail("the arrow key did not reach the record above");
    rest();
    const auto t0 = std::chrono::steady_clock::now();
    QTest::keyClick(grid, Qt::Key_Down);
    introductionBox(desk)->viewport()->repaint();
    visits.push_back(msSince(t0));
    if (desk.window.gridCurrentRow(kGrid) != 1) fail("the arrow key did not reach the record");
  }
  b.db->exec("UPDATE book SET Introduction = " + stored + where);
  showSamples("bookaudit", visits);
  report({"arrow key onto the 1 MB introduction's record", median(visits), 0, "ms", 50, n, true});
}

// An animated 4096 x 4096 GIF, 20 ms a frame, on show: the process's share of a core while it
// plays, against QMovie in a QLabel that stretches it the same way (Qt scales every frame).
void animatedCoverFigure(Bench& b) {
  Desk& desk = b.desk;
  GifPicture gif;
  gif.width = 4096;
  gif.height = 4096;
  gif.colours = {qRgb(200, 30, 30), qRgb(30, 30, 200)};
  gif.frames = {solidGifFrame(0, 0, 4096, 4096, 0), solidGifFrame(0, 0, 4096, 4096, 1)};
  for (GifFrame& f : gif.frames) f.delayCs = 2;
  const std::string bytes = writeGif(gif);
  const double seconds = b.quick ? 2 : 5;

  desk.window.setPictureBytes(kPicture, bytes);
  if (desk.window.pictureFrameCount(kPicture) != 2) fail("the animated cover did not show");
  settle();
  const double app = coreShare(seconds);
  desk.window.setPictureBytes(kPicture, std::string());

  QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  QMovie movie(&buffer, "gif");
  auto* picture = static_cast<QWidget*>(desk.window.controlWidget(kPicture));
  auto label = std::make_unique<QLabel>(static_cast<QWidget*>(desk.window.windowWidget()));
  label->setGeometry(picture->geometry());
  label->setScaledContents(true);
  label->setMovie(&movie);
  label->show();
  picture->hide();
  movie.start();
  settle();
  const double peer = coreShare(seconds);
  movie.stop();
  label.reset();
  picture->show();
  report({"animated 4096x4096 GIF, 20 ms frames: % of a core (ref. QMovie)", app, peer, "%", 5, 1,
          true});
}

// Start-up's peak resident set at 1,000,000 records, and with 3,000,000 more (Did only, which
// is what the probe reads; removed again after): the probe's rows are not kept.
void startupPeakFigure(Bench& b) {
  const int n = b.count({1, 3});
  auto peak = [&] {
    std::vector<double> kib;
    for (int i = 0; i < n; ++i) {
      const auto f = fields(runChild({BENCH_APP, "startup"}));
      if (!f.count("hwm")) fail("bookaudit-bench-app startup failed");
      kib.push_back(f.at("hwm") / 1024.0);
    }
    return median(kib);
  };
  const double at1 = peak();
  const std::string top = b.db->value("SELECT MAX(Did) FROM book");
  const std::string more = "INSERT INTO book (Did) SELECT " + top + " + seq FROM seq_1_to_3000000";
  if (!b.db->exec(more)) fail("the 3,000,000 more records were not made");
  const double at4 = peak();
  b.db->exec("DELETE FROM book WHERE Did > " + top);
  report({"start-up peak, 1,000,000 records", at1, 0, "MiB", 0, n});
  report({"start-up peak, 4,000,000 records (ref. 1 M; ceiling 1 M + 5)", at4, at1, "MiB", at1 + 5,
          n, true});
}
