#pragma once
#include <functional>

#include "browser/grid.h"
#include "core/text/text.h"
#include "desk/desk.h"
#include "desk/schedule.h"

// Runs a listing statement on the desk's worker, over the desk's connection, and lists its
// result (listResult) under the header set on the window's thread. The window answers
// meanwhile; after 200 ms the grid says it is working and for how long, with a 取消. When the
// operator cancels (Esc, 取消), the statement is ended on the server, the result dropped, and
// `undo` puts back what the action changed before it listed.
// With `take`, the stored result is handed to it instead (it frees it), on the window's thread;
// it may start the next listing of the same action.
void listInBackground(Desk& d, const Text& statement, HeaderSet headers,
                      std::function<void()> undo = nullptr,
                      std::function<void(ResultHandle)> take = nullptr);

// Esc or 取消: cancels the running listing (the actions waiting for it still run after it,
// in order); false when none runs. Closing the window drops them too.
bool cancelListingByOperator(Desk& d, bool closing = false);

// Handles the window's events until no listing runs and no action waits for one.
void waitForListings(Desk& d);

// Sends every call that the window's thread makes to the server (a statement, its result, a
// connect) to the desk's worker, after any listing, and handles the window's events until it
// has run: the window answers while a change waits for a lock or a slow link. After 200 ms the
// grid says what the call waits for and for how long, with a 取消; the operator's keys and
// clicks meanwhile wait their turn (runOrWait). Set once the window is made.
void installServerRoute(Desk& d);

// Esc or 取消 while an action's call is out: the statement is ended on the server (its
// action then rolls back and tells the outcome); false when no call is out.
bool cancelCallByOperator(Desk& d);

// Handles the window's events until no call of an action is out.
void waitForCall(Desk& d);
