#pragma once
// The statements that change a record, built from values that are already escaped as the
// bodies of quoted statement values. No window and no server: the bytes returned are the bytes
// sent. Each is keyed by the record's Did.
#include "browser/record_layout.h"
#include "platform/text.h"

// The fields an update writes, in the order it writes them: every field but the cover
// address, the audit date and Did itself.
inline constexpr RecordColumn kUpdatedColumns[] = {
    BookNameColumn,     AuthorColumn,   PublishTimeColumn, PublisherColumn,  IsbnColumn,
    IntroductionColumn, DownloadColumn, PasswordColumn,    TranslatorColumn, QqColumn,
    MainClassColumn,    SubclassColumn, AuditStateColumn,
};

// Writes the fields of kUpdatedColumns, keyed by the record's Did.
Text updateStatementFor(const RecordFields& record);

// Writes the audit state and the audit date of the record with the given Did.
Text auditStatementFor(const Text& auditState, const Text& auditDate, const Text& did);

Text deleteStatementFor(const Text& did);

// The read of the whole records of a Did, before their delete.
Text snapshotStatementFor(const Text& did);
// Whether a Did is taken.
Text didTakenStatementFor(const Text& did);
// The INSERT that puts a record back: every column named, NULL where the value is nullopt.
Text restoreStatementFor(const StoredRecord& record);
