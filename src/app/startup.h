#pragma once
#include "core/db/db.h"
#include "desk/desk.h"

// The created event of MainWindow: skin, connection, caption, probe, first search.
void connectAndSearch(Desk& d);

// Whether the team's features can be on: asks once whether the history table can be read, and
// keeps why not in the desk's team (nothing asked without a connection).
void detectTeam(Desk& d);
