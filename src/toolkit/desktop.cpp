#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QProcess>
#include <QUrl>

#include "toolkit/gbk_codec.h"
#include "toolkit/toolkit.h"
#include "toolkit/toolkit_internal.h"

using namespace toolkit_internal;

void Window::setOpenInBrowserSeam(std::function<void(const Text&)> seam) {
  win->openerSeam = std::move(seam);
}
void Window::setClipboardSeam(std::function<void(const Text&)> seam) {
  win->clipboardSeam = std::move(seam);
}

void Window::openInBrowser(const Text& address) {
  if (win->openerSeam) return win->openerSeam(address);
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

void Window::setClipboardText(const Text& text) {
  if (win->clipboardSeam) return win->clipboardSeam(text);
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(decodeGbk(text));
}
