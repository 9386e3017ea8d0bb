// A small program for the single-instance tests, run as real processes.
//   si_probe running <app-id> <record-file>   claims the instance, prints "ready",
//                                             and appends each hand-over as one JSON line
//   si_probe later <app-id> [args...]         a later start: exits 0 when it handed over
//                                             (or gave up), 4 when it found no instance
#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>

#include "lib/json.hpp"
#include "platform/core/single_instance.hpp"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[1];
  const std::string app_id = argv[2];
  char cwd[4096];
  if (!::getcwd(cwd, sizeof cwd)) return 2;

  if (mode == "later") {
    std::vector<std::string> args{argv[0]};
    for (int i = 3; i < argc; ++i) args.emplace_back(argv[i]);
    auto instance = vt::SingleInstance::claim_or_hand_over(app_id, args, cwd);
    return instance ? 4 : 0;
  }
  if (mode == "running" && argc == 4) {
    auto instance = vt::SingleInstance::claim_or_hand_over(app_id, {argv[0]}, cwd);
    if (!instance) return 3;
    std::ofstream out(argv[3], std::ios::app);
    instance->listen([&](vt::SecondStart start) {
      out << vt::Json{{"args", start.args}, {"cwd", start.cwd}, {"startupId", start.startup_id}}.dump() << "\n";
      out.flush();
    });
    std::cout << "ready" << std::endl;
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
    return 0;
  }
  return 2;
}
