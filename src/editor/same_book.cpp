/*
 * Lists the other records of the book in the ISBN box. The ISBN is expanded into all its
 * spellings, each escaped and put into one statement that leaves out the shown Did and is capped
 * at kSameBookLimit rows. The rows are read one by one into report lines and shown in a read-only
 * box. A missing or incomplete ISBN, or a failed query, ends in a message box instead.
 */
#include "editor/same_book.h"

#include <string>
#include <vector>

#include "core/db/db.h"
#include "core/isbn/isbn.h"
#include "core/statements/listing_statements.h"
#include "core/text/gbk.h"
#include "editor/change_texts.h"
#include "editor/controls.h"
#include "toolkit/toolkit.h"

namespace {

// The columns the statement reads, in its order.
enum SameBookField { DidField, IsbnField, BookNameField, AuditingField };

// Reads one column of the result's current row; a NULL or unread value comes back as an empty
// Text, so a line is always built.
Text field(Desk& d, ResultHandle result, int column) {
  std::optional<Text> value;
  dbReadValue(d.db, result, column, value);
  return value.value_or(Text());
}

}  // namespace

void showSameBook(Desk& d) {
  const Text isbn = d.window.controlText(kIsbnBox);
  const std::vector<std::string> spellings = isbnSpellings(isbn);
  if (spellings.empty()) {
    d.window.messageBox(
        isbn.empty() ? gbk("没有 ISBN，无法查找同一本书") : gbk("ISBN 不完整，无法查找同一本书"),
        MbOk);
    return;
  }
  std::vector<Text> escaped;
  Text named;
  for (const std::string& s : spellings) {
    escaped.push_back(dbEscape(d.db, d.DbHandle, Text::ascii(s)));
    // The title joins the raw, unescaped spellings with "、", so the operator sees the ISBNs as
    // they were looked for.
    named += (named.empty() ? Text() : gbk("、")) + Text::ascii(s);
  }
  const Text did = dbEscape(d.db, d.DbHandle, d.window.controlText(kDidBox));
  const DbOutcome sent =
      dbExecute(d.db, d.DbHandle, sameBookStatementFor(escaped, did, kSameBookLimit));
  // A failed execute skips the store, so result stays 0 and the same error box covers both
  // failures.
  const ResultHandle result = sent ? dbStoreResult(d.db, d.DbHandle) : 0;
  if (!result) {
    d.window.messageBox(
        gbk("查找同一本书失败（错误 ") + Text::ascii(std::to_string(sent.error)) + gbk("）"), MbOk);
    return;
  }
  const uint64_t rows = dbRowCount(d.db, result);
  std::vector<Text> lines;
  if (rows == 0) lines.push_back(gbk("表中没有同一本书的其他记录。"));
  // A count equal to the cap adds the "only the highest" note, even when exactly 200 records
  // match.
  if (rows == static_cast<uint64_t>(kSameBookLimit))
    lines.push_back(gbk("只列出序号最大的 ") + Text::ascii(std::to_string(kSameBookLimit)) +
                    gbk(" 条："));
  // Each pass formats the current row and then steps to the next one; the columns are read by the
  // SameBookField positions.
  for (uint64_t r = 0; r < rows; ++r) {
    lines.push_back(gbk("序号 ") + field(d, result, DidField) + gbk("  ISBN ") +
                    field(d, result, IsbnField) + gbk("  《") +
                    gbkExcerpt(field(d, result, BookNameField), kExcerptChars) + gbk("》  ") +
                    field(d, result, AuditingField));
    dbNextRow(d.db, result);
  }
  dbFreeResult(d.db, result);
  d.window.reportBox(gbk("同一本书的其他记录（ISBN ") + named + gbk("）"), lines);
}
