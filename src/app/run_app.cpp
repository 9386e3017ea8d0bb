#include "app/run_app.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/setup.hpp"
#include "commands/command_table.hpp"
#include "commands/dispatcher.hpp"
#include "lib/command_error.hpp"
#include "platform/core/bridge_rules.hpp"
#include "platform/core/embedded_files.hpp"
#include "platform/core/single_instance.hpp"
#include "platform/core/worker_pool.hpp"
#include "platform/gui/clipboard.hpp"
#include "platform/gui/main_loop.hpp"
#include "platform/gui/start_trace.hpp"
#include "platform/gui/window_host.hpp"

namespace vt::app {

using namespace vt::gui;

namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

// The application context: identity, the main window and the compiled-in
// files it needs.
Result<AppContext> build_app_context() {
  if (!find_embedded_file("/index.html")) return fail("the compiled-in interface has no /index.html");
  const EmbeddedFile* page_script = find_embedded_file(bridge::kPageScriptPath);
  std::optional<std::string> page_script_text = page_script ? inflate_file(*page_script) : std::nullopt;
  if (!page_script_text) {
    return fail("the compiled-in interface has no readable " + std::string(bridge::kPageScriptPath));
  }
  AppContext ctx;
  ctx.page_script = std::move(*page_script_text);
  ctx.product_name = "vantorel";
  ctx.version = "0.2.0";
  ctx.identifier = kAppIdentifier;
  ctx.main_window.label = "main";
  ctx.main_window.uri = bridge::index_uri();
  ctx.main_window.title = "vantorel";
  ctx.main_window.width = 1280;
  ctx.main_window.height = 820;
  ctx.main_window.min_width = 920;
  ctx.main_window.min_height = 600;
  ctx.main_window.center = true;
  ctx.main_window.decorations = false;
  return ctx;
}

// The commands behind the windows' bridge: the app's state, the worker pool
// their work runs on and the dispatcher over the command table. The pool's
// work is waited for before the windows go.
struct CommandRuntime {
  explicit CommandRuntime(ManagedState s)
      : state(std::move(s)), pool(WorkerPool::default_size()), dispatcher{state, pool, run_on_main} {}
  ~CommandRuntime() { pool.join(); }
  CommandRuntime(const CommandRuntime&) = delete;
  CommandRuntime& operator=(const CommandRuntime&) = delete;

  bool call(std::string_view name, Json args, CommandReply reply, AttachedTexts attached) {
    return dispatch_command(
        dispatcher, name, std::move(args),
        [reply = std::move(reply)](Outcome out) { reply(out.ok, std::move(out.value)); }, std::move(attached));
  }

  ManagedState state;
  WorkerPool pool;
  Dispatcher dispatcher;
};

// The clipboard's entries of the command table (clipboard.hpp).
std::vector<CommandEntry> clipboard_commands() {
  return {
      async_command(
          "clipboard_read", [](ArgReader&) -> Work { return [] { return to_outcome(read_clipboard()); }; },
          TaskFailureReply::prefixed("读取剪贴板失败：")),
      sync_command("clipboard_write",
                   [](ArgReader& a, ManagedState&) {
                     std::string text = a.str("text");
                     std::string html = a.maybe_str("html").value_or("");
                     return to_outcome(write_clipboard(std::move(text), std::move(html)));
                   }),
      sync_command("take_dropped_files", [](ArgReader&, ManagedState&) { return to_outcome(take_dropped_files()); }),
  };
}

struct ContextJob {
  std::optional<Result<AppContext>> result;
};

void* context_thread(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  try {
    job->result = build_app_context();
  } catch (const std::exception& e) {
    job->result = Result<AppContext>(fail(e.what()));
  }
  return nullptr;
}

// Builds the context on its own thread with an 8 MiB stack. On failure
// returns the exit line.
std::variant<AppContext, std::string> build_context_on_thread() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  ContextJob job;
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, context_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc);
  pthread_join(thread, nullptr);
  if (!job.result || !job.result->ok()) {
    return std::string("failed to build the generated application context: ") +
           (job.result ? job.result->error().message : std::string("no result"));
  }
  return std::move(job.result->value());
}

// A start-up failure: one line on the standard error stream and, when there
// is a display, the same text in an error dialog (a program started from the
// desktop has no visible error stream). Returns the exit status.
int stop_startup(const std::string& text, bool have_display, const TestSwitches& switches) {
  std::cerr << text << std::endl;
  if (have_display) show_message(nullptr, GTK_MESSAGE_ERROR, text, true, switches.dialog_probe);
  return 1;
}

}  // namespace

static int run_app(int argc, char** argv, std::unique_ptr<SingleInstance> instance) {
  const TestSwitches switches = read_test_switches();
  enable_start_trace(switches.trace_start);
  trace_start("run_app");
  const std::vector<std::string> args(argv, argv + argc);
  bool automation = false;
  for (std::size_t i = 1; i < args.size(); ++i) automation = automation || args[i] == "--automation";

  auto built = build_context_on_thread();
  if (auto* line = std::get_if<std::string>(&built)) {
    std::cerr << *line << std::endl;
    return 101;
  }
  AppContext ctx = std::move(std::get<AppContext>(built));
  ctx.switches = switches;
  // Commands that need the window system join the table before any page runs.
  add_platform_commands(clipboard_commands());
  ctx.large_body_commands = large_body_commands();
  trace_start("context built");

  // The app data folder comes first: a failure there stops the program with or
  // without a display. The web view keeps its storage inside the folder and
  // would create it with its own permissions; create it owner-only first.
  std::optional<StartupStop> early_stop;
  auto data_dir = resolve_app_data_dir();
  if (!data_dir) {
    early_stop = StartupStop{"app data dir", data_dir.error().message};
  } else if (auto made = create_app_data_dir(data_dir.value()); !made) {
    early_stop = StartupStop{"create app data dir", made.error().message};
  }

  const bool have_display = gtk_init_check(&argc, &argv);
  trace_start("gtk initialised");
  if (early_stop) return stop_startup(early_stop->text(), have_display, switches);
  if (!have_display) {
    const char* display = std::getenv("DISPLAY");
    std::cerr << "error while running vantorel: cannot open a display"
              << (display && *display ? std::string(" (DISPLAY=") + display + ")"
                                      : std::string(" (DISPLAY is not set)"))
              << "; start it in a graphical session or under xvfb-run" << std::endl;
    return 101;
  }

  // The set-up step (the app database above all) runs beside the web context
  // and window set-up; its result is taken below, where it always was: before
  // the loop handles any message from a page.
  auto setup_job = std::async(std::launch::async, [&args] { return setup_app(args, std::cerr); });

  watch_dropped_files();
  WindowHost host(std::move(ctx), data_dir.value(), automation);
  trace_start("web context ready");
  bool quit = false;
  host.on_last_window_closed = [&quit] {
    quit = true;
    gtk_main_quit();
  };
  if (!host.open_main_window()) {
    std::cerr << "error while running vantorel: the main window could not be created" << std::endl;
    return 101;
  }

  trace_start("main window shown");
  auto setup = setup_job.get();
  if (auto* stop = std::get_if<StartupStop>(&setup)) return stop_startup(stop->text(), true, switches);
  ManagedState state = std::get<SetupResult>(setup).state;
  // Declared after the window host: its work is waited for first.
  CommandRuntime commands(state);
  host.attach_commands([&commands](std::string_view name, Json args, CommandReply reply, AttachedTexts attached) {
    return commands.call(name, std::move(args), std::move(reply), std::move(attached));
  });
  trace_start("state attached");

  instance->listen([&host, pending = state.pending](SecondStart start) {
    const auto keep = [&pending](std::vector<std::string> files) {
      if (pending) add_pending_open_files(*pending, std::move(files));
    };
    if (accept_second_start(start, filter_markdown_args, keep)) host.emit_event("pending-open-files", nullptr);
    // Bring "main" to the front; when it is gone, open it again so that the
    // files do not wait unseen (its page takes them when it starts).
    HostWindow* main = host.find_window("main");
    if (!main) {
      host.open_main_window();
      return;
    }
    if (!start.startup_id.empty()) gtk_window_set_startup_id(main->gtk, start.startup_id.c_str());
    gtk_window_deiconify(main->gtk);
    gtk_window_present(main->gtk);
  });

  trace_start("main loop");
  if (!quit) gtk_main();
  return 0;
}

}  // namespace vt::app

extern "C" __attribute__((visibility("default"))) int vantorel_run_app(int argc, char** argv,
                                                                       vt::SingleInstance* instance) {
  return vt::app::run_app(argc, argv, std::unique_ptr<vt::SingleInstance>(instance));
}
