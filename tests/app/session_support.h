#pragma once
// What the session drill, the fault drills and the injection table share: the bytes of the
// whole table and a bound on how long an action may keep the window.
#include <Qt>
#include <chrono>
#include <functional>
#include <map>
#include <string>

#include "core/text/text.h"
#include "support/test_server.h"

// Every row of `book` by Did; a field is its bytes, or nullopt for NULL.
using Table = std::map<int, TestServer::Row>;
Table snapshotBook();

// A row of `book` as the grid shows it: NULL as empty Text.
std::vector<Text> shownRow(const TestServer::Row& row);

// Runs the action. An action that has not returned after `limit` is reported by name and the
// test program is aborted: a hung window would otherwise stall the whole suite.
void withinBound(const std::string& what, std::chrono::seconds limit,
                 const std::function<void()>& action);
