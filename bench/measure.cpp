/*
 * Reads the clock and this process's memory from the kernel and the allocator, and drives a bare
 * Connector/C session beside the program's. The raw client holds one MYSQL handle, null until
 * connect succeeds and null again after it fails. store sends a statement and keeps its whole
 * result; run adds the read of every field into a buffer reused from call to call, and keeps the
 * byte count for lastBytes.
 */
#include "measure.h"

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "app/settings.h"

int64_t monotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // int64_t{tv_sec} widens before the multiply, so a large tv_sec does not overflow; tv_sec 3 and
  // tv_nsec 500 give 3000000500.
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

namespace {

long statusKiB(const char* key) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long value = -1;
  const size_t n = std::strlen(key);
  while (std::fgets(line, sizeof line, f)) {
    // A key counts only when its colon follows at once, so "VmRSS" cannot take a longer key that
    // starts with it. strtol skips the spaces before the number and stops at " kB". A missing file
    // or key leaves -1.
    if (std::strncmp(line, key, n) == 0 && line[n] == ':') {
      value = std::strtol(line + n + 1, nullptr, 10);
      break;
    }
  }
  std::fclose(f);
  return value;
}

}  // namespace

long residentKiB() {
  return statusKiB("VmRSS");
}
long peakResidentKiB() {
  return statusKiB("VmHWM");
}

long long heapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<long long>(m.uordblks + m.hblkhd);
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  // An even count averages the two middle values: {4, 1, 3, 2} sorts to {1, 2, 3, 4} and gives
  // 2.5.
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

RawClient::~RawClient() {
  if (mysql_) mysql_close(mysql_);
}

bool RawClient::connect(const char* charset) {
  mysql_ = mysql_init(nullptr);
  if (!mysql_) return false;
  // As the program connects: TCP also for "localhost", in the given character set from the
  // start.
  unsigned protocol = MYSQL_PROTOCOL_TCP;
  mysql_optionsv(mysql_, MYSQL_OPT_PROTOCOL, &protocol);
  mysql_optionsv(mysql_, MYSQL_SET_CHARSET_NAME, charset);
  if (!mysql_real_connect(mysql_, BOOKAUDIT_DB_HOST, BOOKAUDIT_DB_USER, BOOKAUDIT_DB_PASSWORD,
                          BOOKAUDIT_DB_NAME, 0, nullptr, 0)) {
    std::fprintf(stderr, "raw client: %s\n", mysql_error(mysql_));
    // The handle is closed and set to null, so store then returns nothing and the destructor does
    // not close it twice.
    mysql_close(mysql_);
    mysql_ = nullptr;
    return false;
  }
  return true;
}

unsigned long long readEveryField(MYSQL_RES* result, std::string& buffer) {
  unsigned long long bytes = 0;
  const unsigned fields = mysql_num_fields(result);
  while (MYSQL_ROW row = mysql_fetch_row(result)) {
    const unsigned long* lengths = mysql_fetch_lengths(result);
    for (unsigned k = 0; k < fields; ++k) {
      buffer.assign(row[k] ? row[k] : "", row[k] ? lengths[k] : 0);
      bytes += buffer.size();
    }
  }
  return bytes;
}

MYSQL_RES* RawClient::store(const std::string& statement) {
  if (!mysql_ || mysql_real_query(mysql_, statement.data(), statement.size()) != 0) return nullptr;
  return mysql_store_result(mysql_);
}

long long RawClient::run(const std::string& statement) {
  MYSQL_RES* result = store(statement);
  if (!result) return -1;
  const long long rows = static_cast<long long>(mysql_num_rows(result));
  bytes_ = readEveryField(result, field_);
  mysql_free_result(result);
  return rows;
}
