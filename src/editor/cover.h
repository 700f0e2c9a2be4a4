#pragma once
#include <optional>

#include "core/http/http.h"
#include "core/text/text.h"
#include "desk/desk.h"

// The limits of the cover fetches started from now on; the program keeps the defaults, tests
// shorten them. Each fetch takes a copy with its request.
void setCoverFetchLimits(Desk& d, const HttpLimits& limits);

// The host of the cover-image server ("host" or "host:port"): the derived cover addresses
// name it, and each cover fetch started from now on dials only it or public addresses. Until
// it is given, no address is judged.
void setCoverHost(Desk& d, const Text& host);
// The cover host given; empty before start-up gives it.
Text coverHost(Desk& d);

// Fetches the picture at address and shows it in 图片框1 (empty when it is no picture).
void fetchCoverPicture(Desk& d, const Text& address);

// The address that the download link opens for a stored download address, trimmed as a
// browser's address bar trims it. Only http, https and ftp addresses with a host and magnet,
// ed2k and thunder links are opened; an address without a scheme is taken as http://. Yields
// "" for a blank address (nothing to open) and nothing for any other scheme or a local path.
std::optional<Text> downloadAddress(const Text& stored);

// Opens the current row's download address in the browser (or says "不支持的下载地址") and
// copies the password.
void openDownloadLink(Desk& d);
