#pragma once
// Which control shows which column of the record: the one map from controls to columns. The
// detail view copies a row through it, the change actions read the record back through it, and
// the tests find their controls in it.
#include "core/statements/record_layout.h"
#include "editor/controls.h"

struct RecordControl {
  RecordColumn column;
  const char* control;
};

// In the order the detail view copies them. The order matters: writing 编辑框11 derives the
// cover address from 编辑框6 at once, so the ISBN must already be in place, and nothing after
// it may overwrite the derived address. The download column is shown twice: in its box, which
// the change actions read, and as the link's caption.
inline constexpr RecordControl kRecordControls[] = {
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

// The control that shows a column of the record, and from which the change actions read it
// back: an edit box, or the edit part of a combo box (the first control of a column; the link
// shows the download address only). nullptr for a column no control shows.
constexpr const char* recordBox(RecordColumn column) {
  for (const RecordControl& shown : kRecordControls)
    if (shown.column == column) return shown.control;
  return nullptr;
}
