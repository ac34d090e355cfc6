/*
 * Checks translated messages and the paths that decide where catalogs are looked for. The German
 * text is itself the message key, so a missing catalog or an unusable translation shows German,
 * not an error. The message tests set a locale per case and compare finished strings; one of them
 * builds its own catalog with msgfmt. The path tests work on strings alone and need none of the
 * named files.
 */
#include "base/translate.h"

#include <gtest/gtest.h>
#include <libintl.h>

#include <filesystem>
#include <string>

#include "support/child_process.h"
#include "support/files.h"
#include "support/test_locales.h"

namespace tolvi {
namespace {

using test_support::ScopedLocale;

TEST(Translate, SpeaksTheLocalesLanguageAndGermanWhereNoCatalogIsFound) {
  struct Case {
    std::string locale;
    std::string quit;
    std::string notifications;
    std::string one_second;
    std::string seconds;
  };
  const std::string german_second =
      "Die Anwendung wird in 1 Sekunde neu geladen. Sie können sie auch jetzt neu laden.";
  const std::string german_seconds =
      "Die Anwendung wird in 16 Sekunden neu geladen. Sie können sie auch jetzt neu laden.";
  const std::string english_second = "It will be reloaded in 1 second. You can also reload it now.";
  const std::string english_seconds =
      "It will be reloaded in 16 seconds. You can also reload it now.";
  // The choice of singular or plural has to work without a catalog too: in the "C" row the count 1
  // takes the singular German text and 16 the plural one, each with the number in place of %d.
  const Case cases[] = {
      {"C", "Kelbor beenden", "Mitteilungen", german_second, german_seconds},
      {"C.UTF-8", "Kelbor beenden", "Mitteilungen", german_second, german_seconds},
      {"de_DE.UTF-8", "Kelbor beenden", "Mitteilungen", german_second, german_seconds},
      {"en_US.UTF-8", "Quit Kelbor", "Notifications", english_second, english_seconds},
      // No catalog of its own: the language's.
      {"en_GB.UTF-8", "Quit Kelbor", "Notifications", english_second, english_seconds},
      // No catalog for the language at all: the originals.
      {"fr_FR.UTF-8", "Kelbor beenden", "Mitteilungen", german_second, german_seconds},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    // Declared inside the loop, so each case has a locale object of its own that ends before the
    // next one is made.
    const ScopedLocale locale(c.locale);
    EXPECT_EQ(c.quit, tr("%s beenden", "Kelbor"));
    EXPECT_EQ(c.notifications, std::string(tr("Mitteilungen")));
    const char* singular =
        "Die Anwendung wird in %d Sekunde neu geladen. Sie können sie auch jetzt neu laden.";
    const char* plural =
        "Die Anwendung wird in %d Sekunden neu geladen. Sie können sie auch jetzt neu laden.";
    EXPECT_EQ(c.one_second, tr_count(singular, plural, 1));
    EXPECT_EQ(c.seconds, tr_count(singular, plural, 16));
  }
}

TEST(Translate, TakesTheValueAsItIsInEveryLanguage) {
  struct Case {
    std::string locale;
    std::string value;
    std::string expected;
  };
  // A value is data, not a format. If "50%s %d %n" were itself expanded, its placeholders would
  // ask for arguments that nobody passed. The last row holds the German word "neu" in the value:
  // it stays, and just the message around it is translated, giving "Zoë · neu · new".
  const Case cases[] = {
      {"C", "50%s %d %n", "50%s %d %n · neu"},
      {"en_US.UTF-8", "50%s %d %n", "50%s %d %n · new"},
      {"C", "", " · neu"},
      {"en_US.UTF-8", "Zoë · neu", "Zoë · neu · new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale + " " + c.value);
    const ScopedLocale locale(c.locale);
    EXPECT_EQ(c.expected, tr("%s · neu", c.value));
  }
}

TEST(Translate, KeepsTheOriginalWhereATranslationLostItsPlaceholder) {
  // A catalog that msgfmt --check would refuse, as a careless translator
  // could make it elsewhere.
  const test_support::TempDir dir("tolvi-translate-test");
  const std::string po = (dir.path() / "en.po").string();
  // The translations of "%s beenden" and of both plural forms lack their placeholder, so using
  // them would drop the name or the number. "Mitteilungen" has no placeholder and a sound
  // translation, which makes it the control for the checks below.
  test_support::write_file(po,
                           "msgid \"\"\n"
                           "msgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n"
                           "\"Plural-Forms: nplurals=2; plural=(n != 1);\\n\"\n"
                           "msgid \"%s beenden\"\n"
                           "msgstr \"Quit\"\n"
                           "msgid \"%d Sekunde\"\n"
                           "msgid_plural \"%d Sekunden\"\n"
                           "msgstr[0] \"a second\"\n"
                           "msgstr[1] \"seconds\"\n"
                           "msgid \"Mitteilungen\"\n"
                           "msgstr \"Notes\"\n");
  // gettext looks for language/LC_MESSAGES/domain.mo below the bound directory, so the file name
  // has to agree with TEXT_DOMAIN. The folder "en" also serves en_US.UTF-8, because gettext falls
  // back from the territory to the language.
  const auto catalog = dir.path() / "en" / "LC_MESSAGES" / "tolvi.mo";
  std::filesystem::create_directories(catalog.parent_path());
  // Runs msgfmt without --check, which would refuse these entries. The ASSERT ends the test if no
  // catalog could be made, as the German results below would then prove nothing.
  ASSERT_TRUE(test_support::run_command({"msgfmt", "-o", catalog.string(), po}));

  const ScopedLocale locale("en_US.UTF-8");
  bindtextdomain(TEXT_DOMAIN, dir.path().c_str());
  EXPECT_EQ("Notes", std::string(tr("Mitteilungen")));  // the catalog is the one read
  EXPECT_EQ("Kelbor beenden", tr("%s beenden", "Kelbor"));
  // The fallback still follows the count: 16 takes the plural original and 1 the singular, though
  // the catalog has an entry for both forms.
  EXPECT_EQ("16 Sekunden", tr_count("%d Sekunde", "%d Sekunden", 16));
  EXPECT_EQ("1 Sekunde", tr_count("%d Sekunde", "%d Sekunden", 1));
}

TEST(LocaleDirBeside, IsShareLocaleOfTheExecutablesPrefix) {
  struct Case {
    std::string executable;
    std::string expected;
  };
  // The last two parts of the path, bin and the program, give way to share/locale: /usr/bin/tolvi
  // has the prefix /usr. With /bin/tolvi the prefix is the root, and the result must not start
  // with two slashes.
  const Case cases[] = {
      {"/usr/bin/tolvi", "/usr/share/locale"},
      {"/home/ada/.local/bin/tolvi", "/home/ada/.local/share/locale"},
      {"/tmp/tolvi-update-x/Tolvi/bin/tolvi", "/tmp/tolvi-update-x/Tolvi/share/locale"},
      {"/bin/tolvi", "/share/locale"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, locale_dir_beside(c.executable)) << c.executable;
  }
}

TEST(Translate, OnlyTheBuildTreesOwnExecutableIsTheBuildTrees) {
  struct Case {
    const char* executable;
    const char* build_dir;
    bool expected;
  };
  // The executable must lie directly in the build folder. A comparison of string beginnings would
  // wrongly accept both build2/tolvi and build/stage/Tolvi/bin/tolvi. A slash at the end of the
  // build folder makes no difference, but one at the end of the executable leaves no file name, so
  // the answer is false.
  const Case cases[] = {
      {"/home/ada/tolvi/build/tolvi", "/home/ada/tolvi/build", true},
      {"/home/ada/tolvi/build/tolvi", "/home/ada/tolvi/build/", true},
      {"/tolvi", "/", true},
      // Installed, or built elsewhere and copied: never the build tree's.
      {"/usr/bin/tolvi", "/home/ada/tolvi/build", false},
      {"/opt/tolvi/bin/tolvi", "/tmp/build-release-0.3.1", false},
      // A folder inside the build tree, or one whose name only begins alike.
      {"/home/ada/tolvi/build/stage/Tolvi/bin/tolvi", "/home/ada/tolvi/build", false},
      {"/home/ada/tolvi/build2/tolvi", "/home/ada/tolvi/build", false},
      {"/home/ada/tolvi/tolvi", "/home/ada/tolvi/build", false},
      // Nothing known of either.
      {"/home/ada/tolvi/build/tolvi", "", false},
      {"tolvi", "/home/ada/tolvi/build", false},
      {"/home/ada/tolvi/build/", "/home/ada/tolvi/build", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.executable) + " in " + c.build_dir);
    EXPECT_EQ(c.expected, is_build_tree_executable(c.executable, c.build_dir));
  }
}

}  // namespace
}  // namespace tolvi
