#include "platform/desktop.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

#include "platform/gbk.h"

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
  const QUrl url(decodeGbk(address), QUrl::TolerantMode);
  if (!url.isValid() || url.scheme().isEmpty() || url.isLocalFile()) return;
  QDesktopServices::openUrl(url);
}

void setClipboardText(const Text& text) {
  if (clipboardSeam) return clipboardSeam(text);
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(decodeGbk(text));
}
