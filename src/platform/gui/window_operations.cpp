// The window operations a page may ask for (window.*, dialog.*, event.*,
// webview.create): each decodes its arguments and answers exactly once. Which
// of them a window may use is the permission set's (bridge_rules.hpp).
#include <map>
#include <string_view>

#include "lib/args.hpp"
#include "platform/core/bridge_rules.hpp"
#include "platform/gui/main_loop.hpp"
#include "platform/gui/printing.hpp"
#include "platform/gui/window_host.hpp"

namespace vt::gui {

namespace {

bool is_valid_event_name(const std::string& name) {
  if (name.empty() || name.size() > 256) return false;
  for (char c : name) {
    if (!(g_ascii_isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
  }
  return true;
}

}  // namespace

namespace {

using OperationReply = std::function<void(bool, Json)>;
// One window operation: decodes its arguments and answers through reply,
// exactly once.
using OperationHandler = void (*)(WindowHost&, HostWindow&, ArgReader&, OperationReply&);

// Operations that act on the window and answer null at once.
void minimize(HostWindow& w) { gtk_window_iconify(w.gtk); }
void maximize(HostWindow& w) { gtk_window_maximize(w.gtk); }
void unmaximize(HostWindow& w) { gtk_window_unmaximize(w.gtk); }
void toggle_maximize(HostWindow& w) {
  if (gtk_window_is_maximized(w.gtk)) {
    gtk_window_unmaximize(w.gtk);
  } else {
    gtk_window_maximize(w.gtk);
  }
}
// Moves the window with the last mouse press on the page.
void start_dragging(HostWindow& w) {
  if (!w.have_press) return;
  gtk_window_begin_move_drag(w.gtk, static_cast<gint>(w.press_button), static_cast<gint>(w.press_x_root),
                             static_cast<gint>(w.press_y_root), w.press_time);
}

template <void (*Act)(HostWindow&)>
void window_action(WindowHost&, HostWindow& w, ArgReader&, OperationReply& reply) {
  Act(w);
  reply(true, nullptr);
}

void is_maximized(WindowHost&, HostWindow& w, ArgReader&, OperationReply& reply) {
  reply(true, static_cast<bool>(gtk_window_is_maximized(w.gtk)));
}

void print(WindowHost& host, HostWindow& w, ArgReader&, OperationReply& reply) {
  reply(true, print_page(w.view, w.gtk, host.context().switches.print_to_file.c_str()));
}

void intercept_close(WindowHost&, HostWindow& w, ArgReader& args, OperationReply& reply) {
  w.intercept_close = args.maybe_bool("enabled").value_or(false);
  reply(true, nullptr);
}

template <bool Save>
void file_dialog(WindowHost&, HostWindow& w, ArgReader& args, OperationReply& reply) {
  if (Save) {
    show_save_dialog(w.gtk, args.object(), std::move(reply));
  } else {
    show_open_dialog(w.gtk, args.object(), std::move(reply));
  }
}

// Closes (asking the page first, as the close button does) or destroys the
// window once the reply has gone out.
template <bool Ask>
void close_window(WindowHost& host, HostWindow& w, ArgReader&, OperationReply& reply) {
  reply(true, nullptr);
  run_when_idle([&host, label = w.label] {
    HostWindow* target = host.find_window(label);
    if (!target) return;
    if (Ask) {
      host.request_close(*target);
    } else {
      gtk_widget_destroy(GTK_WIDGET(target->gtk));
    }
  });
}

// event.listen, event.unlisten and event.emit: the name is checked for all
// three; emit delivers the payload to every window.
template <bool Emit>
void event_operation(WindowHost& host, HostWindow&, ArgReader& args, OperationReply& reply) {
  auto event = args.maybe_str("event");
  if (!event || !is_valid_event_name(*event)) {
    reply(false, "invalid event name: use only letters, digits, '-', '/', ':' and '_'");
    return;
  }
  if (Emit) {
    // Any JSON value travels as it is; a missing payload is null.
    host.emit_event(*event, args.value_or_null("payload"));
  }
  reply(true, nullptr);
}

// A window size option: a number from 1 to 100000, else the default.
int size_option(ArgReader& args, std::string_view key, int fallback) {
  auto v = args.maybe_number(key);
  if (!v || !(*v >= 1 && *v <= 100000)) return fallback;
  return static_cast<int>(*v);
}

void create_webview(WindowHost& host, HostWindow&, ArgReader& args, OperationReply& reply) {
  auto label = args.maybe_str("label");
  if (!label || !bridge::is_document_label(*label)) {
    reply(false, "webview.create: the label must be \"doc-\" followed by letters, digits, '-', '/', ':' or '_'");
    return;
  }
  auto url = args.maybe_str("url");
  std::optional<std::string> page = url ? bridge::window_page_uri(*url) : std::nullopt;
  if (!page) {
    reply(false, "webview.create: the url must be the application's index.html with an optional query");
    return;
  }
  if (host.find_window(*label)) {
    reply(false, "a window with the label \"" + *label + "\" already exists");
    return;
  }
  WindowOptions o;
  o.label = *label;
  o.uri = *page;
  if (auto title = args.maybe_str("title")) o.title = *title;
  o.width = size_option(args, "width", 1280);
  o.height = size_option(args, "height", 820);
  o.min_width = size_option(args, "minWidth", 0);
  o.min_height = size_option(args, "minHeight", 0);
  o.center = args.maybe_bool("center").value_or(false);
  o.decorations = args.maybe_bool("decorations").value_or(true);
  host.create_window(o);
  reply(true, nullptr);
}

const std::map<std::string_view, OperationHandler>& operation_table() {
  static const std::map<std::string_view, OperationHandler> table = {
      {"window.minimize", window_action<minimize>},
      {"window.maximize", window_action<maximize>},
      {"window.unmaximize", window_action<unmaximize>},
      {"window.toggleMaximize", window_action<toggle_maximize>},
      {"window.isMaximized", is_maximized},
      {"window.startDragging", window_action<start_dragging>},
      {"window.interceptClose", intercept_close},
      {"window.close", close_window<true>},
      {"window.destroy", close_window<false>},
      {"window.print", print},
      {"dialog.open", file_dialog<false>},
      {"dialog.save", file_dialog<true>},
      {"event.listen", event_operation<false>},
      {"event.unlisten", event_operation<false>},
      {"event.emit", event_operation<true>},
      {"webview.create", create_webview},
  };
  return table;
}

}  // namespace

void WindowHost::run_operation(HostWindow& w, const std::string& op, Json args, std::function<void(bool, Json)> reply) {
  const auto& table = operation_table();
  auto it = table.find(op);
  if (it == table.end()) {
    reply(false, bridge::operation_refused_message(w.label, op));
    return;
  }
  ArgReader reader(args, op);
  try {
    it->second(*this, w, reader, reply);
  } catch (const BridgeRejection& r) {
    reply(false, r.what());
  }
}

}  // namespace vt::gui
