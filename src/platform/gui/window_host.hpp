// Our web-view layer over GTK 3 and WebKitGTK: windows with a web view, the
// compiled-in files served under our own scheme, the page bridge with its
// permission check, application events and the native file dialogs.
#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/args.hpp"
#include "lib/json.hpp"
#include "platform/core/glib_ptr.hpp"
#include "platform/gui/request_body.hpp"
#include "platform/gui/test_switches.hpp"

namespace vt::gui {

// What a window is created with.
struct WindowOptions {
  std::string label;
  std::string uri;  // a page of our own origin
  std::string title = "vantorel";
  int width = 1280, height = 820;
  int min_width = 0, min_height = 0;
  bool center = false;
  bool decorations = false;
};

// The application context, fixed at build time and assembled once at start.
struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  WindowOptions main_window;
  // The commands whose calls carry large texts (sent over the body transport).
  std::vector<std::string> large_body_commands;
  // The built page script (bridge::kPageScriptPath) that defines the page global.
  std::string page_script;
  TestSwitches switches;
};

// A command call from a page, handed to the layer above: false (with no
// reply) for a name it does not know; otherwise reply is called exactly once,
// on the main thread, with the value or the failure message.
using CommandReply = std::function<void(bool ok, Json value)>;
// `attached` are large string arguments that came beside the JSON ones.
using CommandCall = std::function<bool(std::string_view name, Json args, CommandReply reply, AttachedTexts attached)>;

struct HostWindow {
  std::string label;
  GtkWindow* gtk = nullptr;
  WebKitWebView* view = nullptr;
  GObjectPtr<WebKitUserContentManager> content;
  std::string token;
  bool intercept_close = false;
  // When the page process last died (monotonic microseconds; 0 for never) and
  // the page the window showed then.
  gint64 last_crash_us = 0;
  // The bodies of the calls it posts to our scheme, read in order.
  std::shared_ptr<RequestBodies> bodies = std::make_shared<RequestBodies>();
  // Shared with replies still in flight: false once the window is gone.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  // The last mouse press on the page, for dragging the window.
  bool have_press = false;
  guint press_button = 0;
  gdouble press_x_root = 0, press_y_root = 0;
  guint32 press_time = 0;
  bool edge_cursor = false;
};

class WindowHost {
 public:
  WindowHost(AppContext ctx, const std::filesystem::path& data_dir, bool automation);
  ~WindowHost();
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  // Creates a window; nothing if the label is taken.
  HostWindow* create_window(const WindowOptions& opts);
  HostWindow* find_window(const std::string& label);
  HostWindow* open_main_window();

  // The commands behind invoke; set after the set-up step. Until then calls
  // are refused.
  void attach_commands(CommandCall call);

  // Delivers an application event to every window's listeners.
  void emit_event(const std::string& event, const Json& payload);

  // Called when the last window has gone.
  std::function<void()> on_last_window_closed;

  // Internal, for the GTK and WebKit callbacks.
  void handle_message(HostWindow& w, JSCValue* value, WebKitScriptMessageReply* reply);
  // A call posted to our scheme's transport (see body_transport.hpp).
  void serve_body_call(WebKitURISchemeRequest* request);
  // The same call handed over by our page-process extension in a sealed
  // memory file; answered in one.
  gboolean serve_memory_body_call(HostWindow& w, WebKitUserMessage* message);
  void request_close(HostWindow& w);
  void window_destroyed(HostWindow& w);
  void page_process_died(HostWindow& w, WebKitWebProcessTerminationReason reason);
  WebKitWebView* automation_view();
  const AppContext& context() const { return ctx_; }
  bool automation() const { return automation_; }

 private:
  // Decodes and dispatches a transport body (nothing: unreadable or too large)
  // with the texts that came apart from it.
  void run_body_call(std::optional<std::string> body, std::vector<AttachedText> texts,
                     std::function<void(bool, Json)> answer);
  // The one place every lane's command calls go through.
  void call_command(const std::string& name, Json args, std::function<void(bool, Json)> answer,
                    AttachedTexts attached = {});
  void run_operation(HostWindow& w, const std::string& op, Json args, std::function<void(bool, Json)> reply);
  void deliver(HostWindow& w, const char* kind, const std::string& name, const std::string& payload_json);

  AppContext ctx_;
  bool automation_;
  GObjectPtr<WebKitWebContext> web_context_;
  std::map<std::string, std::unique_ptr<HostWindow>> windows_;
  CommandCall commands_;
};

// A message dialog over parent (or on its own when parent is null). With
// wait, it runs modally until closed; otherwise it closes itself when answered.
// With a probe file (a test switch), the text as shown is appended to it.
void show_message(GtkWindow* parent, GtkMessageType type, const std::string& text, bool wait,
                  const std::string& probe = {});

// The native file dialogs; reply is called once with the result (a path, an
// array of paths, or null) or with a failure message.
void show_open_dialog(GtkWindow* parent, const Json& opts, std::function<void(bool, Json)> reply);
void show_save_dialog(GtkWindow* parent, const Json& opts, std::function<void(bool, Json)> reply);

}  // namespace vt::gui
