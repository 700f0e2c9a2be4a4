#pragma once
// The statements that change a record, built from values that are already escaped as the
// bodies of quoted statement values. No window and no server: the bytes returned are the bytes
// sent. Each is keyed by the record's Did.
#include <cstddef>
#include <vector>

#include "core/statements/record_layout.h"

#include "core/text/text.h"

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
// The same read without the lock: what the record holds now, for a question asked with no
// transaction open.
Text readStatementFor(const std::vector<RecordColumn>& columns, const Text& did);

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

// A journaled record must replay on a server with the default max_allowed_packet (16 MiB), by
// the mariadb client (whose own default is the same) and by the program. Every statement of an
// entry stays within kJournalStatementLimit bytes, hex doubling counted: a record whose one
// INSERT would be longer is split into an INSERT of each text's head (its first
// kJournalHeadBytes at most) and UPDATEs that append the rest, kJournalChunkBytes at a time, run
// in one transaction. Pieces end on GBK character boundaries: a gbk column refuses a value that
// ends inside a character, and the INSERT's values are stored before the appends arrive.
inline constexpr std::size_t kJournalStatementLimit = std::size_t{4} << 20;
inline constexpr std::size_t kJournalHeadBytes = std::size_t{64} << 10;
inline constexpr std::size_t kJournalChunkBytes = std::size_t{1} << 20;

// Whether the record's one INSERT would be longer than kJournalStatementLimit.
bool journalNeedsSplit(const StoredRecord& record);
// The INSERT of the split form: as journalInsertFor, each text cut to its head.
Text journalHeadInsertFor(const StoredRecord& record, bool withDid);
// The UPDATEs of the split form, in order, keyed by `did` (digits): "UPDATE book SET c =
// CONCAT(c, 0x...) WHERE Did = N".
std::vector<Text> journalAppendsFor(const StoredRecord& record, const Text& did);
// Where the split form cuts a text: the end of each piece, the head's first.
std::vector<std::size_t> journalPieceEnds(const Text& value);
