#include "desk/desk.h"

#include "desk/schedule.h"

// Each statement of the listing worker tells its server thread as it goes out: where a
// cancel's kill must go.
Desk::Desk() {
  dbSetSendListener(db, [this](int connection, const std::string& node, unsigned long thread) {
    return listingRun.killable.sending(connection, node, thread);
  });
}

Desk::~Desk() {
  dbSetRoute(db, nullptr);  // the window goes first: no call may wait for it any more
  cancelListing(*this, true);
  cancelQuestions(*this);
  canceller.finish();
  listingRun.worker.stop();
  questions.worker.stop();
}
