// The cover picture and the download link, with covers served by a real HTTP server on
// 127.0.0.1.
#include <QImage>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "core/http/http.h"
#include "core/text/gbk.h"
#include "editor/cover.h"
#include "editor/detail.h"
#include "loopback/http_server.h"
#include "support/gbk_bytes.h"
#include "support/operator_driver.h"
#include "support/picture_samples.h"
#include "support/record_fixture.h"
#include "support/threads.h"
#include "toolkit/picture.h"
#include "toolkit/toolkit.h"

namespace {

constexpr const char* kBox = "图片框1";

class CoverTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    desk.window.setOpenInBrowserSeam([this](const Text& a) { opened.push_back(a); });
    desk.window.setClipboardSeam([this](const Text& t) { clipboard.push_back(t); });
    cover.route("/Cover/quadrants.jpg", HttpReply(200, writeJpeg(quadrantPicture())));
    cover.route("/Cover/error.jpg", HttpReply(404, "<html><body>404 Not Found</body></html>",
                                              {"Content-Type: text/html"}));
    cover.route("/Cover/garbage.jpg", HttpReply(200, std::string(5000, '\x17')));
    cover.route("/Cover/short.jpg", HttpReply(200, "\xFF\xD8\xFF"));
    cover.route("/Cover/truncated.jpg",
                HttpReply(200, writeJpeg(quadrantPicture()).substr(0, 200)));
    cover.route("/Cover/hang.jpg", HttpReply::silent());
    cover.route("/Cover/endless.jpg", HttpReply::endless());
    cover.route("/Cover/loop.jpg", HttpReply::redirect("/Cover/loop.jpg"));
    GifPicture gif;
    gif.width = 4;
    gif.height = 4;
    gif.colours = {qRgb(255, 0, 0), qRgb(0, 0, 255)};
    gif.frames = {solidGifFrame(0, 0, 4, 4, 0), solidGifFrame(0, 0, 4, 4, 1)};
    gif.frames[0].delayCs = 10;
    gif.frames[1].delayCs = 10;
    cover.route("/Cover/two.gif", HttpReply(200, writeGif(gif)));
    // Short limits, so the drills of a hostile server take a second, not five.
    HttpLimits limits;
    limits.connectTimeoutMs = 1000;
    limits.stallTimeoutMs = 1000;
    limits.totalTimeoutMs = 3000;
    limits.maxBodyBytes = 1 << 20;
    setCoverFetchLimits(desk, limits);
    // As the program runs: with a cover host, here this test's server.
    setCoverHost(desk, Text::ascii("127.0.0.1:" + std::to_string(cover.port())));
  }
  // A stall lasts a minute: what happens meanwhile cannot be the stall limit's doing.
  void waitPatiently() {
    HttpLimits patient;
    patient.stallTimeoutMs = 60000;
    patient.totalTimeoutMs = 120000;
    setCoverFetchLimits(desk, patient);
  }
  void TearDown() override {
    setCoverFetchLimits(desk, HttpLimits());
    AppTest::TearDown();
  }

  // Shows a record whose stored cover address is `address`.
  void showCover(const std::string& address, int did = 1) {
    Record r = sampleRecord(did);
    r[CoverColumn] = Text::fromGbk(address);
    showInGrid(desk, {r});
    // The box is cleared at once; the picture follows from the background.
    EXPECT_FALSE(desk.window.pictureShown(kBox));
    ASSERT_TRUE(op::waitForPicture(desk.window, kBox)) << address;
  }

  QImage boxImage() {
    return static_cast<QWidget*>(desk.window.controlWidget(kBox))->grab().toImage();
  }

  HttpServer cover;
  std::vector<Text> opened, clipboard;
};

bool near(QRgb a, QRgb b) {
  return std::abs(qRed(a) - qRed(b)) < 40 && std::abs(qGreen(a) - qGreen(b)) < 40 &&
         std::abs(qBlue(a) - qBlue(b)) < 40;
}

TEST_F(CoverTest, ShowingARecordFetchesItsStoredCoverStretchedToTheBox) {
  showCover(cover.url("/Cover/quadrants.jpg#frag"));
  ASSERT_EQ(cover.requestCount(), 1u);
  EXPECT_EQ(cover.requests()[0].target, "/Cover/quadrants.jpg");
  ASSERT_TRUE(desk.window.pictureShown(kBox));
  QImage shown = boxImage();
  ASSERT_EQ(shown.size(), QSize(168, 232));
  // Each quadrant fills a quarter of the box: stretched both ways, proportions not kept.
  EXPECT_TRUE(near(shown.pixel(20, 20), kQuadrantColours[0]));
  EXPECT_TRUE(near(shown.pixel(148, 20), kQuadrantColours[1]));
  EXPECT_TRUE(near(shown.pixel(20, 212), kQuadrantColours[2]));
  EXPECT_TRUE(near(shown.pixel(148, 212), kQuadrantColours[3]));
}

// Whatever the server does, the previous record's cover is gone and the box is empty.
TEST_F(CoverTest, AnythingButAPictureLeavesTheBoxEmpty) {
  const std::string cases[] = {
      cover.url("/Cover/error.jpg"),
      cover.url("/Cover/garbage.jpg"),
      cover.url("/Cover/short.jpg"),
      cover.url("/Cover/truncated.jpg"),
      cover.url("/Cover/hang.jpg"),
      cover.url("/Cover/endless.jpg"),
      cover.url("/Cover/loop.jpg"),
      "http://127.0.0.1:1/Cover/refused.jpg",
      "not an address",
      "file:///etc/passwd",
  };
  for (const std::string& address : cases) {
    showCover(cover.url("/Cover/quadrants.jpg"));
    ASSERT_TRUE(desk.window.pictureShown(kBox));
    showCover(address, 2);
    EXPECT_FALSE(desk.window.pictureShown(kBox)) << address;
  }
}

TEST_F(CoverTest, AnEmptyCoverCellClearsThePictureWithoutTraffic) {
  showCover(cover.url("/Cover/quadrants.jpg"));
  ASSERT_TRUE(desk.window.pictureShown(kBox));
  size_t before = cover.requestCount();
  showCover("");
  EXPECT_FALSE(desk.window.pictureShown(kBox));
  EXPECT_EQ(cover.requestCount(), before);
}

TEST_F(CoverTest, AGifCoverPlays) {
  showCover(cover.url("/Cover/two.gif"));
  ASSERT_EQ(desk.window.pictureFrameCount(kBox), 2);
  QRgb first = boxImage().pixel(84, 116);
  QRgb later = first;
  for (int i = 0; i < 20 && later == first; ++i) {
    QTest::qWait(50);
    later = boxImage().pixel(84, 116);
  }
  EXPECT_NE(later, first);
  EXPECT_TRUE(near(first, qRgb(255, 0, 0)) || near(first, qRgb(0, 0, 255)));
}

// Without a picture the box says why, in the box itself: never a message box.
TEST_F(CoverTest, TheBoxSaysWhyItShowsNoPicture) {
  struct Case {
    std::string address;
    const char* says;
  } cases[] = {
      {"", "无封面"},
      {cover.url("/Cover/error.jpg"), "载入失败"},
      {cover.url("/Cover/garbage.jpg"), "载入失败"},
      {cover.url("/Cover/truncated.jpg"), "载入失败"},
      {"http://127.0.0.1:1/Cover/refused.jpg", "载入失败"},
      {cover.url("/Cover/hang.jpg"), "载入失败"},
      {cover.url("/Cover/quadrants.jpg"), ""},
  };
  const QImage blank = boxImage();
  for (const Case& c : cases) {
    Record r = sampleRecord(1);
    r[CoverColumn] = Text::fromGbk(c.address);
    showInGrid(desk, {r});
    if (!c.address.empty()) {
      EXPECT_EQ(desk.window.pictureCaption(kBox), gbk("正在载入")) << c.address;
    }
    ASSERT_TRUE(op::waitForPicture(desk.window, kBox)) << c.address;
    EXPECT_EQ(desk.window.pictureCaption(kBox), gbk(c.says)) << c.address;
    // Drawn: the box is not as it was before any record.
    EXPECT_NE(boxImage(), blank) << c.address;
  }
  EXPECT_TRUE(boxes.empty());
}

// A stored record names its cover's address, so it may name any machine: only the cover host
// (its own port) and public addresses are dialled. Each new window takes the configured host
// again.
TEST_F(CoverTest, AStoredCoverIsFetchedOnlyFromTheCoverHost) {
  const std::size_t before = cover.connectionCount();
  int did = 1;
  for (const char* elsewhere : {"covers.example", "127.0.0.1:8089", "127.0.0.1"}) {
    setCoverHost(desk, Text::ascii(elsewhere));
    showCover(cover.url("/Cover/quadrants.jpg"), did++);
    EXPECT_EQ(desk.window.pictureCaption(kBox), gbk("载入失败")) << elsewhere;
    EXPECT_EQ(cover.connectionCount(), before) << elsewhere;
  }

  setCoverHost(desk, Text::ascii("127.0.0.1:" + std::to_string(cover.port())));
  showCover(cover.url("/Cover/quadrants.jpg"), did);
  EXPECT_TRUE(desk.window.pictureShown(kBox));
  EXPECT_EQ(cover.connectionCount(), before + 1);
}

// An animation longer than the frames' memory bound plays the frames that fit; each is held
// scaled to the box, so playing it never scales a frame again.
TEST_F(CoverTest, AnAnimationKeepsTheFramesThatFitItsBound) {
  const int fit = static_cast<int>(kShownFramesMaxBytes / (4 * 168 * 232));
  GifPicture gif;
  gif.width = 4;
  gif.height = 4;
  gif.colours = {qRgb(255, 0, 0), qRgb(0, 0, 255)};
  for (int i = 0; i < fit + 20; ++i) {
    gif.frames.push_back(solidGifFrame(0, 0, 4, 4, static_cast<unsigned char>(i % 2)));
    gif.frames.back().delayCs = 2;
  }
  cover.route("/Cover/long.gif", HttpReply(200, writeGif(gif)));
  showCover(cover.url("/Cover/long.gif"));
  EXPECT_EQ(desk.window.pictureFrameCount(kBox), fit);
  EXPECT_EQ(boxImage().size(), QSize(168, 232));
}

TEST_F(CoverTest, TheLinkOpensTheDownloadAddressAndCopiesThePassword) {
  Record r = sampleRecord(5);
  r[DownloadColumn] = "http://pan.example.com/s/1a2b3c"_gbk;
  r[PasswordColumn] = "ab12"_gbk;
  showInGrid(desk, {r});
  auto* link = static_cast<QWidget*>(desk.window.controlWidget("超级链接框1"));
  QTest::mousePress(link, Qt::LeftButton, {}, QPoint(3, 3));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], "http://pan.example.com/s/1a2b3c"_gbk);
  ASSERT_EQ(clipboard.size(), 1u);
  EXPECT_EQ(clipboard[0], "ab12"_gbk);
  // An empty password box puts an empty text on the clipboard.
  desk.window.setControlText("编辑框10", ""_gbk);
  QTest::mousePress(link, Qt::LeftButton, {}, QPoint(3, 3));
  ASSERT_EQ(clipboard.size(), 2u);
  EXPECT_EQ(clipboard[1], ""_gbk);
}

// The cover comes in the background: a stalled cover server holds neither the row switch nor
// the next record's cover. The stall limit is a minute here, so the next request can only
// reach the server while the first one still waits.
TEST_F(CoverTest, AStalledCoverHoldsNeitherTheRowSwitchNorTheNextCover) {
  waitPatiently();
  cover.route("/Cover/stall-a.jpg", HttpReply::silent());
  cover.route("/Cover/stall-b.jpg", HttpReply::silent());
  Record a = sampleRecord(1), b = sampleRecord(2), c = sampleRecord(3);
  a[CoverColumn] = Text::ascii(cover.url("/Cover/stall-a.jpg"));
  b[CoverColumn] = Text::ascii(cover.url("/Cover/stall-b.jpg"));
  c[CoverColumn] = Text::ascii(cover.url("/Cover/quadrants.jpg"));
  showInGrid(desk, {a, b, c});
  const auto arrived = [this](std::size_t n) {
    for (int i = 0; i < 2000 && cover.requestCount() < n; ++i) QTest::qWait(10);
    return cover.requestCount() >= n;
  };
  ASSERT_TRUE(arrived(1));
  op::gridKey(Qt::Key_Down);
  EXPECT_EQ(desk.window.controlText("编辑框12"), "2"_gbk);
  ASSERT_TRUE(arrived(2)) << "the next cover waited for the stalled one";
  EXPECT_EQ(cover.requests()[1].target, "/Cover/stall-b.jpg");
  op::gridKey(Qt::Key_Down);
  ASSERT_TRUE(op::waitForPicture(desk.window, kBox));
  EXPECT_TRUE(near(boxImage().pixel(20, 20), kQuadrantColours[0]));
}

// A later row switch wins: a picture that has arrived, and waits to be shown, is dropped when
// the operator moves on first.
TEST_F(CoverTest, AStalePictureIsNeverShown) {
  GifPicture gif;
  gif.width = 4;
  gif.height = 4;
  gif.colours = {qRgb(255, 0, 0)};
  gif.frames = {solidGifFrame(0, 0, 4, 4, 0)};
  cover.route("/Cover/red.gif", HttpReply(200, writeGif(gif)));
  Record a = sampleRecord(1), b = sampleRecord(2);
  a[CoverColumn] = Text::ascii(cover.url("/Cover/quadrants.jpg"));
  b[CoverColumn] = Text::ascii(cover.url("/Cover/red.gif"));
  // The operator moves to the next row just as the first record's picture reaches the window.
  struct MoveOnFirst : QObject {
    bool moved = false;
    bool eventFilter(QObject* o, QEvent* e) override {
      if (!moved && e->type() == QEvent::MetaCall && o->objectName() == "picture results") {
        moved = true;
        op::gridKey(Qt::Key_Down);
      }
      return false;
    }
  } moveOn;
  qApp->installEventFilter(&moveOn);
  showInGrid(desk, {a, b});
  ASSERT_TRUE(QTest::qWaitFor([&] { return moveOn.moved; }, 10000));
  qApp->removeEventFilter(&moveOn);
  EXPECT_EQ(desk.window.controlText("编辑框12"), "2"_gbk);
  ASSERT_TRUE(op::waitForPicture(desk.window, kBox));
  EXPECT_EQ(cover.requestCount(), 2u);
  ASSERT_TRUE(desk.window.pictureShown(kBox));
  EXPECT_TRUE(near(boxImage().pixel(148, 212), qRgb(255, 0, 0)));
}

// A run of arrow keys over a hundred records with stalled covers starts some fetches, not a
// hundred, and the cover of the record finally shown is the one fetched last.
TEST_F(CoverTest, ArrowKeysOverManyRowsDoNotQueueAFetchARow) {
  waitPatiently();
  cover.setFallback([](const HttpRequest&) { return HttpReply::silent(); });
  std::vector<Record> records;
  for (int did = 1; did <= 100; ++did) {
    records.push_back(sampleRecord(did));
    records.back()[CoverColumn] =
        Text::ascii(cover.url("/Cover/row" + std::to_string(did) + ".jpg"));
  }
  showInGrid(desk, records);
  for (int i = 1; i < 100; ++i) op::gridKey(Qt::Key_Down);
  EXPECT_EQ(desk.window.controlText("编辑框12"), "100"_gbk);
  bool last = false;
  for (int i = 0; i < 500 && !last; ++i) {
    QTest::qWait(10);
    const auto seen = cover.requests();
    last = !seen.empty() && seen.back().target == "/Cover/row100.jpg";
  }
  EXPECT_TRUE(last);
  // A fetch a row would be a hundred; a slow build (the sanitizers) starts a few more than a
  // fast one, since each stale fetch gives way as soon as the next one is on the wire.
  EXPECT_LT(cover.requestCount(), 50u);
  EXPECT_TRUE(desk.window.picturePending(kBox));
}

// Closing the window cancels a stalled fetch inside its transfer and joins the workers: the
// run ends with exit code 0 long before the stall time-out could end the fetch, and no worker
// is left.
TEST_F(CoverTest, ClosingTheWindowCancelsAStalledCoverAndJoinsItsWorkers) {
  HttpLimits patient;
  patient.stallTimeoutMs = 20000;
  patient.totalTimeoutMs = 60000;
  setCoverFetchLimits(desk, patient);
  Record a = sampleRecord(1);
  a[CoverColumn] = Text::ascii(cover.url("/Cover/hang.jpg"));
  insertRecord(a);
  // Start-up takes the cover host from the option files, as at a site: this test's server.
  const std::string options = std::string(std::getenv("XDG_DATA_HOME")) + "/my.cnf";
  std::ofstream(options) << "[bookaudit]\ncover-host = 127.0.0.1:" << cover.port() << "\n";
  const char* oldHome = std::getenv("MARIADB_HOME");
  const std::optional<std::string> keptHome =
      oldHome ? std::optional<std::string>(oldHome) : std::nullopt;
  setenv("MARIADB_HOME", std::getenv("XDG_DATA_HOME"), 1);
  const auto start = std::chrono::steady_clock::now();
  // Closed once the stalled request has reached the server.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (cover.requestCount() > 0) op::press(Qt::Key_Escape);
  });
  poll.start(20);
  EXPECT_EQ(desk.window.runWindow(), 0);
  keptHome ? setenv("MARIADB_HOME", keptHome->c_str(), 1) : unsetenv("MARIADB_HOME");
  EXPECT_LT(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(patient.stallTimeoutMs));
  EXPECT_TRUE(threadsGone("cover fetch"));
  EXPECT_EQ(cover.requestCount(), 1u);
}

// The exit code of the run is the message loop's: 0 when the window is closed, what the loop
// was ended with otherwise.
TEST_F(CoverTest, TheRunReturnsTheMessageLoopsExitCode) {
  for (int code : {0, 3}) {
    QTimer::singleShot(0, [code] {
      if (code == 0)
        op::press(Qt::Key_Escape);
      else
        QCoreApplication::exit(code);
    });
    EXPECT_EQ(desk.window.runWindow(), code);
  }
}

// Destroying the window while a cover server stalls cancels the fetch and joins the workers
// before it returns.
TEST_F(CoverTest, DestroyingTheWindowJoinsTheCoverWorkers) {
  waitPatiently();
  Record a = sampleRecord(1);
  a[CoverColumn] = Text::ascii(cover.url("/Cover/hang.jpg"));
  showInGrid(desk, {a});
  ASSERT_TRUE(QTest::qWaitFor([this] { return cover.requestCount() > 0; }, 10000));
  // The second worker names itself once it runs, which a slow build may not have done yet.
  ASSERT_TRUE(QTest::qWaitFor([] { return threadsNamed("cover fetch") == 2; }, 10000));
  const auto start = std::chrono::steady_clock::now();
  desk.window.destroyWindow();
  EXPECT_TRUE(threadsGone("cover fetch"));
  // The stall limit is a minute: ended by the cancel, not by the limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

// The download address comes from an uploader: only download addresses reach the desktop.
TEST_F(CoverTest, TheLinkOpensOnlyDownloadAddresses) {
  const struct {
    Text stored;
    std::optional<Text> opened;  // nothing: nothing is opened and the operator is told
  } cases[] = {
      {"http://pan.example.com/s/1a2b3c"_gbk, "http://pan.example.com/s/1a2b3c"_gbk},
      {"HTTPS://pan.example.com/s/1?pwd=ab12#x"_gbk, "HTTPS://pan.example.com/s/1?pwd=ab12#x"_gbk},
      {"ftp://mirror.example.org/pub/book.rar"_gbk, "ftp://mirror.example.org/pub/book.rar"_gbk},
      {"magnet:?xt=urn:btih:c12fe1c06bba254a9dc9f519b335aa7c1367a88a"_gbk,
       "magnet:?xt=urn:btih:c12fe1c06bba254a9dc9f519b335aa7c1367a88a"_gbk},
      {"ed2k://|file|book.pdf|1048576|0123456789ABCDEF0123456789ABCDEF|/"_gbk,
       "ed2k://|file|book.pdf|1048576|0123456789ABCDEF0123456789ABCDEF|/"_gbk},
      {"thunder://QUFodHRwOi8vZXhhbXBsZS5jb20vYS5yYXJaWg=="_gbk,
       "thunder://QUFodHRwOi8vZXhhbXBsZS5jb20vYS5yYXJaWg=="_gbk},
      // Without a scheme, as a browser's address bar takes it; a port is no scheme.
      {"pan.example.com/s/1a2b3c"_gbk, "http://pan.example.com/s/1a2b3c"_gbk},
      {"pan.example.com:8080/s/1"_gbk, "http://pan.example.com:8080/s/1"_gbk},
      {"localhost:8080"_gbk, "http://localhost:8080"_gbk},
      {g("网盘.example.com/书.rar"), "http://"_gbk + g("网盘.example.com/书.rar")},
      // Blanks at the ends go, line breaks inside are dropped, before the scheme is judged.
      {"  http://pan.example.com/a \r\n"_gbk, "http://pan.example.com/a"_gbk},
      {"\tfi\nle:///etc/passwd"_gbk, std::nullopt},
      // Local files and paths, and every other scheme.
      {"file:///etc/passwd"_gbk, std::nullopt},
      {"FILE:/etc/passwd"_gbk, std::nullopt},
      {"/etc/passwd"_gbk, std::nullopt},
      {"~/.ssh/id_rsa"_gbk, std::nullopt},
      {"./run.sh"_gbk, std::nullopt},
      {"../../etc/passwd"_gbk, std::nullopt},
      {"\\\\server\\share\\a.exe"_gbk, std::nullopt},
      {"//server/share/a.exe"_gbk, std::nullopt},
      {"C:\\Windows\\System32\\calc.exe"_gbk, std::nullopt},
      {"c:/boot.ini"_gbk, std::nullopt},
      {"smb://server/share/a.exe"_gbk, std::nullopt},
      {"javascript:alert(1)"_gbk, std::nullopt},
      {"data:text/html,<script>alert(1)</script>"_gbk, std::nullopt},
      {"mailto:someone@example.com"_gbk, std::nullopt},
      {"ms-settings:"_gbk, std::nullopt},
      {"x-custom-handler://run?cmd=rm"_gbk, std::nullopt},
      {"ftps://mirror.example.org/a.rar"_gbk, std::nullopt},
      // A web address must name a host.
      {"http:///etc/passwd"_gbk, std::nullopt},
      {"http:/etc/passwd"_gbk, std::nullopt},
      {"https://"_gbk, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    Record r = sampleRecord(5);
    r[DownloadColumn] = c.stored;
    r[PasswordColumn] = "ab12"_gbk;
    showInGrid(desk, {r});
    opened.clear();
    clipboard.clear();
    QTest::mousePress(static_cast<QWidget*>(desk.window.controlWidget("超级链接框1")),
                      Qt::LeftButton, {}, QPoint(3, 3));
    if (c.opened) {
      EXPECT_EQ(opened, std::vector<Text>{*c.opened});
      EXPECT_TRUE(boxes.empty());
    } else {
      EXPECT_TRUE(opened.empty());
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, g("不支持的下载地址"));
      EXPECT_EQ(boxes[0].buttons, MbOk);
    }
    boxes.clear();
    EXPECT_EQ(clipboard, std::vector<Text>{"ab12"_gbk});  // the password, whatever the address
  }
}

// An empty download cell has nothing to open and nothing to report.
TEST_F(CoverTest, AnEmptyDownloadAddressOpensNothingQuietly) {
  for (const Text& stored : {Text(), "   "_gbk}) {
    Record r = sampleRecord(5);
    r[DownloadColumn] = stored;
    showInGrid(desk, {r});
    QTest::mousePress(static_cast<QWidget*>(desk.window.controlWidget("超级链接框1")),
                      Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(clipboard.back(), r[PasswordColumn]);
  }
}

}  // namespace
