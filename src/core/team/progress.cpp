/*
 * Turns the rows of one progress query into ProgressFigures: state counts, and per operator
 * account the day's counts, the stamped states and the median time from claim to stamp. The first
 * byte of each row's kind column says what it holds. Operator rows are gathered in maps keyed by
 * the account's bytes, so operators come out in that byte order; the state lists are then put in
 * the shown order by stateOrder.
 */
#include "core/team/progress.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>

#include "core/statements/audit_states.h"
#include "core/team/progress_statements.h"
#include "core/text/gbk.h"

namespace {

std::uint64_t number(const std::optional<Text>& v) {
  // NULL reads as 0, as does text that starts with no digit.
  return v ? std::strtoull(v->c_str(), nullptr, 10) : 0;
}

// Where a state stands in the shown order.
std::pair<int, std::size_t> rank(const std::optional<Text>& state) {
  // Known states come first in their auditStates order, then other texts, then the empty text,
  // then NULL: {NULL, "x", "", underReview()} becomes underReview(), "x", "", NULL.
  if (!state) return {3, 0};
  if (state->empty()) return {2, 0};
  const std::vector<Text>& known = auditStates();
  const auto at = std::find(known.begin(), known.end(), *state);
  return {at == known.end() ? 1 : 0, static_cast<std::size_t>(at - known.begin())};
}

}  // namespace

void stateOrder(std::vector<StateCount>& states) {
  std::stable_sort(states.begin(), states.end(), [](const StateCount& a, const StateCount& b) {
    const auto ra = rank(a.state), rb = rank(b.state);
    if (ra != rb) return ra < rb;
    // Every unknown text shares one rank, so those are ordered by their bytes; stable_sort keeps
    // the read order among equal ones.
    return ra.first == 1 && *a.state < *b.state;
  });
}

Text stateLabel(const std::optional<Text>& state) {
  // NULL and the empty text each get a label of their own, so the two read apart.
  if (!state) return gbk("（NULL）");
  if (state->empty()) return gbk("（空）");
  return *state;
}

std::optional<double> medianOf(std::vector<double> values) {
  if (values.empty()) return std::nullopt;
  const std::size_t mid = values.size() / 2;
  // After nth_element, nothing before mid is larger than values[mid], so for an even count the
  // lower middle is the largest of them: {4, 1, 3, 2} gives 3 and 2, so 2.5.
  std::nth_element(values.begin(), values.begin() + mid, values.end());
  if (values.size() % 2 == 1) return values[mid];
  const double upper = values[mid];
  const double lower = *std::max_element(values.begin(), values.begin() + mid);
  return (lower + upper) / 2;
}

ProgressFigures readProgress(Database& db, int connection, bool team) {
  ProgressFigures f;
  f.team = team;
  const DbOutcome sent = dbExecute(db, connection, progressStatementFor(team));
  const ResultHandle result = sent ? dbStoreResult(db, connection) : 0;
  if (!result) {
    // A failed send already holds its error; when only the store failed, the error is read from
    // the connection. An error number of 0 becomes -1, so f.error is nonzero whenever nothing was
    // read.
    DbOutcome failed = sent;
    if (sent) {
      failed.ran = false;
      failed.error = dbErrorNumber(db, connection);
      failed.errorText = failed.error ? dbErrorText(db, connection) : std::string();
    }
    f.error = static_cast<int>(failed.error);
    if (f.error == 0) f.error = -1;
    f.why = dbReasonText(failed);
    return f;
  }
  std::map<std::string, OperatorDay> day;
  std::map<std::string, std::vector<double>> durations;
  const std::vector<DbRow> rows = dbReadRows(db, result);
  dbFreeResult(db, result);
  for (DbRow v : rows) {
    // A short row gets nullopt for its missing columns, so the reads below stay in range.
    v.resize(kProgressColumns);
    const char kind = v[KindColumn] && !v[KindColumn]->empty() ? (*v[KindColumn])[0] : 0;
    if (kind == kStateRow) {
      f.states.push_back({v[StateColumn], number(v[AColumn])});
      continue;
    }
    // A NULL operator is gathered with the empty account.
    const std::string account = v[OperatorColumn] ? v[OperatorColumn]->bytes() : std::string();
    OperatorDay& o = day[account];
    o.account = v[OperatorColumn].value_or(Text());
    if (kind == kDayRow) {
      o.claims = number(v[AColumn]);
      o.saves = number(v[BColumn]);
      o.deletes = number(v[CColumn]);
    } else if (kind == kStampRow) {
      o.stamps.push_back({v[ValueColumn], number(v[AColumn])});
    } else if (kind == kClaimRow && v[AColumn]) {
      // A claim row with NULL there adds no duration; the value is divided by a million before the
      // median.
      durations[account].push_back(std::strtod(v[AColumn]->c_str(), nullptr) / 1e6);
    }
  }
  stateOrder(f.states);
  for (auto& [account, o] : day) {
    stateOrder(o.stamps);
    const auto d = durations.find(account);
    if (d != durations.end()) o.medianClaimToStamp = medianOf(d->second);
    f.operators.push_back(std::move(o));
  }
  // read is set only once every row has been taken.
  f.read = true;
  return f;
}
