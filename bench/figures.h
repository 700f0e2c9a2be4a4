#pragma once
// The families of figures, each measuring and reporting its lines of the report.
#include "run.h"

// The program against the raw client (figures_raw.cpp).
void startupFigure(Bench& b);
void searchFigure(Bench& b);
void deepPageFigure(Bench& b);
void rowSwitchFigure(Bench& b);
void coverFigure(Bench& b);
void claimFigure(Bench& b);

// A save and a stamp with the team's triggers and without, against the raw client
// (figures_team.cpp).
void teamWriteFigures(Bench& b);

// A key answered while a save waits for a row lock and while saves cross a slow link
// (figures_waiting.cpp).
void waitingKeyFigures(Bench& b);

// The program against the peer built on Qt's SQL module (figures_peer.cpp).
void peerFigures(Bench& b);

// Covers from a slow or stalled server (figures_covers.cpp).
void slowCoverFigures(Bench& b);

// The program's own memory (figures_memory.cpp).
void memoryFigure(Bench& b);

// Bounded work for stored values and covers (figures_bounded.cpp).
void longIntroductionFigure(Bench& b);
void animatedCoverFigure(Bench& b);
void startupPeakFigure(Bench& b);

// The statements that grow with the table, and the window's answer to a key meanwhile
// (figures_scale.cpp).
void scaleFigures(Bench& b);
// The key answered while the deepest page runs, alone (the last of the scale figures).
void scaleKeyFigure(Bench& b);

// Ten desks watching their shown record over a million events: the server's CPU and the delay
// from a COMMIT to the bar (figures_watch.cpp).
void watchFigures(Bench& b);
// The same on a two-node Galera cluster: five desks on each node, each change committed on the
// other node (figures_watch.cpp; bookaudit-bench --cluster).
void watchClusterFigures(bool quick);
