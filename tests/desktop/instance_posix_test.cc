// The single instance's files and socket, on real folders and real Unix
// sockets: which folder the socket goes in, what a hand-off learns from the
// instance, a listener that stops, and the data directory's lock.
#include "desktop/instance_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/reports.h"
#include "support/child_process.h"
#include "support/files.h"

// POSIX leaves this declaration to the program. The spawn in the lock test passes it on so that
// the child gets the test's environment.
extern char** environ;

namespace tolvi {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Kind = InstanceFolder::Kind;

/// Someone else than the tests' user.
constexpr uid_t OTHER_USER = 65534;

// Uses lstat, so a link reports its own mode and not its target's. A path that cannot be read
// gives 0, which never equals the 0700 or 0755 the checks expect.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

/// A directory at `path` with exactly `mode`.
fs::path make_dir(const fs::path& path, mode_t mode) {
  fs::create_directories(path);
  // The mode is set separately because the umask would cut bits from it at creation, and because
  // the directory may exist already. Parents created on the way keep their default modes.
  if (chmod(path.c_str(), mode) != 0) throw std::runtime_error("chmod " + path.string());
  return path;
}

// Changing the owner takes root, so a case that calls this must set needs_root. A failure is
// recorded but does not stop the test.
fs::path give_away(const fs::path& dir) {
  if (chown(dir.c_str(), OTHER_USER, OTHER_USER) != 0) ADD_FAILURE() << "chown " << dir;
  return dir;
}

sockaddr_un address_of(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The comparison is >= to leave room for the terminating zero. On Linux sun_path has 108 bytes,
  // so a path of 107 bytes fits and one of 108 does not. The zero itself comes from the empty
  // initialiser above.
  if (path.native().size() >= sizeof(address.sun_path)) throw std::runtime_error("path too long");
  std::memcpy(address.sun_path, path.c_str(), path.native().size());
  return address;
}

/// A Unix socket bound at `path`, listening when `listens`.
class RawSocket {
 public:
  RawSocket(const fs::path& path, bool listens) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = address_of(path);
    // Binding creates the socket file and fails if the path already exists. Without the listen,
    // the file is there but connections to it are refused.
    if (fd_ < 0 || bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        (listens && listen(fd_, 16) != 0)) {
      throw std::runtime_error("cannot bind " + path.string() + ": " + std::strerror(errno));
    }
  }
  ~RawSocket() { close(); }
  RawSocket(const RawSocket&) = delete;
  RawSocket& operator=(const RawSocket&) = delete;

  int fd() const { return fd_; }
  // Clearing the descriptor makes a second call, such as the destructor's, do nothing instead of
  // closing a number that may be in use again. The socket file stays behind, as closing does not
  // remove it.
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Connecting to a listening Unix socket succeeds once it is queued, before anyone accepts it. True
// therefore means that something listens at the path, not that it answers.
bool can_connect(const fs::path& path) {
  const UniqueFd client(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_un address = address_of(path);
  return connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// --- The socket's folder ---------------------------------------------------

/// One arrangement of folders and the folder the socket goes in.
struct FolderCase {
  const char* name;
  /// Arranges the tree under `root`; returns the folders in the order a
  /// start asks them.
  std::function<std::vector<InstanceFolder>(const fs::path& root)> arrange;
  /// The socket's path, or "error: " and the whole error.
  std::function<std::string(const fs::path& root)> outcome;
  /// Checks of the tree afterwards.
  std::function<void(const fs::path& root)> check = [](const fs::path&) {};
  /// Gives a folder to OTHER_USER.
  bool needs_root = false;
};

// gtest would otherwise print the bytes of the struct, since it cannot print the functions in it.
void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }

// These three only build paths and create nothing. A case's arrange makes the folders it needs,
// and the checks rely on the others being absent until the code under test creates them.
fs::path runtime_path(const fs::path& root) { return root / "run"; }
fs::path data_path(const fs::path& root) { return root / "home/.local/share/tolvi"; }
fs::path temp_path(const fs::path& root) { return root / "tmp/tolvi-1000"; }
/// A folder whose socket path does not fit in a Unix socket address.
fs::path long_path(const fs::path& root, char letter) {
  // The 100 letters, "/tolvi" and "/tolvi.sock" alone come to 117 bytes, beyond the 107 that fit,
  // whatever the root. The letter keeps the runtime, data and temporary paths apart in the error
  // text.
  return root / std::string(100, letter) / "tolvi";
}

std::vector<InstanceFolder> three(const fs::path& runtime, const fs::path& data,
                                  const fs::path& temp) {
  // The order is part of the test: the first folder that will do gets the socket.
  return {{runtime, Kind::Runtime},
          {data, Kind::Private, DataDirPlace::Own},
          {temp, Kind::Private, DataDirPlace::Shared}};
}

/// The usual three folders, the runtime directory arranged by `runtime`.
std::function<std::vector<InstanceFolder>(const fs::path&)> with_runtime(
    std::function<void(const fs::path& runtime)> runtime) {
  // Captured by value because the returned function is stored in the table and runs long after
  // this call has ended.
  return [runtime](const fs::path& root) {
    runtime(runtime_path(root));
    return three(runtime_path(root), data_path(root), temp_path(root));
  };
}

std::string socket_in(const fs::path& folder) { return (folder / "tolvi.sock").string(); }

// Builds the table on the first call and keeps it, so the returned reference stays valid. A row
// gives name, arrange and outcome; check and needs_root may be left out and then keep their
// defaults, no check and no need for root.
const std::vector<FolderCase>& folder_cases() {
  static const std::vector<FolderCase> all = {
      {"a private runtime directory",
       with_runtime([](const fs::path& run) { make_dir(run, 0700); }),
       [](const fs::path& root) { return socket_in(runtime_path(root)); },
       [](const fs::path& root) { EXPECT_FALSE(test_support::exists(data_path(root))); }},
      {"a runtime directory others may enter",
       with_runtime([](const fs::path& run) { make_dir(run, 0755); }),
       [](const fs::path& root) { return socket_in(data_path(root)); },
       [](const fs::path& root) {
         // Not the start's to change; the data directory is made private.
         EXPECT_EQ(0755u, mode_of(runtime_path(root)));
         EXPECT_EQ(0700u, mode_of(data_path(root)));
       }},
      {"a runtime directory of mode 0500",
       with_runtime([](const fs::path& run) { make_dir(run, 0500); }),
       [](const fs::path& root) { return socket_in(data_path(root)); }},
      {"a link to a private runtime directory", with_runtime([](const fs::path& run) {
         // The target is private and the user's own, so the link itself is the only reason left to
         // refuse the folder.
         make_dir(run.parent_path() / "elsewhere", 0700);
         fs::create_directory_symlink(run.parent_path() / "elsewhere", run);
       }),
       [](const fs::path& root) { return socket_in(data_path(root)); }},
      {"a link to a private runtime directory, named with a trailing slash",
       [](const fs::path& root) {
         make_dir(root / "elsewhere", 0700);
         fs::create_directory_symlink(root / "elsewhere", runtime_path(root));
         // With a trailing slash the system resolves the link even for calls that otherwise stop
         // at it, so the path looks like a plain directory. The folder must be refused all the
         // same.
         return three(runtime_path(root).string() + "/", data_path(root), temp_path(root));
       },
       [](const fs::path& root) { return socket_in(data_path(root)); }},
      {"a runtime directory that is a file",
       with_runtime([](const fs::path& run) { test_support::write_file(run, "", 0700); }),
       [](const fs::path& root) { return socket_in(data_path(root)); }},
      {"no runtime directory", with_runtime([](const fs::path&) {}),
       [](const fs::path& root) { return socket_in(data_path(root)); },
       [](const fs::path& root) { EXPECT_FALSE(test_support::exists(runtime_path(root))); }},
      {"another user's runtime directory",
       with_runtime([](const fs::path& run) { give_away(make_dir(run, 0700)); }),
       [](const fs::path& root) { return socket_in(data_path(root)); }, [](const fs::path&) {},
       true},
      {"a runtime directory too deep for a socket",
       [](const fs::path& root) {
         // The folder is made private so that its length is the only thing wrong with it.
         make_dir(long_path(root, 'r'), 0700);
         return three(long_path(root, 'r'), data_path(root), temp_path(root));
       },
       [](const fs::path& root) { return socket_in(data_path(root)); }},
      {"runtime and data directory too deep: the user's temporary folder",
       [](const fs::path& root) {
         make_dir(long_path(root, 'r'), 0700);
         return three(long_path(root, 'r'), long_path(root, 'd'), temp_path(root));
       },
       [](const fs::path& root) { return socket_in(temp_path(root)); },
       [](const fs::path& root) {
         // The data directory's path is too long as well, and it must not be created on the way to
         // the temporary folder.
         EXPECT_FALSE(test_support::exists(long_path(root, 'd')));
         EXPECT_EQ(0700u, mode_of(temp_path(root)));
       }},
      {"the user's temporary folder open to others is made private",
       [](const fs::path& root) {
         // Unlike a runtime directory open to others, which is passed over unchanged, a private
         // folder of the user's own is tightened from 0755 to 0700 and used.
         make_dir(temp_path(root), 0755);
         return std::vector<InstanceFolder>{{temp_path(root), Kind::Private, DataDirPlace::Shared}};
       },
       [](const fs::path& root) { return socket_in(temp_path(root)); },
       [](const fs::path& root) { EXPECT_EQ(0700u, mode_of(temp_path(root))); }},
      {"another user made the temporary folder first",
       [](const fs::path& root) {
         // This is the only folder on offer, so refusing it makes the whole choice fail. The check
         // afterwards expects its mode to be untouched.
         give_away(make_dir(temp_path(root), 0755));
         return std::vector<InstanceFolder>{{temp_path(root), Kind::Private, DataDirPlace::Shared}};
       },
       [](const fs::path& root) {
         return "error: no folder for the single-instance socket: cannot use folder " +
                temp_path(root).string() + ": it belongs to another user";
       },
       [](const fs::path& root) { EXPECT_EQ(0755u, mode_of(temp_path(root))); }, true},
      {"the temporary folder is a link to a folder of the user",
       [](const fs::path& root) {
         make_dir(root / "mine", 0700);
         // The link's parent folder has to exist before the link can be made in it.
         fs::create_directories(temp_path(root).parent_path());
         fs::create_directory_symlink(root / "mine", temp_path(root));
         return std::vector<InstanceFolder>{{temp_path(root), Kind::Private, DataDirPlace::Shared}};
       },
       [](const fs::path& root) {
         // The link is refused although its target belongs to the user and has mode 0700; the
         // reason given is the system's text for ENOTDIR.
         return "error: no folder for the single-instance socket: cannot use folder " +
                temp_path(root).string() + ": Not a directory";
       }},
      {"every path too deep",
       [](const fs::path& root) {
         make_dir(long_path(root, 'r'), 0700);
         return three(long_path(root, 'r'), long_path(root, 'd'), long_path(root, 't'));
       },
       [](const fs::path& root) {
         // When no folder will do, the error lists one reason per folder, in the order asked and
         // joined by "; ". Only the runtime directory is called that; the other two are both
         // "folder".
         const std::string too_long = ": the socket's path would be too long";
         return "error: no folder for the single-instance socket: cannot use runtime directory " +
                long_path(root, 'r').string() + too_long + "; cannot use folder " +
                long_path(root, 'd').string() + too_long + "; cannot use folder " +
                long_path(root, 't').string() + too_long;
       },
       [](const fs::path& root) {
         EXPECT_FALSE(test_support::exists(long_path(root, 'd')));
         EXPECT_FALSE(test_support::exists(long_path(root, 't')));
       }},
  };
  return all;
}

class SocketFolder : public ::testing::TestWithParam<FolderCase> {};

TEST_P(SocketFolder, GoesInTheFirstFolderThatIsTheUsersOwnAndShortEnough) {
  const FolderCase& c = GetParam();
  // Rows that give a folder away are skipped without root, so an ordinary user's run does not
  // cover them.
  if (c.needs_root && geteuid() != 0) {
    GTEST_SKIP() << "giving a folder to another user needs root";
  }
  const test_support::TempDir root("tolvi-instance");
  const std::vector<InstanceFolder> folders = c.arrange(root.path());
  const Expected<std::string> chosen = choose_instance_socket(folders);
  // Success and failure are folded into one string, so a row that expected a path shows the whole
  // error when the choice fails.
  EXPECT_EQ(c.outcome(root.path()), chosen ? *chosen : "error: " + chosen.error());
  c.check(root.path());
}

// gtest allows only letters, digits and underscores in these names, and they must be unique. "no
// runtime directory" becomes "no_runtime_directory"; two case names that differ only in
// punctuation would clash.
std::string folder_case_name(const ::testing::TestParamInfo<FolderCase>& info) {
  std::string name;
  for (const char* c = info.param.name; *c != '\0'; ++c) {
    // The cast matters because isalnum is undefined for negative values, which a plain char can
    // hold.
    name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, SocketFolder, ::testing::ValuesIn(folder_cases()),
                         folder_case_name);

// --- Hand-off and listener -------------------------------------------------

/// A loop's queue, as the listener posts to it.
struct Loop {
  // The queue's callback does nothing because no loop runs here; events wait until the test takes
  // them out.
  std::shared_ptr<EventQueue<AppEvent>> queue = std::make_shared<EventQueue<AppEvent>>([] {});
  AppSender sender() const { return AppSender(queue); }
  /// Every event posted so far.
  std::vector<AppEvent> events() const {
    // Popping empties the queue, so a second call returns only what was posted since the first.
    // The tests use that to show that nothing new arrived.
    std::vector<AppEvent> all;
    while (std::optional<AppEvent> event = queue->pop()) all.push_back(std::move(*event));
    return all;
  }
};

/// Serves one connection at a socket on a thread of its own, as `serve`
/// says, the way some other program at the socket would.
class OneConnection {
 public:
  OneConnection(const fs::path& path, std::function<void(int connection)> serve)
      : socket_(path, true), thread_([this, serve = std::move(serve)] {
          pollfd waiting{socket_.fd(), POLLIN, 0};
          // The wait is limited to five seconds so that a client that never connects cannot block
          // the join in the destructor for good.
          if (poll(&waiting, 1, 5000) != 1) return;
          const int connection = accept4(socket_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
          if (connection < 0) return;
          // The connection is closed right after this returns, so the function must not close it
          // itself. Bytes it has not read by then are lost.
          serve(connection);
          ::close(connection);
        }) {}
  // Waits for the serving thread, so the function it runs has finished before the socket is
  // closed.
  ~OneConnection() { thread_.join(); }
  OneConnection(const OneConnection&) = delete;
  OneConnection& operator=(const OneConnection&) = delete;

 private:
  // Must stay declared before the thread. Members are built in this order, so the socket is
  // already listening when the thread starts to poll it and when the constructor returns.
  RawSocket socket_;
  std::thread thread_;
};

/// Reads `connection` to its end, as every version of the listener does.
std::string read_to_end(int connection) {
  std::string bytes;
  char buffer[256];
  for (ssize_t got; (got = read(connection, buffer, sizeof buffer)) != 0;) {
    // A signal only interrupted the read, so it is tried again. Any other error ends the loop, and
    // the bytes read so far are returned.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

/// An instance's listener and its loop.
struct Running {
  // Declared before the listener so that it is destroyed after it: the queue outlives the thing
  // that posts to it.
  Loop loop;
  std::unique_ptr<InstanceListener> listener;
};

// Each row puts something different at the socket and states whether the hand-off may count as
// taken. A new start relies on this answer: a wrong true would mean that no window appears.
TEST(HandOff, CountsOnlyAShowTheInstanceTook) {
  const test_support::TempDir root("tolvi-instance");
  const fs::path path = root.path() / "tolvi.sock";
  struct Case {
    const char* name;
    /// What listens at the socket while the hand-off runs.
    std::function<std::shared_ptr<void>(const fs::path& path)> listen;
    bool is_taken;
  };
  // Makes a row's listen function for a real listener. The shared pointer to void keeps the loop
  // and listener alive while the hand-off runs and still destroys them correctly, since it
  // remembers the original type.
  const auto instance = [](bool has_ended) {
    return [has_ended](const fs::path& at) {
      auto running = std::make_shared<Running>();
      // Closed before the listener starts, so there is no moment at which a show could still reach
      // the loop.
      if (has_ended) running->loop.queue->close();
      running->listener =
          InstanceListener::start(at, AppReports{running->loop.sender()}.show_requested());
      EXPECT_TRUE(running->listener);
      return std::shared_ptr<void>(running);
    };
  };
  const std::vector<Case> cases = {
      {"an instance that runs", instance(false), true},
      {"an instance whose loop has ended", instance(true), false},
      {"an earlier version, which reads the show and closes",
       [](const fs::path& at) {
         return std::make_shared<OneConnection>(at,
                                                [](int c) { EXPECT_EQ("show", read_to_end(c)); });
       },
       true},
      {"a listener that closes with the show unread",
       [](const fs::path& at) {
         // Waits until the show has arrived but leaves it unread. On Linux, closing then gives the
         // client a connection reset instead of a plain end, which sets this row apart from the
         // one above that reads first.
         return std::make_shared<OneConnection>(at, [](int c) {
           pollfd readable{c, POLLIN, 0};
           EXPECT_EQ(1, poll(&readable, 1, 5000));
         });
       },
       false},
      {"a socket nobody listens at",
       [](const fs::path& at) { return std::make_shared<RawSocket>(at, false); }, false},
      {"no socket", [](const fs::path&) { return std::shared_ptr<void>(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A raw socket leaves its file behind, and the next bind to the same path would fail on it.
    fs::remove(path);
    {
      // Held in a scope of its own, so that the listener and any thread are gone before the next
      // row clears the path.
      const std::shared_ptr<void> listener = c.listen(path);
      EXPECT_EQ(c.is_taken, hand_off(path, ""));
    }
  }
}

TEST(InstanceListener, ServesUntilItStopsAndThenLeavesNoSocket) {
  const test_support::TempDir root("tolvi-instance");
  const fs::path path = root.path() / "tolvi.sock";
  // What an ended instance left behind is taken over.
  test_support::write_file(path, "left over\n");
  Loop loop;
  std::unique_ptr<InstanceListener> listener =
      InstanceListener::start(path, AppReports{loop.sender()}.show_requested());
  ASSERT_TRUE(listener);

  EXPECT_TRUE(hand_off(path, "launcher_TIME42"));
  EXPECT_TRUE(hand_off(path, ""));
  const std::vector<AppEvent> shown = {event::ShowWindow{"launcher_TIME42"}, event::ShowWindow{}};
  // The events are read without any waiting, so a hand-off may return true only after its show is
  // in the queue. The empty token arrives as a ShowWindow with nothing set.
  EXPECT_EQ(shown, loop.events());

  listener->stop();
  EXPECT_FALSE(test_support::exists(path));
  EXPECT_FALSE(can_connect(path));
  // Once stopped, a hand-off has to fail instead of seeming to work, and the next line checks that
  // it posted nothing.
  EXPECT_FALSE(hand_off(path, ""));
  EXPECT_EQ(std::vector<AppEvent>{}, loop.events());
  // A second stop, and destroying a listener that has already stopped, must both work.
  listener->stop();
  listener.reset();
}

TEST(InstanceListener, ALinkComesWithTheShowThatFollowsIt) {
  const test_support::TempDir root("tolvi-instance");
  const fs::path path = root.path() / "tolvi.sock";
  Loop loop;
  std::unique_ptr<InstanceListener> listener =
      InstanceListener::start(path, AppReports{loop.sender()}.show_requested());
  ASSERT_TRUE(listener);
  const std::string longest = "tolvi://" + std::string(MAX_LINK_BYTES - 8, 'l');

  EXPECT_TRUE(hand_off(path, "launcher_TIME42", "tolvi://bot/b2?x=%C3%A4"));
  EXPECT_TRUE(hand_off(path, "", longest));
  // The show of a start without a link gets none.
  EXPECT_TRUE(hand_off(path, ""));
  // A start that only asks whether an instance is there changes nothing.
  EXPECT_TRUE(is_instance_listening(path));
  const std::vector<AppEvent> handed = {
      event::OpenUrl{"tolvi://bot/b2?x=%C3%A4", "launcher_TIME42"},
      event::OpenUrl{longest, ""},
      event::ShowWindow{},
  };
  // A link and its show arrive as one OpenUrl carrying the token, not as two events. Three
  // hand-offs make three events in order, and the percent escapes come through undecoded.
  EXPECT_EQ(handed, loop.events());

  listener->stop();
  EXPECT_FALSE(is_instance_listening(path));
}

TEST(InstanceListener, StopsInTheMiddleOfARequestAndSaysSo) {
  const test_support::TempDir root("tolvi-instance");
  const fs::path path = root.path() / "tolvi.sock";
  Loop loop;
  std::unique_ptr<InstanceListener> listener =
      InstanceListener::start(path, AppReports{loop.sender()}.show_requested());
  ASSERT_TRUE(listener);
  // A client that has sent its show but not yet ended its side.
  const UniqueFd client(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_un address = address_of(path);
  ASSERT_EQ(0, connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address));
  // Sends four bytes without a terminating zero. MSG_NOSIGNAL makes a closed peer an error the
  // assertion can report, where SIGPIPE would end the whole test program.
  ASSERT_EQ(4, send(client.get(), "show", 4, MSG_NOSIGNAL));
  // Gives the listener time to accept and read, so that the stop falls in the middle of the
  // request. Nothing visible from outside marks that moment.
  std::this_thread::sleep_for(50ms);

  const auto began = std::chrono::steady_clock::now();
  listener->stop();
  // Well before the client's half second is up.
  EXPECT_LT(std::chrono::steady_clock::now() - began, 400ms);
  // Reading to the end also shows that the listener closed the connection; otherwise this would
  // block.
  EXPECT_EQ(ENDING_REPLY, read_to_end(client.get()));
  // All of "show" had arrived, yet no event may be posted: the client was told that the instance
  // is ending, so it must not be counted here too.
  EXPECT_EQ(std::vector<AppEvent>{}, loop.events());
}

TEST(InstanceListener, LeavesASocketThatIsNoLongerItsOwn) {
  const test_support::TempDir root("tolvi-instance");
  const fs::path path = root.path() / "tolvi.sock";
  Loop loop;
  std::unique_ptr<InstanceListener> listener =
      InstanceListener::start(path, AppReports{loop.sender()}.show_requested());
  ASSERT_TRUE(listener);
  // Another instance took the path over meanwhile.
  fs::remove(path);
  // The path is the same but the socket file is a new one, so the listener cannot go by the name
  // when it decides whether to remove it.
  const RawSocket other(path, true);
  listener->stop();
  EXPECT_TRUE(test_support::exists(path));
  EXPECT_TRUE(can_connect(path));
}

// --- The data directory's lock ---------------------------------------------

TEST(DataDirLock, OneHolderAtATimeAndStartsWaitForItBriefly) {
  const test_support::TempDir root("tolvi-instance");
  const fs::path dir = root.path() / "data";
  make_dir(dir, 0700);

  Expected<DataDirLock> first = lock_data_dir(dir, 0ms);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(0600u, mode_of(dir / "instance.lock"));

  // Someone holds it all along: the start gives up after its wait.
  const auto began = std::chrono::steady_clock::now();
  // This conflicts within a single process because flock belongs to the open file description, not
  // to the process: a second open of the same file is a second contender.
  const Expected<DataDirLock> second = lock_data_dir(dir, 300ms);
  EXPECT_GE(std::chrono::steady_clock::now() - began, 300ms);
  ASSERT_FALSE(second);
  EXPECT_EQ("another tolvi still uses data directory " + dir.string(), second.error());

  // The holder lets go while the next one waits: it gets the lock.
  std::thread ending([&] {
    // The pause lets the call below start waiting first, so that the lock changes hands during the
    // wait.
    std::this_thread::sleep_for(200ms);
    // Replacing the value destroys the held lock, which closes its file and releases it.
    first = unexpected("ended");
  });
  const Expected<DataDirLock> next = lock_data_dir(dir, 5s);
  ending.join();
  ASSERT_TRUE(next) << next.error();
  // The lock just gained must still be held, so one more try without waiting fails.
  EXPECT_FALSE(lock_data_dir(dir, 0ms));
}

// A child that inherits the lock file's descriptor shares the lock, which lasts until every copy
// is closed. An instance that ended would then keep its successor out for as long as such a
// program ran.
TEST(DataDirLock, ProgramsTheInstanceStartsDoNotHoldIt) {
  const test_support::TempDir root("tolvi-instance");
  const fs::path dir = make_dir(root.path() / "data", 0700);
  Expected<DataDirLock> lock = lock_data_dir(dir, 0ms);
  ASSERT_TRUE(lock) << lock.error();
  // A program started as a plain spawn starts, with every descriptor not
  // marked close-on-exec.
  pid_t child = 0;
  const char* argv[] = {"sleep", "30", nullptr};
  ASSERT_EQ(0, posix_spawnp(&child, "sleep", nullptr, nullptr, const_cast<char**>(argv), environ));
  // Closes this process's copy while the child still sleeps. If the child had one too, the next
  // try, which does not wait, would fail.
  lock = unexpected("ended");
  const Expected<DataDirLock> next = lock_data_dir(dir, 0ms);
  // The child is killed and reaped before the result is checked, so it is not left to sleep out
  // its 30 seconds.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_TRUE(next) << next.error();
}

// Locking does not create the data directory; a missing one is an error that names the folder and
// the system's reason.
TEST(DataDirLock, ADataDirectoryThatCannotHoldTheLockSaysWhy) {
  const test_support::TempDir root("tolvi-instance");
  const fs::path missing = root.path() / "missing";
  const Expected<DataDirLock> lock = lock_data_dir(missing, 0ms);
  ASSERT_FALSE(lock);
  EXPECT_EQ("cannot lock data directory " + missing.string() + ": No such file or directory",
            lock.error());
}

TEST(DataDirLock, AFileSystemWithoutLocksLetsTheStartRunOnAndSaysWhy) {
  struct Case {
    const char* fault;
    std::string outcome;
  };
  const test_support::TempDir root("tolvi-instance");
  const fs::path dir = make_dir(root.path() / "data", 0700);
  const Case cases[] = {
      // NFSv3 without a lock daemon; file systems without flock; NFS where
      // the file is not open for writing.
      {"ENOLCK", "unlocked: No locks available"},
      {"EOPNOTSUPP", "unlocked: Operation not supported"},
      {"EBADF", "unlocked: Bad file descriptor"},
      // Any other failure still ends the start.
      {"EIO", "cannot lock data directory " + dir.string() + ": Input/output error"},
      {nullptr, "locked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault != nullptr ? c.fault : "no fault");
    // This is the whole environment the probe is given, so the last row, which adds nothing to it,
    // runs without the preloaded library.
    std::vector<std::string> env = {"PATH=" + test_support::search_path()};
    if (c.fault != nullptr) {
      // The fault is loaded only into the probe, which is why a separate program takes the lock:
      // flock in this process keeps working for the check after the loop.
      env.push_back(std::string("LD_PRELOAD=") + TOLVI_FLOCK_FAULT);
      env.push_back(std::string("TOLVI_FLOCK_FAULT=") + c.fault);
    }
    const test_support::CommandResult result =
        test_support::run_command({TOLVI_DATA_DIR_LOCK_PROBE, dir.string()}, env);
    // This holds for the EIO row too: the probe returns 0 even when it prints an error, and 2 only
    // for wrong arguments.
    ASSERT_TRUE(result) << result.err;
    EXPECT_EQ(std::vector<std::string>{c.outcome}, test_support::lines_of(result.out));
  }
  // The lock file is open for writing when it is locked: NFS needs that.
  const Expected<DataDirLock> lock = lock_data_dir(dir, 0ms);
  ASSERT_TRUE(lock) << lock.error();
  ASSERT_TRUE(lock->file.is_open());
  // F_GETFL returns other flags as well, so the mask keeps just the access mode for the
  // comparison.
  EXPECT_EQ(O_RDWR, fcntl(lock->file.get(), F_GETFL) & O_ACCMODE);
}

}  // namespace
}  // namespace tolvi
