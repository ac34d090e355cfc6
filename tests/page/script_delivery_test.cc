/*
 * Plays commits, scripts and web process ends against ScriptDelivery and checks which scripts are
 * held, run or dropped. The first test is a table of steps that play feeds to a fresh object,
 * comparing what take and committed return. The second keeps one object throughout and checks
 * replies by the number document() gave when they were asked for. In both, committed(true) is a
 * document of the server and committed(false) a page outside it.
 */
#include "page/script_delivery.h"

#include <gtest/gtest.h>

namespace tolvi {
namespace {

using Action = ScriptDelivery::Action;

/// One thing that happens to the view, and what must come of it.
struct Step {
  // The kind decides which other fields count: play reads script and action only for Script, and
  // released only for the two commits. The "" and Action::Drop in commit rows just fill the places
  // before released.
  enum Kind { Script, ServerCommit, OtherCommit, ProcessEnded } kind;
  std::string script{};
  Action action = Action::Drop;            // for Script
  std::vector<std::string> released = {};  // for commits
};

void play(const std::vector<Step>& steps) {
  ScriptDelivery delivery;
  int index = 0;
  for (const Step& step : steps) {
    // Numbers the failing step from 0. The checks are EXPECT, so play goes on after a mismatch and
    // later failures may only follow from the first.
    SCOPED_TRACE(testing::Message() << "step " << index++);
    switch (step.kind) {
      case Step::Script:
        EXPECT_EQ(step.action, delivery.take(step.script)) << step.script;
        break;
      case Step::ServerCommit:
        EXPECT_EQ(step.released, delivery.committed(true));
        break;
      case Step::OtherCommit:
        EXPECT_EQ(step.released, delivery.committed(false));
        break;
      case Step::ProcessEnded:
        delivery.document_lost();
        break;
    }
  }
}

TEST(ScriptDelivery, HoldsForTheFirstDocumentAndDropsWhatWasMeantForOneThatWent) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  // Order matters in released: "a" and "b" must come back as they were taken, and only once, so
  // the second server commit of the first case expects an empty list.
  const Case cases[] = {
      {"held until the first server document, then run in order",
       {{Step::Script, "a", Action::Hold},
        {Step::Script, "b", Action::Hold},
        {Step::ServerCommit, "", Action::Drop, {"a", "b"}},
        {Step::Script, "c", Action::Run},
        {Step::ServerCommit, "", Action::Drop, {}},
        {Step::Script, "d", Action::Run}}},
      {"a local page before the server keeps them held",
       {{Step::Script, "a", Action::Hold},
        {Step::OtherCommit, "", Action::Drop, {}},
        {Step::Script, "b", Action::Hold},
        {Step::ServerCommit, "", Action::Drop, {"a", "b"}}}},
      {"held scripts go with a web process that ends before the first commit",
       {{Step::Script, "a", Action::Hold},
        {Step::ProcessEnded},
        {Step::Script, "b", Action::Drop},
        {Step::ServerCommit, "", Action::Drop, {}},
        {Step::Script, "c", Action::Run}}},
      {"scripts for a document whose web process ended are dropped until the next",
       {{Step::ServerCommit, "", Action::Drop, {}},
        {Step::Script, "a", Action::Run},
        {Step::ProcessEnded},
        {Step::Script, "b", Action::Drop},
        {Step::OtherCommit, "", Action::Drop, {}},
        {Step::Script, "c", Action::Drop},
        {Step::ServerCommit, "", Action::Drop, {}},
        {Step::Script, "d", Action::Run}}},
      {"a page outside the server gets nothing meant for the server's document",
       {{Step::ServerCommit, "", Action::Drop, {}},
        {Step::OtherCommit, "", Action::Drop, {}},
        {Step::Script, "a", Action::Drop},
        {Step::ServerCommit, "", Action::Drop, {}},
        {Step::Script, "b", Action::Run}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    play(c.steps);
  }
}

TEST(ScriptDelivery, AReplyRunsOnlyInTheDocumentThatAsked) {
  ScriptDelivery delivery;
  EXPECT_EQ(0u, delivery.document());
  EXPECT_EQ(Action::Drop, delivery.take_reply(0)) << "nothing has asked before the first commit";

  delivery.committed(true);
  const std::uint64_t first = delivery.document();
  EXPECT_EQ(Action::Run, delivery.take_reply(first));

  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*change)(ScriptDelivery&);
  };
  const Case cases[] = {
      {"the next document of the server", [](ScriptDelivery& d) { d.committed(true); }},
      {"a page outside the server", [](ScriptDelivery& d) { d.committed(false); }},
      {"the end of the web process", [](ScriptDelivery& d) { d.document_lost(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The object carries over between cases, so each one first commits a new server document to
    // have a live asker, whatever state the case before left.
    const std::uint64_t before = delivery.document();
    delivery.committed(true);
    const std::uint64_t asked = delivery.document();
    EXPECT_NE(before, asked);
    c.change(delivery);
    EXPECT_NE(asked, delivery.document());
    EXPECT_EQ(Action::Drop, delivery.take_reply(asked));
  }
  // A reload after the web process ended: the new document's own replies run,
  // the old one's do not.
  delivery.document_lost();
  // Read after the loss, so this is the number that holds while no document is there. It too must
  // not match once the next one is committed.
  const std::uint64_t dead = delivery.document();
  delivery.committed(true);
  EXPECT_EQ(Action::Drop, delivery.take_reply(dead));
  EXPECT_EQ(Action::Run, delivery.take_reply(delivery.document()));
  EXPECT_EQ(Action::Drop, delivery.take_reply(first));
}

}  // namespace
}  // namespace tolvi
