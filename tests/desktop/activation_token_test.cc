/*
 * Checks which activation tokens are accepted, which environment variable supplies one, and how
 * long a received token can be used. Environment and time are passed in as values, so the tests
 * neither change the process environment nor sleep. The last test plays a list of receive and take
 * steps against one PendingActivationToken, whose state carries over from step to step.
 */
#include "desktop/activation_token.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/environment.h"

namespace tolvi {
namespace {

using namespace std::chrono_literals;
using test_support::env_of;

TEST(ActivationToken, OnlyPrintableAsciiWithoutBlanksOfBoundedLengthIsValid) {
  struct Case {
    const char* name;
    std::string token;
    bool is_valid;
  };
  // The length rows are built from MAX_ACTIVATION_TOKEN_BYTES and follow it when it changes. The
  // NUL row passes its length, 6, because a plain literal would end at the NUL and leave "to",
  // which is valid.
  const Case cases[] = {
      {"X11 startup id", "launcher-1234-host-tolvi-0_TIME5678", true},
      {"Wayland token", "a1b2c3d4-e5f6:7/8+9=", true},
      {"one byte", "x", true},
      {"every printable byte", "!\"#$%&'()*+,-./09:;<=>?@AZ[\\]^_`az{|}~", true},
      {"at the length bound", std::string(MAX_ACTIVATION_TOKEN_BYTES, 't'), true},
      {"empty", "", false},
      {"one past the length bound", std::string(MAX_ACTIVATION_TOKEN_BYTES + 1, 't'), false},
      {"a space", "to ken", false},
      {"a tab", "to\tken", false},
      {"a line feed at the end", "token\n", false},
      {"a NUL", std::string("to\0ken", 6), false},
      {"DEL", "token\x7f", false},
      {"not ASCII", "t\xc3\xb6ken", false},
      {"a control byte", "\x01token", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.is_valid, is_valid_activation_token(c.token));
  }
}

TEST(ActivationToken, TheLaunchersTokenComesFromTheWaylandVariableElseTheX11One) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::string token;
  };
  // A token that is empty or invalid counts as absent, so the search goes on: "w l" in the Wayland
  // variable yields the X11 token "x". When neither variable holds a valid token the result is
  // empty.
  const Case cases[] = {
      {"neither", {}, ""},
      {"Wayland", {{"XDG_ACTIVATION_TOKEN", "wl-1"}}, "wl-1"},
      {"X11", {{"DESKTOP_STARTUP_ID", "x_TIME42"}}, "x_TIME42"},
      {"both", {{"XDG_ACTIVATION_TOKEN", "wl-1"}, {"DESKTOP_STARTUP_ID", "x_TIME42"}}, "wl-1"},
      {"Wayland empty",
       {{"XDG_ACTIVATION_TOKEN", ""}, {"DESKTOP_STARTUP_ID", "x_TIME42"}},
       "x_TIME42"},
      {"Wayland invalid", {{"XDG_ACTIVATION_TOKEN", "w l"}, {"DESKTOP_STARTUP_ID", "x"}}, "x"},
      {"X11 invalid", {{"DESKTOP_STARTUP_ID", "x\n"}}, ""},
      {"X11 too long",
       {{"DESKTOP_STARTUP_ID", std::string(MAX_ACTIVATION_TOKEN_BYTES + 1, 'x')}},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.token, launch_activation_token(env_of(c.env)));
  }
}

TEST(PendingActivationToken, ServesTheNextShowOnceWhileFresh) {
  using Clock = PendingActivationToken::Clock;
  // Steps give their time as an offset from this point.
  const Clock::time_point t0 = Clock::time_point{} + 1000s;
  struct Step {
    enum Kind { Receive, Take };
    Kind kind;
    Clock::duration at;
    std::string token;  // received, or expected from take
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // The lifetime includes its last instant: a take at exactly ACTIVATION_TOKEN_LIFETIME succeeds
  // and one 1 ms later gets nothing. A token received at 5 s counts from there, not from the first
  // arrival. The fixed offsets also limit the constant: a take after 1 s has to succeed and one
  // after 60 s has to fail, so a lifetime outside that span needs other rows.
  const Case cases[] = {
      {"nothing received", {{Step::Take, 0s, ""}}},
      {"taken at once", {{Step::Receive, 0s, "a"}, {Step::Take, 0s, "a"}}},
      {"taken at the end of its life",
       {{Step::Receive, 0s, "a"}, {Step::Take, ACTIVATION_TOKEN_LIFETIME, "a"}}},
      {"expired", {{Step::Receive, 0s, "a"}, {Step::Take, ACTIVATION_TOKEN_LIFETIME + 1ms, ""}}},
      {"used once", {{Step::Receive, 0s, "a"}, {Step::Take, 1s, "a"}, {Step::Take, 2s, ""}}},
      {"an expired one is gone too",
       {{Step::Receive, 0s, "a"}, {Step::Take, 60s, ""}, {Step::Take, 61s, ""}}},
      {"the newer replaces the older",
       {{Step::Receive, 0s, "a"}, {Step::Receive, 1s, "b"}, {Step::Take, 2s, "b"}}},
      {"the newer lives from its own arrival",
       {{Step::Receive, 0s, "a"},
        {Step::Receive, 5s, "b"},
        {Step::Take, 5s + ACTIVATION_TOKEN_LIFETIME, "b"}}},
      {"each show its own",
       {{Step::Receive, 0s, "a"},
        {Step::Take, 0s, "a"},
        {Step::Receive, 1s, "b"},
        {Step::Take, 1s, "b"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new object for each case, so no token is left over from the row before.
    PendingActivationToken pending;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      const Step& step = c.steps[i];
      if (step.kind == Step::Receive) {
        pending.received(step.token, t0 + step.at);
      } else {
        EXPECT_EQ(step.token, pending.take(t0 + step.at));
      }
    }
  }
}

}  // namespace
}  // namespace tolvi
