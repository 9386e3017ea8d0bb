// The host's one way to run another program: an argument list handed over as
// it is (never through a shell), no console window, standard input closed,
// standard output and standard error captured whole.
#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vt {

struct ProcessRequest {
  // A bare name is looked up on the search path; a path is used as it stands.
  // On Windows only programs proper run: a name ending in ".exe" (a bare
  // name gets it added); batch files are never started.
  std::string program;
  std::vector<std::string> args;
  // The working folder exactly as given; empty keeps the caller's.
  std::string cwd;
  // Changes to the caller's environment: a value sets the variable, nullopt
  // removes it.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  // When set, the child and everything it started in its process group are
  // ended once this much time has passed.
  std::optional<std::chrono::milliseconds> time_limit;
  // The child is started in a session of its own, without a controlling
  // terminal, so nothing it runs can ask the user anything there.
  bool detach_terminal = true;
};

struct ProcessResult {
  // False when the program could not be started at all; start_error then
  // holds the system's text.
  bool started = false;
  std::string start_error;
  // The exit code; -1 when the child was ended by a signal.
  int exit_code = -1;
  bool timed_out = false;
  std::string out;
  std::string err;
};

// A request holding a NUL in any text it hands to the system is not started
// (start_error is the system's text for an invalid argument).
ProcessResult run_process(const ProcessRequest& request);
// Whether every text of the request reaches the child whole (no NUL).
bool passes_whole(const ProcessRequest& request);

// Finds a bare program name on the search path (PATH); empty when absent.
std::string find_on_path(const std::string& name);

// The Windows command line that hands each element of argv to the child as
// one argument under the usual C runtime parsing rules (quotes, backslashes
// before quotes, empty arguments).
std::string windows_command_line(const std::vector<std::string>& argv);

}  // namespace vt
