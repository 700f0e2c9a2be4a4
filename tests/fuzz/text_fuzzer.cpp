// Fuzzes the GBK codec, the conversion of outside text to GBK, and the escaping of statement
// values. The escaping is checked where it matters, by the server's own parser: every value the
// fuzzer makes goes into a statement on a throwaway server whose default character set is gbk, and
// must come back as exactly its bytes (or be refused whole when it is not GBK), never ending the
// quoted value early.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "app/settings.h"
#include "core/db/db.h"
#include "core/text/gbk.h"
#include "support/gbk_bytes.h"
#include "support/test_server.h"
#include "toolkit/gbk_codec.h"

namespace {
// The throwaway server and the connection every input goes through. libFuzzer's entry points
// carry no context, so this one object is the process's: made once by LLVMFuzzerInitialize and
// ended at exit, its connection closed before its server stops (members end in reverse).
struct Target {
  TestServer server{"gbk"};
  Database base;
  int db = 0;
};
std::unique_ptr<Target> target;

void endTarget() {
  target.reset();
}

// True when every byte belongs to a GBK character, by the byte ranges the server checks.
bool isGbk(const Text& t) {
  for (size_t i = 0; i < t.size(); ++i) {
    auto b = static_cast<unsigned char>(t[i]);
    if (b < 0x80) continue;
    if (b == 0x80 || b == 0xFF || i + 1 == t.size()) return false;
    auto trail = static_cast<unsigned char>(t[++i]);
    if (trail < 0x40 || trail == 0x7F || trail == 0xFF) return false;
  }
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  target = std::make_unique<Target>();
  if (!target->server.start()) std::abort();
  std::atexit(endTarget);
  target->db = dbConnect(target->base, BOOKAUDIT_DB_HOST ""_gbk, BOOKAUDIT_DB_USER ""_gbk,
                         BOOKAUDIT_DB_PASSWORD ""_gbk, BOOKAUDIT_DB_NAME ""_gbk);
  if (!target->db) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Database& base = target->base;
  const int db = target->db;
  const Text bytes = Text::fromGbk(std::string(reinterpret_cast<const char*>(data), size));
  // Whatever the bytes, decoding and encoding again gives them back.
  auto back = encodeGbk(decodeGbk(bytes));
  if (!back || *back != bytes) std::abort();
  // Read as outside text (an option's value, a server's message), any bytes become GBK that
  // the window can draw, and nothing ends the program.
  if (!isGbk(gbkReplacing(bytes.bytes()))) std::abort();

  // Zero bytes too: a stored value may hold them, and the escaping must carry every byte.
  const Text& value = bytes;
  // The value, and whether it matches a LIKE pattern made of itself, then a fixed column: a
  // value that ended its quotes early would change the statement's shape.
  const Text escaped = dbEscape(base, db, value);
  const Text sql = "select '"_gbk + escaped + "', '"_gbk + escaped + "' like '"_gbk +
                   dbEscape(base, db, value, true) + "', 'end'"_gbk;
  // The server may refuse bytes that are not GBK, nothing else; what it runs must be intact.
  if (!dbExecute(base, db, sql)) {
    if (isGbk(value)) std::abort();
    return 0;
  }
  ResultHandle r = dbStoreResult(base, db);
  if (dbFieldCount(base, r) != 3 || dbRowCount(base, r) != 1) std::abort();
  std::optional<Text> read, matched, tail;
  dbReadValue(base, r, 0, read);
  dbReadValue(base, r, 1, matched);
  dbReadValue(base, r, 2, tail);
  dbFreeResult(base, r);
  if (tail != "end"_gbk || read != value) std::abort();
  if (isGbk(value) && matched != "1"_gbk) std::abort();
  return 0;
}
