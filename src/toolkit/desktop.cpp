#include "toolkit/desktop.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QProcess>
#include <QUrl>

#include "toolkit/gbk_codec.h"

namespace {
std::function<void(const Text&)> openerSeam;
std::function<void(const Text&)> clipboardSeam;
}  // namespace

void setOpenInBrowserSeam(std::function<void(const Text&)> seam) {
  openerSeam = std::move(seam);
}
void setClipboardSeam(std::function<void(const Text&)> seam) {
  clipboardSeam = std::move(seam);
}

void openInBrowser(const Text& address) {
  if (openerSeam) return openerSeam(address);
  // The address as given: guessing (QUrl::fromUserInput) would turn a bare path into a file:
  // address. A local file is never handed on, whoever asks.
  const QString text = decodeGbk(address);
  const QUrl url(text, QUrl::TolerantMode);
  const QString scheme = url.scheme().toLower();
  if (scheme.isEmpty() || scheme == QLatin1String("file") || url.isLocalFile()) return;
  if (url.isValid()) {
    QDesktopServices::openUrl(url);
    return;
  }
  // Peer-to-peer links such as ed2k://|file|...| or thunder://<base64> have no host that Qt
  // accepts, and Qt opens no address it finds invalid; the desktop's own opener takes them to
  // the handler registered for their scheme. Only a text that starts with its scheme goes
  // there, so it is never taken for an option.
  if (text.startsWith(scheme + QLatin1Char(':'), Qt::CaseInsensitive))
    QProcess::startDetached(QStringLiteral("xdg-open"), {text});
}

void setClipboardText(const Text& text) {
  if (clipboardSeam) return clipboardSeam(text);
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(decodeGbk(text));
}
