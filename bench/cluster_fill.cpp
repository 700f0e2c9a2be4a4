#include "cluster_fill.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/text/gbk.h"

namespace {

std::string hex(const Text& t) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out = "0x";
  for (unsigned char b : t.bytes()) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Waits up to `tries` half seconds for the condition.
template <class Condition>
bool within(int tries, Condition condition) {
  for (int i = 0; i < tries && !condition(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  return condition();
}

}  // namespace

std::string fillCluster(TestCluster& c, long long records, const std::string& teamSql) {
  const std::string waiting = hex(gbk("未审核")), reviewing = hex(gbk("审核中")),
                    approved = hex(gbk("已审核"));
  // The records come before the team's rules, as at a site that installs them on its table:
  // with the insert trigger each record would add its 16 events (sql/team.sql brings it back).
  if (!c.exec(1,
              "DROP TRIGGER IF EXISTS book_history_insert; DELETE FROM book; "
              "DELETE FROM book_history"))
    return "the table could not be emptied";
  // Pieces of 100,000 rows, so that no one write set grows large: 15 % waiting, 5 % under
  // review with a stale stamp, the rest decided.
  for (long long from = 1; from <= records; from += 100000) {
    const long long to = std::min(records, from + 99999);
    const std::string sql =
        "INSERT INTO book (Did, Auditing, Date, BookName, ISBN) SELECT seq, CASE WHEN seq % 20 < 3 "
        "THEN " +
        waiting + " WHEN seq % 20 = 3 THEN " + reviewing + " ELSE " + approved +
        " END, '2020-1-1 8:0:0', CONCAT('title ', seq), '9787111075806' FROM seq_" +
        std::to_string(from) + "_to_" + std::to_string(to);
    if (!c.exec(1, sql)) return "the fill failed";
  }
  // Node 2 has applied the fill before anyone starts.
  if (!within(600,
              [&] { return c.value(2, "SELECT COUNT(*) FROM book") == std::to_string(records); }))
    return "node 2 did not get the records";
  // The team's rules again after the records: the insert trigger back, on both nodes.
  if (!c.runSqlFile(1, teamSql) || !within(120, [&c] {
        return c.value(2,
                       "SELECT COUNT(*) FROM information_schema.triggers WHERE "
                       "event_object_table = 'book'") == "4";
      }))
    return "sql/team.sql did not run on the cluster";
  return {};
}
