// One running instance per user: the first start of the program claims a
// lock and listens on a local socket; a later start hands its argument list
// and working folder to it and ends.
//
// Where: an owner-only folder named after the application identifier under
// $XDG_RUNTIME_DIR (or, without one, "/tmp/<identifier>-<uid>", created 0700),
// holding "lock" (an flock held for the life of the running instance) and
// "socket" (a Unix stream socket). A folder that is not ours or is open to
// others is never used: the program then runs without the hand-over.
// Tests that start several independent instances at once give each its own
// XDG_RUNTIME_DIR, or the later ones hand over to the first.
//
// On Windows: a named mutex and a named pipe, both named after the
// application identifier and the user's security identifier; on_start then
// runs on a thread of the instance's own, one start after another.
//
// Use from run_app, before any window is created:
//
//   auto instance = vt::SingleInstance::claim_or_hand_over(vt::kAppIdentifier, argv, cwd);
//   if (!instance) return 0;          // handed over (or given up): exit status 0, no window
//   ... build the application, run setup_app ...
//   instance->listen([&](vt::SecondStart start) {           // on the GLib default main context
//     if (vt::accept_second_start(start, filter, keep_for_the_page))
//       emit "pending-open-files" (payload null) to every window;
//     unminimise and focus the window "main" (or open it when it is gone; it takes the files)
//   });
//   ... run the main loop; the instance object lives until the process ends ...
#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vt {

// What a later start hands over: its whole argument list (its program path
// first) and its working folder, exactly as it had them.
struct SecondStart {
  std::vector<std::string> args;
  std::string cwd;
  // The later start's startup notification id or activation token
  // (DESKTOP_STARTUP_ID, else XDG_ACTIVATION_TOKEN), empty without one: hand
  // it to gtk_window_set_startup_id before presenting "main" so the desktop
  // lets the running instance take the foreground.
  std::string startup_id;
};

// The bounds of one hand-over message, enforced by the running instance.
inline constexpr std::size_t kHandoverMaxBytes = 1024 * 1024;
inline constexpr std::size_t kHandoverMaxArgs = 4096;

struct HandoverTiming {
  // Looking for the running instance's socket: attempts and the pause between.
  int connect_attempts = 40;
  std::chrono::milliseconds connect_pause{25};
  // Sending the message and waiting for its receipt, in all.
  std::chrono::milliseconds delivery{10000};
};

class SingleInstance {
 public:
  // Becomes the running instance for app_id and returns it; or, when another
  // instance of this user runs, hands argv and cwd over to it and returns
  // nullptr (also when the hand-over fails within the bounds of `timing`: the
  // caller ends with status 0 either way). When no private folder can be had,
  // returns an instance that never receives anything.
  static std::unique_ptr<SingleInstance> claim_or_hand_over(const std::string& app_id,
                                                            const std::vector<std::string>& argv,
                                                            const std::string& cwd, HandoverTiming timing = {});
  // The folder used for app_id (for tests and diagnostics); empty if none.
  static std::string runtime_folder(const std::string& app_id);

  // Starts receiving later starts on the GLib default main context:
  // on_start runs there once per later start, in the order their messages
  // are complete. Only peers of the same user are accepted.
  void listen(std::function<void(SecondStart)> on_start);

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  struct Impl;

 private:
  explicit SingleInstance(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Picks the Markdown files out of a list of arguments (the set-up step's rule:
// arguments not beginning with "-" that end in ".md" or ".markdown", any case,
// and name an existing regular file), in order.
using MarkdownFilter = std::function<std::vector<std::string>(const std::vector<std::string>&)>;

// The Markdown files named by a later start, as the filter picks them; a
// relative argument is taken against the later start's working folder (and
// handed on joined to it). In argument order, the program path tested too.
std::vector<std::string> second_start_markdown_files(const SecondStart& start, const MarkdownFilter& filter);

// Where the files of a later start go: the caller keeps them for the page.
using KeepFiles = std::function<void(std::vector<std::string>)>;

// The running instance's side of a later start: hands its Markdown files, if
// any, to keep (an empty keep drops them). Returns true when files passed,
// i.e. when the event "pending-open-files" must be emitted. Bringing "main" to
// the front is the caller's, whatever this returns.
bool accept_second_start(const SecondStart& start, const MarkdownFilter& filter, const KeepFiles& keep);

}  // namespace vt
