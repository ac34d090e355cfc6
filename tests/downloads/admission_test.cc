/*
 * Plays scripted events against DownloadAdmission and checks what each one returns: the ids to
 * start, the ids to cancel, and whether to ask the user. A table row holds one script; apply turns
 * each step into a single call, and expect_steps compares the result. State builds up from step to
 * step within a row, so the order of steps matters, while each row begins with a fresh object. One
 * test covers the question about a page's further downloads, the other the three places for
 * running downloads and the queue behind them.
 */
#include "downloads/admission.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tolvi {
namespace {

using Ids = std::vector<std::uint64_t>;

/// One change and what it must lead to.
struct Step {
  // Allow and Block are the user's answer and concern no single download, so their rows write id
  // 0, which apply does not read.
  enum Kind { UsersDownload, PagesDownload, Ended, Allow, Block } kind;
  std::uint64_t id = 0;
  // In order: ids to start, ids to cancel, whether to ask. An empty value means the event leads to
  // nothing now, as when a download is held or has to wait.
  AdmissionSteps expected{};
};

// The flag given to arrived is what separates the user's own downloads from those the page began.
AdmissionSteps apply(DownloadAdmission& admission, const Step& step) {
  switch (step.kind) {
    case Step::UsersDownload:
      return admission.arrived(step.id, true);
    case Step::PagesDownload:
      return admission.arrived(step.id, false);
    case Step::Ended:
      return admission.ended(step.id);
    case Step::Allow:
      return admission.answered(true);
    case Step::Block:
      return admission.answered(false);
  }
  // Each enumerator returns above; this only covers a value outside the enum.
  return {};
}

/// Applies `steps` in turn, each expected to return what it says.
void expect_steps(DownloadAdmission& admission, const std::vector<Step>& steps) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    // A mismatch does not stop the script, so later steps run on a state that may already differ.
    // Read the first failing step first.
    EXPECT_EQ(steps[i].expected, apply(admission, steps[i]));
  }
}

// A page's first download passes, the second raises the question, and further ones are held
// without asking again. In the allowed row, 1, 2 and 3 fill the three places, so 1 has to end
// before 4 can start at once.
TEST(DownloadAdmission, HoldsThePagesOwnDownloadsAfterTheFirstAndAsksOnce) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    // The state after the last step. It stays Unanswered while the question is open, not just
    // before it is asked.
    SeveralFiles answer;
  };
  const Case cases[] = {
      {"the user's downloads all pass",
       {{Step::UsersDownload, 1, {Ids{1}, {}, false}},
        {Step::UsersDownload, 2, {Ids{2}, {}, false}},
        {Step::UsersDownload, 3, {Ids{3}, {}, false}}},
       SeveralFiles::Unanswered},
      {"the page's first passes, the second is held and asked about",
       {{Step::PagesDownload, 1, {Ids{1}, {}, false}},
        {Step::PagesDownload, 2, {{}, {}, true}},
        {Step::PagesDownload, 3, {{}, {}, false}}},
       SeveralFiles::Unanswered},
      {"the user's download does not use up the page's first",
       {{Step::UsersDownload, 1, {Ids{1}, {}, false}},
        {Step::PagesDownload, 2, {Ids{2}, {}, false}},
        {Step::PagesDownload, 3, {{}, {}, true}}},
       SeveralFiles::Unanswered},
      {"allowed: the held ones start and later ones pass",
       {{Step::PagesDownload, 1, {Ids{1}, {}, false}},
        {Step::PagesDownload, 2, {{}, {}, true}},
        {Step::PagesDownload, 3, {}},
        {Step::Allow, 0, {Ids{2, 3}, {}, false}},
        {Step::Ended, 1, {}},
        {Step::PagesDownload, 4, {Ids{4}, {}, false}}},
       SeveralFiles::Allowed},
      {"blocked: the held ones are cancelled and later ones too, unasked",
       {{Step::PagesDownload, 1, {Ids{1}, {}, false}},
        {Step::PagesDownload, 2, {{}, {}, true}},
        {Step::PagesDownload, 3, {}},
        {Step::Block, 0, {{}, Ids{2, 3}, false}},
        {Step::PagesDownload, 4, {{}, Ids{4}, false}},
        // The user's own still pass.
        {Step::UsersDownload, 5, {Ids{5}, {}, false}}},
       SeveralFiles::Blocked},
      {"a second answer changes nothing",
       {{Step::PagesDownload, 1, {Ids{1}, {}, false}},
        {Step::PagesDownload, 2, {{}, {}, true}},
        {Step::Block, 0, {{}, Ids{2}, false}},
        {Step::Allow, 0, {}},
        {Step::PagesDownload, 3, {{}, Ids{3}, false}}},
       SeveralFiles::Blocked},
      {"a held download that ends is not started later",
       {{Step::PagesDownload, 1, {Ids{1}, {}, false}},
        {Step::PagesDownload, 2, {{}, {}, true}},
        {Step::Ended, 2, {}},
        {Step::Allow, 0, {}}},
       SeveralFiles::Allowed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DownloadAdmission admission;
    expect_steps(admission, c.steps);
    EXPECT_EQ(c.answer, admission.several_files());
  }
}

// A place is freed only by the end of a running download. With 1, 2 and 3 running, 4 and 5 wait;
// the end of 2 starts 4, and the end of 4 starts 5.
TEST(DownloadAdmission, AtMostThreeWriteAtOnceAndTheOthersWaitTheirTurn) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // Held and waiting differ: a held download needs an answer, a waiting one needs a place. With 1
  // running and 2 to 5 held, Allow starts 2 and 3, and 4 and 5 move on to waiting. The user's 6
  // and 7 then overtake them, while the page's 8 goes behind 5.
  const Case cases[] = {
      {"the fourth waits for the first to end",
       {{Step::UsersDownload, 1, {Ids{1}, {}, false}},
        {Step::UsersDownload, 2, {Ids{2}, {}, false}},
        {Step::UsersDownload, 3, {Ids{3}, {}, false}},
        {Step::UsersDownload, 4, {}},
        {Step::UsersDownload, 5, {}},
        {Step::Ended, 2, {Ids{4}, {}, false}},
        {Step::Ended, 4, {Ids{5}, {}, false}},
        {Step::Ended, 1, {}}}},
      {"a waiting download that ends gives up its turn",
       {{Step::UsersDownload, 1, {Ids{1}, {}, false}},
        {Step::UsersDownload, 2, {Ids{2}, {}, false}},
        {Step::UsersDownload, 3, {Ids{3}, {}, false}},
        {Step::UsersDownload, 4, {}},
        {Step::UsersDownload, 5, {}},
        {Step::Ended, 4, {}},
        {Step::Ended, 3, {Ids{5}, {}, false}}}},
      {"allowed ones beyond the room wait too",
       {{Step::PagesDownload, 1, {Ids{1}, {}, false}},
        {Step::PagesDownload, 2, {{}, {}, true}},
        {Step::PagesDownload, 3, {}},
        {Step::PagesDownload, 4, {}},
        {Step::PagesDownload, 5, {}},
        {Step::Allow, 0, {Ids{2, 3}, {}, false}},
        {Step::Ended, 1, {Ids{4}, {}, false}},
        {Step::Ended, 2, {Ids{5}, {}, false}}}},
      {"the user's waiting downloads go before the page's, each in order",
       {{Step::PagesDownload, 1, {Ids{1}, {}, false}},
        {Step::PagesDownload, 2, {{}, {}, true}},
        {Step::PagesDownload, 3, {}},
        {Step::PagesDownload, 4, {}},
        {Step::PagesDownload, 5, {}},
        {Step::Allow, 0, {Ids{2, 3}, {}, false}},
        {Step::UsersDownload, 6, {}},
        {Step::UsersDownload, 7, {}},
        {Step::Ended, 2, {Ids{6}, {}, false}},
        {Step::PagesDownload, 8, {}},
        {Step::Ended, 1, {Ids{7}, {}, false}},
        {Step::Ended, 3, {Ids{4}, {}, false}},
        {Step::Ended, 6, {Ids{5}, {}, false}},
        {Step::Ended, 7, {Ids{8}, {}, false}}}},
      {"held downloads take no place: the user's start while the page's are held",
       {{Step::PagesDownload, 1, {Ids{1}, {}, false}},
        {Step::PagesDownload, 2, {{}, {}, true}},
        {Step::PagesDownload, 3, {}},
        {Step::PagesDownload, 4, {}},
        {Step::PagesDownload, 5, {}},
        {Step::UsersDownload, 6, {Ids{6}, {}, false}},
        {Step::UsersDownload, 7, {Ids{7}, {}, false}},
        {Step::UsersDownload, 8, {}},
        {Step::Ended, 1, {Ids{8}, {}, false}}}},
      {"an end of one never started or already ended changes nothing",
       {{Step::UsersDownload, 1, {Ids{1}, {}, false}},
        {Step::Ended, 9, {}},
        {Step::Ended, 1, {}},
        {Step::Ended, 1, {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DownloadAdmission admission;
    expect_steps(admission, c.steps);
  }
}

}  // namespace
}  // namespace tolvi
