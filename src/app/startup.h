#pragma once
#include "core/db/db.h"
#include "desk/desk.h"

// The created event of MainWindow: skin, connection, caption, probe, first search.
void connectAndSearch(Desk& d);
