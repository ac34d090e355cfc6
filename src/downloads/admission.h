#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <set>
#include <vector>

namespace tolvi {

/// At most this many downloads write at once; the others wait their turn.
inline constexpr std::size_t MAX_RUNNING_DOWNLOADS = 3;

/// What the user said to the question whether the page may save several
/// files.
enum class SeveralFiles {
  /// Not asked yet, or no answer yet.
  Unanswered,
  Allowed,
  Blocked,
};

/// What the adapter is to do after a change: the downloads to start writing
/// now, those to cancel (nothing written, nothing told), and whether to ask
/// the user now.
struct AdmissionSteps {
  std::vector<std::uint64_t> to_start;
  std::vector<std::uint64_t> to_cancel;
  bool should_ask = false;
  bool operator==(const AdmissionSteps&) const = default;
};

/// Which downloads may write, and when, as a browser decides it: a download
/// the user started (is_users_download) is saved; so is the first one of a
/// run that the page started on its own. Any further one the page starts on
/// its own is held, and the user is asked once whether the page may save
/// several files: allowed, the held ones are saved and later ones pass for
/// the rest of the run; blocked (or the question closed), they are
/// cancelled, and so is every later one, without asking again. Of the
/// downloads let through, at most MAX_RUNNING_DOWNLOADS write at once; the
/// rest wait, the user's before the page's, each in the order they came, so
/// that what the page piles up never keeps the user's own waiting. A held
/// download takes no place among the running ones. Time-free: the adapter
/// says whose a download is.
class DownloadAdmission {
 public:
  /// Download `id` has its name and is ready to write.
  AdmissionSteps arrived(std::uint64_t id, bool is_users);
  /// Download `id` has ended, whichever way (also one held or waiting).
  AdmissionSteps ended(std::uint64_t id);
  /// The user answered the question.
  AdmissionSteps answered(bool is_allowed);

  SeveralFiles several_files() const { return several_files_; }

 private:
  /// Lets `id` through: it writes at once where there is room, else waits.
  void admit(std::uint64_t id, bool is_users, AdmissionSteps& steps);
  /// Starts waiting downloads while there is room.
  void fill_slots(AdmissionSteps& steps);

  SeveralFiles several_files_ = SeveralFiles::Unanswered;
  bool has_asked_ = false;
  bool was_one_let_through_ = false;
  std::set<std::uint64_t> running_;
  std::deque<std::uint64_t> users_waiting_;
  std::deque<std::uint64_t> pages_waiting_;
  std::vector<std::uint64_t> held_;
};

}  // namespace tolvi
