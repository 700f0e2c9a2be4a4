#pragma once
// The statements that change a record, built from values that are already escaped as the
// bodies of quoted statement values. No window and no server: the bytes returned are the bytes
// sent. Each is keyed by the record's Did.
#include <vector>
#include "browser/record_layout.h"

#include "platform/text.h"

// The fields an update writes, in the order it writes them: every field but the cover
// address, the audit date and Did itself.
inline constexpr RecordColumn kUpdatedColumns[] = {
    BookNameColumn,     AuthorColumn,   PublishTimeColumn, PublisherColumn,  IsbnColumn,
    IntroductionColumn, DownloadColumn, PasswordColumn,    TranslatorColumn, QqColumn,
    MainClassColumn,    SubclassColumn, AuditStateColumn,
};

// Writes the given fields (taken in the order of kUpdatedColumns, the others left out), keyed
// by the record's Did.
Text updateStatementFor(const RecordFields& record, const std::vector<RecordColumn>& columns);
// Writes every field of kUpdatedColumns.
Text updateStatementFor(const RecordFields& record);

// The guarded save: inside one transaction, the fields about to be written are read and locked
// first, so they can be compared with what the operator was shown.
Text beginStatement();
Text commitStatement();
Text rollbackStatement();
Text lockedReadStatementFor(const std::vector<RecordColumn>& columns, const Text& did);

// Writes the audit state and the audit date of the record with the given Did.
Text auditStatementFor(const Text& auditState, const Text& auditDate, const Text& did);

Text deleteStatementFor(const Text& did);

// The read of the whole records of a Did, before their delete.
Text snapshotStatementFor(const Text& did);
// Whether a Did is taken.
Text didTakenStatementFor(const Text& did);

// The INSERT of a journaled record: every text as a hex literal (0x..., '' when empty), NULL as
// NULL and Did as its digits, so it needs no escaping under any sql_mode or character set.
// Without Did, the server gives the record a new one.
Text journalInsertFor(const StoredRecord& record, bool withDid);
