#pragma once
#include <vector>

#include "desk/desk.h"
#include "desk/schedule.h"
#include "toolkit/toolkit.h"

// The window definition: the 47 controls of MainWindow in tab order, and what each event
// starts. Both are tables read by one loop of the toolkit.
const std::vector<ControlDef>& mainWindowControls();
const std::vector<DeskBinding>& mainWindowBindings();

// Creates MainWindow, invisible, with all its controls and bindings.
void createMainWindow(Desk& d);
// A stop (SIGTERM) or a logout (SIGHUP) of the program gives back this window's claims, as a
// close does, without asking anything (unsaved edits are lost, as the session is), and ends
// the message loop.
void watchEndSignals(Desk& d);
