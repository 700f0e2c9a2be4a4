#include "editor/detail.h"

#include "browser/grid.h"
#include "browser/record_layout.h"
#include "editor/controls.h"
#include "editor/cover.h"
#include "platform/http.h"
#include "platform/toolkit.h"

namespace {

// The host of the cover-image server (an ASCII host name, optionally :port), given at start-up.
Text& CoverHost = *new Text;

struct DetailStep {
  RecordColumn column;
  const char* control;
};

// Which grid column goes where, in the order it is copied. The order matters: writing
// 编辑框11 derives the cover address from 编辑框6 at once, so the ISBN must already be in place,
// and nothing after it may overwrite the derived address.
constexpr DetailStep kDetailSteps[] = {
    {DidColumn, kDidBox},
    {QqColumn, kQqBox},
    {BookNameColumn, kBookNameBox},
    {AuthorColumn, kAuthorBox},
    {TranslatorColumn, kTranslatorBox},
    {PublishTimeColumn, kPublishTimeBox},
    {PublisherColumn, kPublisherBox},
    {IsbnColumn, kIsbnBox},
    {IntroductionColumn, kIntroductionBox},
    {DownloadColumn, kDownloadBox},
    {PasswordColumn, kPasswordBox},
    {CoverColumn, kCoverAddressBox},     // replaced by the derived address at once
    {MainClassColumn, kMainClassCombo},  // combo boxes: the edit part only
    {SubclassColumn, kSubclassCombo},
    {AuditStateColumn, kAuditStateCombo},
    {AuditDateColumn, kAuditDateBox},
    {DownloadColumn, kDownloadLink},  // the link's caption
};

}  // namespace

const char* recordBox(RecordColumn column) {
  for (const DetailStep& step : kDetailSteps)
    if (step.column == column) return step.control;
  return nullptr;
}

void setCoverHost(const Text& host) {
  CoverHost = host;
  httpSetCoverHost(host);
}

Text coverAddress(const Text& isbn) {
  return Text("http://") + CoverHost + "/Cover/" + isbn + ".jpg";
}

void showRecordDetails() {
  for (const DetailStep& step : kDetailSteps)
    setControlText(step.control, gridCell(kGrid, gridCurrentRow(kGrid), step.column));
  // The picture comes from the stored cover address, not from the derived one on show.
  fetchCoverPicture(gridCell(kGrid, gridCurrentRow(kGrid), CoverColumn));
}

// Runs on every change of 编辑框11, its own write included; the toolkit raises nothing for a
// write made inside the box's own handler, so one change means one run.
void deriveCoverAddress() {
  setControlText(kCoverAddressBox, coverAddress(controlText(kIsbnBox)));
}
