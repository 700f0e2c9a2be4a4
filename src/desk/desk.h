#pragma once
// The review desk: all that the program holds while its window is open, in one object that
// `main` builds (a test builds its own) and whose life is the window's. The actions of both
// rooms take it; nothing of the program lives at file scope. A new piece of state is a member
// here, of the part whose life it shares, or of an object one of them owns.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/db/db.h"
#include "core/http/http.h"
#include "core/statements/record_layout.h"
#include "core/team/team_settings.h"
#include "core/text/text.h"
#include "toolkit/toolkit.h"

// The rows of the last listing as the server sent them, by grid row (the cells show NULL as
// empty, so what the server holds is kept here beside them), and the page last asked for.
struct Listing {
  std::vector<StoredRecord> rows;
  int32_t currentPage = 0;  // counted from 0; never below 0
};

// What the operator was shown of the current record: every field as the server stored it when
// the record was shown (NULL apart from '', zero bytes kept), and the text each box held right
// after. A box whose text differs from what it was shown is an edit; only edits are written,
// and each save is guarded by the stored values, so another operator's change is never
// overwritten unseen.
struct Baseline {
  int row = -1;         // the grid row it was shown from
  StoredRecord stored;  // as the server held it when shown
  RecordFields shown;   // the box texts right after showing
};

// A record this window claimed (Ctrl+N) and has not yet stamped: what it was before, so that
// closing the window can give it back.
struct Claim {
  Text did;                                      // digits
  Text stamp;                                    // the claim's own stamp (the Date it wrote)
  std::optional<Text> stateBefore, stampBefore;  // as read before the claim; nullopt: NULL
};

// The team's features: on when the history table is there (start-up asks once).
struct Team {
  bool on = false;
  Text whyOff;  // what start-up found, for the operator
  TeamSettings settings;
  std::vector<Claim> claims;
};

// Where covers live (unset until start-up gives it: no address is judged then) and the limits
// each fetch takes a copy of.
struct CoverSettings {
  std::optional<Text> host;
  HttpLimits limits;
};

struct Desk {
  // First made, last gone: the window's actions use the connection until the window is gone.
  Database db;
  int DbHandle = 0;                // the connection made at start-up; 0 when connecting failed
  ResultHandle startupResult = 0;  // the start-up probe's stored result; 0 when none
  // Its end destroys the widgets and joins the cover loader's workers.
  Window window;
  Listing listing;
  Baseline shown;
  CoverSettings cover;
  Team team;
};

// An action of the operator, on the desk it is bound with.
using DeskAction = void (*)(Desk&);

// A row of the window's binding table, as the toolkit's Binding, with a desk's action.
struct DeskBinding {
  const char* control;
  Event event;
  DeskAction action;
  int keyCode = kAnyKey;
  int modifiers = kAnyModifiers;
};

// The toolkit's rows for a table of desk bindings: each action runs on this desk.
inline std::vector<Binding> bindToDesk(Desk& d, const std::vector<DeskBinding>& table) {
  std::vector<Binding> bindings;
  for (const DeskBinding& b : table)
    bindings.push_back({b.control, b.event, [&d, a = b.action] { a(d); }, b.keyCode, b.modifiers});
  return bindings;
}
