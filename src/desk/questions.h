#pragma once
// Questions asked of the server in the background, over the desk's second connection: the
// window keeps answering while the server works, and an answer no longer wanted is dropped.
#include <type_traits>
#include <utility>

#include "desk/desk.h"
#include "desk/schedule.h"

// Asks a question: `ask(db, connection)` runs on the questions' worker over the second
// connection (0 when it cannot be made: `ask` then answers its failure) and returns a value;
// `answer(value)` runs on the window's thread, unless the question was cancelled
// (cancelQuestion) or the window closed first. Questions run one at a time, in the order asked.
template <class Ask, class Answer>
QuestionId askInBackground(Desk& d, Ask ask, Answer answer) {
  using Value = std::invoke_result_t<Ask&, Database&, int>;
  Questions& q = d.questions;
  const QuestionId id = ++q.last;
  q.wanted.insert(id);
  q.worker.run([&d, id, settings = d.connected, ask = std::move(ask), answer = std::move(answer)] {
    Questions& q = d.questions;
    if (q.connection == 0)
      q.connection =
          dbConnect(q.db, settings.host, settings.user, settings.password, settings.database);
    if (!q.killable.begin(id, q.connection)) return;
    Value value = ask(q.db, q.connection);
    q.killable.end();
    d.window.post([&d, id, answer, value = std::move(value)] {
      if (d.questions.wanted.erase(id) > 0) answer(value);
    });
  });
  return id;
}
