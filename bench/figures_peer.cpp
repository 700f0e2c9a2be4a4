// The program against the same window built on Qt's SQL module: each action and the repaint
// after it, timed on both sides, taking turns.
#include <QCoreApplication>
#include <QEvent>
#include <QTableView>
#include <QTest>
#include <QWidget>

#include <cstdio>
#include <memory>

#include "browser/grid.h"
#include "browser/search.h"
#include "figures.h"
#include "peer.h"
#include "toolkit/gbk_codec.h"
#include "toolkit/toolkit.h"

namespace {

// The message loop's work after an action: the layouts it asked for and the repaint of what it
// changed (the offscreen platform paints into memory, as it would into the window). One named
// function for each side, so that a profiler can tell their repaints apart
// (valgrind --toggle-collect='*drawProgram*'); each counts its own runs, which also keeps the
// compiler from folding the two into one.
volatile long programDraws = 0, peerDraws = 0;
[[gnu::noinline]] double drawProgram() {
  const auto t0 = std::chrono::steady_clock::now();
  settle();
  programDraws = programDraws + 1;
  return msSince(t0);
}
[[gnu::noinline]] double drawPeer() {
  const auto t0 = std::chrono::steady_clock::now();
  settle();
  peerDraws = peerDraws + 1;
  return msSince(t0);
}

// Counts the paint events of a widget, to make sure the timed repaint drew the grid.
class PaintCount : public QObject {
 public:
  explicit PaintCount(QWidget* w) { w->installEventFilter(this); }
  long count = 0;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++count;
    return QObject::eventFilter(o, e);
  }
};

// An action of each side, then its repaint, each timed: the program and the peer take turns
// (and change who goes first), after `warm` untimed turns of each.
struct Turns {
  std::vector<double> action, draw, total;
  void add(double a, double d) {
    action.push_back(a);
    draw.push_back(d);
    total.push_back(a + d);
  }
};
struct TurnPairs {
  Turns app, peer;
};

TurnPairs measureTurns(int n, int warm, const std::function<double()>& app,
                       const std::function<double()>& peer, PaintCount& appPaints,
                       PaintCount& peerPaints) {
  auto turn = [](const std::function<double()>& action, double (*draw)(), PaintCount& paints,
                 Turns* into) {
    rest();
    const double a = action();
    const long before = paints.count;
    const double d = draw();
    if (paints.count == before) fail("the repaint after an action drew no grid");
    if (into) into->add(a, d);
  };
  for (int i = 0; i < warm; ++i) {
    turn(app, drawProgram, appPaints, nullptr);
    turn(peer, drawPeer, peerPaints, nullptr);
  }
  TurnPairs p;
  for (int i = 0; i < n; ++i) {
    if (i % 2 == 0) {
      turn(app, drawProgram, appPaints, &p.app);
      turn(peer, drawPeer, peerPaints, &p.peer);
    } else {
      turn(peer, drawPeer, peerPaints, &p.peer);
      turn(app, drawProgram, appPaints, &p.app);
    }
  }
  showSamples("bookaudit", p.app.total);
  showSamples("peer", p.peer.total);
  return p;
}

}  // namespace

// The peer built on Qt's SQL module: the same search, deep page and row switch, each action
// and the repaint after it timed on both sides, taking turns.
// peer: all three; peersearch, peerpage, peerswitch: one each (for a profiler).
void peerFigures(Bench& b) {
  Desk& desk = b.desk;
  auto peerWanted = [&](const char* figure) {
    return b.wanted("peer") || b.wanted(std::string("peer") + figure);
  };
  std::string why;
  std::unique_ptr<SqlPeer> peer = makeSqlPeer(why);
  if (!peer) {
    std::printf("  %-46s %s\n", "Qt SQL peer: NOT TAKEN", why.c_str());
    allMet = false;
    return;
  }
  std::printf(
      "  against the Qt SQL peer (QSqlQueryModel + QTableView + QDataWidgetMapper, "
      "QMYSQL):\n");
  settle();
  auto* grid = static_cast<QWidget*>(desk.window.controlWidget(kGrid));
  PaintCount appPaints(static_cast<QTableView*>(grid)->viewport());
  PaintCount peerPaints(static_cast<QTableView*>(peer->grid())->viewport());
  auto reportTurns = [&](const std::string& figure, const TurnPairs& p, double limit, int n) {
    report({figure + ": action", median(p.app.action), median(p.peer.action), "ms", limit, n});
    report({"  repaint after it", median(p.app.draw), median(p.peer.draw), "ms", 0, n});
    report({"  action + repaint", median(p.app.total), median(p.peer.total), "ms", limit, n});
  };
  // The peer's listing of a statement, which makes row 0 current.
  auto peerList = [&](const Text& statement, const HeaderSet& headers, const char* failure) {
    const auto t0 = std::chrono::steady_clock::now();
    const int rows = peer->list(statement, headers);
    const double ms = msSince(t0);
    if (rows != 100 || peer->currentRow() != 0) fail(failure);
    return ms;
  };

  if (peerWanted("search")) {
    const int n = b.count(kSearchRuns);
    auto peerRun = [&] { return peerList(b.search, searchHeaders, "the peer's search failed"); };
    const TurnPairs p = measureTurns(
        n, 5, [&] { return programSearch(desk); }, peerRun, appPaints, peerPaints);
    reportTurns("search", p, 0.8, n);
    // The server's and the wire's part of each: the raw client's search in the program's gbk
    // and in the peer's utf8mb4, where the server converts every value.
    RawClient rawUtf8;
    if (!rawUtf8.connect("utf8mb4")) fail("the raw client could not connect in utf8mb4");
    const std::string searchUtf8 = decodeGbk(b.search).toStdString();
    const Pairs r = measurePairs(
        n, 5, [&] { return rawPage(b.raw, b.search.bytes(), "the raw search failed"); },
        [&] { return rawPage(rawUtf8, searchUtf8, "the raw search in utf8mb4 failed"); });
    std::printf(
        "    (the same search by the raw client: %.2f ms in gbk, %.2f ms in utf8mb4; "
        "%llu and %llu KB of values)\n",
        median(r.app), median(r.raw), b.raw.lastBytes() / 1000, rawUtf8.lastBytes() / 1000);
  }
  if (peerWanted("page")) {
    const int n = b.count(kDeepRuns);
    auto peerRun = [&] { return peerList(b.deepPage, pageHeaders, "the peer's deep page failed"); };
    const TurnPairs p = measureTurns(
        n, 1, [&] { return programDeepPage(desk); }, peerRun, appPaints, peerPaints);
    reportTurns("next page to page 5,000", p, 1.0, n);
  }
  if (peerWanted("switch")) {
    runSearch(desk);
    if (peer->list(b.search, searchHeaders) != 100) fail("the peer's search failed");
    settle();
    auto* peerGrid = peer->grid();
    int appKeys = 0, peerKeys = 0;
    // One arrow key down the page and back up, each side on its own grid.
    auto keyRun = [](QWidget* g, int& keys, const std::function<int()>& row) {
      const Qt::Key k = (keys++ / 99) % 2 ? Qt::Key_Up : Qt::Key_Down;
      const int before = row();
      g->setFocus();
      const auto t0 = std::chrono::steady_clock::now();
      QTest::keyClick(g, k);
      const double ms = msSince(t0);
      if (row() == before) fail("the arrow key moved no row");
      return ms;
    };
    auto appRun = [&] {
      return keyRun(grid, appKeys, [&] { return desk.window.gridCurrentRow(kGrid); });
    };
    auto peerRun = [&] {
      const double ms = keyRun(peerGrid, peerKeys, [&] { return peer->currentRow(); });
      if (peer->fieldText(1).empty()) fail("the peer's mapper showed no record");
      return ms;
    };
    const int n = b.count(kSwitchRuns) / 2;
    const TurnPairs p = measureTurns(n, 20, appRun, peerRun, appPaints, peerPaints);
    reportTurns("row switch", p, 0.8, n);
  }
  peer.reset();
  settle();
}
