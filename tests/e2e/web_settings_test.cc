// What the shell turns on in WebKit beyond its defaults: spell checking for
// the user's languages that have a dictionary, and, for the web
// application's developers, the developer tools when TOLVI_INSPECTOR is 1.

#include <algorithm>

#include "tolvi_test.h"

namespace e2e {
namespace {

/// Runs the set-up probe in `mode` under the shared display; its one line.
std::string probe(const std::vector<std::string>& args, std::vector<std::string> env = {}) {
  std::vector<std::string> argv = {TOLVI_E2E_WEB_SETTINGS_PROBE};
  argv.insert(argv.end(), args.begin(), args.end());
  env.push_back("DISPLAY=" + shared_xvfb().display());
  env.push_back("PATH=" + test_support::search_path());
  const test_support::CommandResult result = test_support::run_command(argv, env);
  EXPECT_TRUE(result) << result.err;
  EXPECT_EQ("", result.err) << "something was printed";
  return result.out;
}

TEST(Spelling, OnForTheLocalesLanguagesThatHaveADictionary) {
  // The test machine has the en_US dictionary (hunspell-en-us) and none
  // for the made-up xx.
  struct Case {
    const char* name;
    std::vector<std::string> language_names;
    std::string outcome;
  };
  const Case cases[] = {
      {"English in the US", {"en_US.UTF-8", "en_US", "en", "C"}, "on: en_US"},
      {"a language without a dictionary", {"xx_XX.UTF-8", "xx_XX", "xx", "C"}, "off"},
      {"that language first, English second", {"xx_XX", "xx", "en_US", "en", "C"}, "on: en_US"},
      {"the C locale", {"C.UTF-8", "C"}, "off"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"spelling"};
    args.insert(args.end(), c.language_names.begin(), c.language_names.end());
    EXPECT_EQ(c.outcome + "\n", probe(args));
  }
}

TEST(DeveloperTools, OnOnlyWithTolviInspectorOne) {
  struct Case {
    std::vector<std::string> env;
    std::string outcome;
  };
  const Case cases[] = {
      {{"TOLVI_INSPECTOR=1"}, "developer extras on"},
      {{}, "developer extras off"},
      {{"TOLVI_INSPECTOR=0"}, "developer extras off"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env.empty() ? "unset" : c.env[0]);
    const TempDir data_dir;
    EXPECT_EQ(c.outcome + "\n", probe({"developer-tools", data_dir.path().string()}, c.env));
  }
}

}  // namespace
}  // namespace e2e
