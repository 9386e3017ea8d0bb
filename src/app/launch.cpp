#include "app/launch.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "app/run_app.hpp"
#include "platform/core/app_data_folder.hpp"
#include "platform/core/os_files.hpp"
#include "platform/core/single_instance.hpp"

namespace vt::app {

namespace {

int stop(const std::string& what) {
  std::cerr << "error while running vantorel: " << what << std::endl;
  return 101;
}

}  // namespace

int launch(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  std::string cwd;
  if (char* here = ::getcwd(nullptr, 0)) {
    cwd = here;
    std::free(here);
  }
  // Loading the web view's libraries takes a few hundred milliseconds; a
  // later start needs none of them to hand its files over.
  auto instance = SingleInstance::claim_or_hand_over(kAppIdentifier, args, cwd);
  if (!instance) return 0;

  const OwnProgram exe = own_program_path();
  if (exe.path.empty()) return stop("cannot find the program's own folder: " + exe.failure);
  const std::string library = (std::filesystem::path(exe.path).parent_path() / kAppLibraryName).string();
  void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    return stop(std::string("cannot load ") + library + ": " + (why ? why : "unknown failure"));
  }
  auto* run = reinterpret_cast<RunAppEntry*>(::dlsym(handle, kRunAppSymbol));
  if (!run) return stop(library + " has no " + kRunAppSymbol);
  // The library is never unloaded: its objects live until the process ends.
  return run(argc, argv, instance.release());
}

}  // namespace vt::app
