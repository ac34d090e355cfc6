// tolvi as the Debian package installs it, started from /usr/bin: the page
// loads, the bridge answers with the packaged version, and an update is
// offered for the page to show but not to install, since a packaged tolvi is
// updated by the next package. tests/packaging/deb_install_test.py installs
// the package, runs this test with TOLVI_E2E_INSTALLED_EXECUTABLE and
// TOLVI_E2E_INSTALLED_VERSION set, and removes the package again; the usual
// e2e run leaves it out.

#include <cstdlib>

#include "tolvi_test.h"

namespace e2e {
namespace {

/// The version offered; newer than any build.
constexpr const char* OFFERED_VERSION = "999.0.0";

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : value;
}

class InstalledPackage : public TolviTest {};

TEST_F(InstalledPackage, AnswersThePageAndOffersAnUpdateItDoesNotInstall) {
  const std::string executable = environment("TOLVI_E2E_INSTALLED_EXECUTABLE");
  const std::string version = environment("TOLVI_E2E_INSTALLED_VERSION");
  ASSERT_FALSE(executable.empty() || version.empty())
      << "run by deb_install_test.py, which sets TOLVI_E2E_INSTALLED_EXECUTABLE and "
         "TOLVI_E2E_INSTALLED_VERSION";
  const std::string manifest = R"({"version":")" + std::string(OFFERED_VERSION) + R"(","url":")" +
                               server_.origin() + R"(/release/tolvi.tar.gz",)" + R"("sha256":")" +
                               std::string(64, '0') + "\"}";
  server_.add_route("/updates/" TOLVI_E2E_MANIFEST_NAME, [manifest](const HttpRequest&) {
    return HttpResponse{200, "application/json", {}, manifest};
  });

  start_tolvi({.env = {{"TOLVI_UPDATE_URL", server_.origin() + "/updates"}},
               .executable = std::filesystem::path(executable)});
  const PageDocument page = wait_for_document();
  EXPECT_EQ(json(version), eval(page, "return window.tolviDesktop.version;"));
  const json offer = {{"version", OFFERED_VERSION}, {"install", false}, {"state", "available"}};
  json seen;
  EXPECT_TRUE(wait_until([&] {
    seen = eval(page, "return await window.tolviDesktop.updateState();");
    return seen == offer;
  })) << "the last update state the page saw: "
      << seen.dump();
  quit_and_expect_clean_exit(page);
}

}  // namespace
}  // namespace e2e
