// A private D-Bus session for one test process: its own dbus-daemon with no
// service activation, and, on request, a gnome-keyring Secret Service with a
// fresh login keyring in a temporary home. The environment of the process
// points at it from construction on.
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/test_support.hpp"

namespace vt::test {

// Copying is deleted so that each child process is signalled and waited for by exactly one
// destructor.
class PrivateBus {
 public:
  // The environment variables are set only after the daemon has printed its address, so a failed
  // start throws before the process environment changes. The destructor does not restore them.
  explicit PrivateBus(bool with_keyring) {
    // The bus listens on a socket in the temporary folder. Its policy lets any connection own any
    // name and send to any destination.
    write_file(dir_ / "bus.conf",
               "<busconfig><type>session</type><listen>unix:dir=" + dir_.path().string() +
                   "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
                   "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>");
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    // The child makes the pipe's write end its standard output, so --print-address=1 writes the
    // bus address into the pipe. Status 127 means dbus-daemon could not be executed.
    bus_pid_ = ::fork();
    if (bus_pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      const std::string conf = "--config-file=" + (dir_ / "bus.conf").string();
      ::execlp("dbus-daemon", "dbus-daemon", conf.c_str(), "--nofork", "--print-address=1",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    std::string address;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') address += c;
    ::close(out[0]);
    if (address.empty()) throw std::runtime_error("dbus-daemon did not start");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    ::setenv("HOME", dir_.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
    if (with_keyring) start_keyring();
  }
  ~PrivateBus() {
    // The keyring is stopped before the bus it is connected to. A pid of -1 marks a daemon that
    // was never started and is skipped.
    for (pid_t p : {keyring_pid_, bus_pid_}) {
      if (p > 0) {
        ::kill(p, SIGTERM);
        ::waitpid(p, nullptr, 0);
      }
    }
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  // Where the keyring daemon keeps its files.
  std::filesystem::path keyring_dir() const { return dir_ / "data" / "keyrings"; }
  std::filesystem::path home() const { return dir_.path(); }

 private:
  void start_keyring() {
    int in[2];
    if (::pipe(in) != 0) throw std::runtime_error("pipe");
    keyring_pid_ = ::fork();
    // With --unlock the daemon reads the password from standard input. Closing the write end marks
    // where the password ends.
    if (keyring_pid_ == 0) {
      ::dup2(in[0], 0);
      ::close(in[1]);
      std::freopen("/dev/null", "w", stdout);
      ::execlp("gnome-keyring-daemon", "gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    const std::string password = "keyring-password";
    if (::write(in[1], password.data(), password.size()) < 0) throw std::runtime_error("write");
    ::close(in[1]);
    // Wait until the Secret Service owns its name on the bus.
    for (int i = 0; i < 400; ++i) {
      FILE* p = ::popen(
          "gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
          "--method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null",
          "r");
      std::string out;
      char buf[256];
      std::size_t n;
      while (p && (n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
      if (p) ::pclose(p);
      if (out.find("true") != std::string::npos) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    throw std::runtime_error("gnome-keyring-daemon did not register the Secret Service");
  }

  // Members are destroyed after the destructor body runs, so the folder is removed only once both
  // daemons have been waited for.
  TempDir dir_;
  pid_t bus_pid_ = -1;
  pid_t keyring_pid_ = -1;
};

}  // namespace vt::test
