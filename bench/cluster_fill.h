#pragma once
// The tests' two-node Galera cluster with a million records, as the team's figures and the
// watch's take it: what bookaudit-bench-team and bookaudit-bench --cluster share.
#include <string>

#include "support/cluster.h"

// Fills `book` on node 1 with `records` records of the columns the team's figures read (Did, the
// audit state, the date, a title, an ISBN) with the insert trigger dropped, waits until node 2
// holds them, then runs sql/team.sql (`teamSql`) on node 1 again and waits until node 2 has its
// triggers. What went wrong, or empty.
std::string fillCluster(TestCluster& c, long long records, const std::string& teamSql);
