#include "platform/gui/shell.hpp"

#include <libsoup/soup.h>
#include <sys/random.h>

#include <cstdio>
#include <utility>

#include "commands/command_table.hpp"
#include "lib/args.hpp"
#include "lib/embedded_files.hpp"
#include "platform/core/shell_rules.hpp"
#include "platform/gui/printing.hpp"

namespace {

// The application icon, compiled in with the interface files; loaded once.
GdkPixbuf* app_icon() {
  static GdkPixbuf* icon = []() -> GdkPixbuf* {
    const vt::EmbeddedFile* file = vt::find_embedded_file("/icon.png");
    if (!file) return nullptr;
    auto bytes = vt::inflate_file(*file);
    if (!bytes) return nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    GdkPixbuf* pixbuf = nullptr;
    if (loader &&
        gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes->data()), bytes->size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
      if (pixbuf) g_object_ref(pixbuf);
    }
    if (loader) g_object_unref(loader);
    return pixbuf;
  }();
  return icon;
}

}  // namespace

namespace vt::gui {

namespace {

constexpr const char* kHandlerName = "vantorel";
constexpr int kResizeBorder = 6;

std::string random_token() {
  unsigned char bytes[32];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out.push_back(hex[b >> 4]);
    out.push_back(hex[b & 15]);
  }
  return out;
}

void post_to_main(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// --- serving the compiled-in files ---------------------------------------

void finish_with(WebKitURISchemeRequest* request, guint status, const char* reason, const char* mime, GBytes* body,
                 bool with_csp) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, status, reason);
  webkit_uri_scheme_response_set_content_type(response, mime);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime);
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  if (with_csp) {
    const std::string csp(shell::content_security_policy());
    soup_message_headers_append(headers, "Content-Security-Policy", csp.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void serve_embedded(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  auto path = shell::embedded_path_for_uri(uri ? uri : "");
  const EmbeddedFile* file = path ? find_embedded_file(*path) : nullptr;
  std::optional<std::string> bytes = file ? inflate_file(*file) : std::nullopt;
  if (!bytes) {
    static const char body[] = "404 Not Found";
    GBytes* b = g_bytes_new_static(body, sizeof body - 1);
    finish_with(request, 404, "Not Found", "text/plain; charset=utf-8", b, false);
    g_bytes_unref(b);
    return;
  }
  auto* owned = new std::string(std::move(*bytes));
  GBytes* b = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  const std::string mime(file->mime);
  finish_with(request, 200, "OK", mime.c_str(), b, *path == "/index.html");
  g_bytes_unref(b);
}

// --- window callbacks ------------------------------------------------------

struct Ctx {
  Shell* shell;
  ShellWindow* win;
};

GdkWindowEdge edge_at(GtkWidget* widget, double x, double y, bool& hit) {
  const int w = gtk_widget_get_allocated_width(widget), h = gtk_widget_get_allocated_height(widget);
  const bool left = x < kResizeBorder, right = x >= w - kResizeBorder;
  const bool top = y < kResizeBorder, bottom = y >= h - kResizeBorder;
  hit = left || right || top || bottom;
  if (top && left) return GDK_WINDOW_EDGE_NORTH_WEST;
  if (top && right) return GDK_WINDOW_EDGE_NORTH_EAST;
  if (bottom && left) return GDK_WINDOW_EDGE_SOUTH_WEST;
  if (bottom && right) return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (top) return GDK_WINDOW_EDGE_NORTH;
  if (bottom) return GDK_WINDOW_EDGE_SOUTH;
  if (left) return GDK_WINDOW_EDGE_WEST;
  return GDK_WINDOW_EDGE_EAST;
}

const char* cursor_for(GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST:
      return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST:
      return "ne-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST:
      return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST:
      return "se-resize";
    case GDK_WINDOW_EDGE_NORTH:
      return "n-resize";
    case GDK_WINDOW_EDGE_SOUTH:
      return "s-resize";
    case GDK_WINDOW_EDGE_WEST:
      return "w-resize";
    default:
      return "e-resize";
  }
}

bool edges_active(ShellWindow& w) {
  return !gtk_window_get_decorated(w.gtk) && gtk_window_get_resizable(w.gtk) && !gtk_window_is_maximized(w.gtk);
}

gboolean on_button_press(GtkWidget* widget, GdkEventButton* ev, gpointer data) {
  auto* c = static_cast<Ctx*>(data);
  if (ev->type != GDK_BUTTON_PRESS) return FALSE;
  c->win->have_press = true;
  c->win->press_button = ev->button;
  c->win->press_x_root = ev->x_root;
  c->win->press_y_root = ev->y_root;
  c->win->press_time = ev->time;
  if (ev->button == GDK_BUTTON_PRIMARY && edges_active(*c->win)) {
    bool hit = false;
    GdkWindowEdge edge = edge_at(widget, ev->x, ev->y, hit);
    if (hit) {
      gtk_window_begin_resize_drag(c->win->gtk, edge, static_cast<gint>(ev->button), static_cast<gint>(ev->x_root),
                                   static_cast<gint>(ev->y_root), ev->time);
      return TRUE;
    }
  }
  return FALSE;
}

gboolean on_motion(GtkWidget* widget, GdkEventMotion* ev, gpointer data) {
  auto* c = static_cast<Ctx*>(data);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  if (!gdk || (ev->state & GDK_BUTTON1_MASK)) return FALSE;
  bool hit = false;
  GdkWindowEdge edge = edge_at(widget, ev->x, ev->y, hit);
  if (hit && edges_active(*c->win)) {
    GdkCursor* cursor = gdk_cursor_new_from_name(gdk_window_get_display(gdk), cursor_for(edge));
    gdk_window_set_cursor(gdk, cursor);
    if (cursor) g_object_unref(cursor);
    c->win->edge_cursor = true;
    return TRUE;
  }
  if (c->win->edge_cursor) {
    gdk_window_set_cursor(gdk, nullptr);
    c->win->edge_cursor = false;
  }
  return FALSE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // WebKit does not say which frame a navigation is for, so this applies
      // the rule of subframes. The top frame's stricter rule is kept by the
      // page global, which cancels its navigations away from our pages before
      // they start, and, for one it cannot cancel, by on_load_changed.
      if (shell::navigation_allowed(uri ? uri : "", shell::Frame::Sub)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      // New windows come only through our own operation.
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const char* uri = webkit_web_view_get_uri(view);
  // The top frame shows only our own pages.
  if (!shell::top_frame_uri_allowed(uri ? uri : "")) webkit_web_view_load_uri(view, shell::index_uri().c_str());
}

// The page's navigation events ("navigate", cancelable for navigations its
// own documents start) let the page global keep the top frame on our pages.
void enable_navigation_events(WebKitSettings* settings) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* f = webkit_feature_list_get(features, i);
    if (g_strcmp0(webkit_feature_get_identifier(f), "NavigationAPI") == 0) {
      webkit_settings_set_feature_enabled(settings, f, TRUE);
    }
  }
  webkit_feature_list_unref(features);
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* c = static_cast<Ctx*>(data);
  c->shell->handle_message(*c->win, value, reply);
  return TRUE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* c = static_cast<Ctx*>(data);
  if (!c->win->intercept_close) return FALSE;
  c->shell->request_close(*c->win);
  return TRUE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* c = static_cast<Ctx*>(data);
  c->shell->window_destroyed(*c->win);
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* c = static_cast<Ctx*>(data);
  c->shell->page_process_died(*c->win, reason);
}

// --- automation ---------------------------------------------------------------

WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<Shell*>(data)->automation_view();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, shell->context().product_name.c_str());
  webkit_application_info_set_version(info, 0, 2, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), shell);
}

bool is_valid_event_name(const std::string& name) {
  if (name.empty() || name.size() > 256) return false;
  for (char c : name) {
    if (!(g_ascii_isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
  }
  return true;
}

int int_opt(const Json& args, const char* key, int fallback) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_number()) return fallback;
  double v = it->get<double>();
  if (!(v >= 1 && v <= 100000)) return fallback;
  return static_cast<int>(v);
}

// The text of a string value; empty for anything else.
std::string string_of(JSCValue* v) {
  std::string out;
  if (v && jsc_value_is_string(v)) {
    if (char* text = jsc_value_to_string(v)) {
      out = text;
      g_free(text);
    }
  }
  return out;
}

// The element at index of an array value, as text; the element is released at once.
std::string element_text(JSCValue* array, guint index) {
  JSCValue* v = jsc_value_object_get_property_at_index(array, index);
  std::string out = string_of(v);
  if (v) g_object_unref(v);
  return out;
}

// Takes a message from the page global ([token, kind, name, args as JSON
// text]) as plain data. The token is read and compared first; the rest is read
// only for a message that carries the window's own. Any other shape gives an
// empty token, which is refused.
shell::RawMessage take_message(JSCValue* value, const std::string& token) {
  shell::RawMessage m;
  if (!value || !jsc_value_is_array(value)) return m;
  m.token = element_text(value, 0);
  if (!shell::token_matches(m.token, token)) return m;
  m.kind = element_text(value, 1);
  m.name = element_text(value, 2);
  m.args = element_text(value, 3);
  return m;
}

// The script context in which replies are made: one of the host's own, used
// only on the main thread, so no reply depends on a value the page sent.
JSCContext* reply_context() {
  static JSCContext* context = jsc_context_new();
  return context;
}

}  // namespace

// --- Shell -----------------------------------------------------------------------

Shell::Shell(AppContext ctx, const std::filesystem::path& data_dir, bool automation)
    : ctx_(std::move(ctx)), automation_(automation) {
  const std::string web_data = (data_dir / "webview").string();
  const std::string web_cache = (data_dir / "webview-cache").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", web_data.c_str(), "base-cache-directory", web_cache.c_str(), nullptr);
  web_context_ = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  const std::string scheme(shell::kScheme);
  webkit_web_context_register_uri_scheme(web_context_, scheme.c_str(), serve_embedded, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  // Not registered as "local": WebKit then refuses the pages' own module
  // scripts. Other origins never get a top frame (navigation rules), and
  // without CORS headers they cannot read our files.

  if (automation_) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }
}

Shell::~Shell() {
  if (pool_) pool_->join();
  for (auto& [label, w] : windows_) *w->alive = false;
  if (web_context_) g_object_unref(web_context_);
}

void Shell::attach_state(ManagedState state) {
  state_ = std::move(state);
  pool_ = std::make_unique<WorkerPool>(WorkerPool::default_size());
  dispatcher_ = std::make_unique<Dispatcher>(Dispatcher{state_, *pool_, post_to_main});
}

ShellWindow* Shell::find_window(const std::string& label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

ShellWindow* Shell::open_main_window() {
  if (auto* w = find_window("main")) return w;
  return create_window(ctx_.main_window);
}

WebKitWebView* Shell::automation_view() {
  ShellWindow* w = open_main_window();
  return w ? w->view : nullptr;
}

ShellWindow* Shell::create_window(const WindowOptions& o) {
  if (windows_.count(o.label)) return nullptr;
  auto owned = std::make_unique<ShellWindow>();
  ShellWindow* w = owned.get();
  w->label = o.label;
  w->token = random_token();
  auto* ctx = new Ctx{this, w};

  w->content = webkit_user_content_manager_new();
  const std::string source = shell::page_global_script(kHandlerName, w->token, w->label);
  const std::string own_pages = shell::own_origin() + "/*";
  const char* allow[] = {own_pages.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(w->content, script);
  webkit_user_script_unref(script);
  const std::string signal = std::string("script-message-with-reply-received::") + kHandlerName;
  g_signal_connect(w->content, signal.c_str(), G_CALLBACK(on_message), ctx);
  webkit_user_content_manager_register_script_message_handler_with_reply(w->content, kHandlerName, nullptr);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  enable_navigation_events(settings);
#ifndef NDEBUG
  webkit_settings_set_enable_developer_extras(settings, TRUE);
#else
  webkit_settings_set_enable_developer_extras(settings, FALSE);
#endif

  w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                         w->content, "settings", settings, "is-controlled-by-automation",
                                         automation_ ? TRUE : FALSE, nullptr));
  g_object_unref(settings);

  w->gtk = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(w->gtk, o.title.c_str());
  if (GdkPixbuf* icon = app_icon()) gtk_window_set_icon(w->gtk, icon);
  gtk_window_set_default_size(w->gtk, o.width, o.height);
  if (o.min_width > 0 || o.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = o.min_width;
    hints.min_height = o.min_height;
    gtk_window_set_geometry_hints(w->gtk, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_decorated(w->gtk, o.decorations ? TRUE : FALSE);
  gtk_window_set_resizable(w->gtk, TRUE);
  if (o.center) gtk_window_set_position(w->gtk, GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(w->gtk), GTK_WIDGET(w->view));

  gtk_widget_add_events(GTK_WIDGET(w->view), GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK);
  g_signal_connect(w->view, "button-press-event", G_CALLBACK(on_button_press), ctx);
  g_signal_connect(w->view, "motion-notify-event", G_CALLBACK(on_motion), ctx);
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(w->view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), ctx);
  g_signal_connect(w->gtk, "delete-event", G_CALLBACK(on_delete), ctx);
  g_signal_connect_data(
      w->gtk, "destroy", G_CALLBACK(on_destroy), ctx, [](gpointer data, GClosure*) { delete static_cast<Ctx*>(data); },
      G_CONNECT_DEFAULT);

  windows_.emplace(o.label, std::move(owned));
  webkit_web_view_load_uri(w->view, o.uri.c_str());
  gtk_widget_show_all(GTK_WIDGET(w->gtk));
  gtk_window_present(w->gtk);
  return w;
}

void Shell::window_destroyed(ShellWindow& w) {
  *w.alive = false;
  if (w.content) {
    g_signal_handlers_disconnect_matched(w.content, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                         reinterpret_cast<gpointer>(on_message), nullptr);
    webkit_user_content_manager_unregister_script_message_handler(w.content, kHandlerName);
    g_object_unref(w.content);
    w.content = nullptr;
  }
  auto node = windows_.extract(w.label);  // destroys w at the end of this scope
  if (windows_.empty() && on_last_window_closed) on_last_window_closed();
}

void Shell::page_process_died(ShellWindow& w, WebKitWebProcessTerminationReason reason) {
  // The page's close listeners died with it; the window must stay closable.
  w.intercept_close = false;
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  const gint64 now = g_get_monotonic_time();
  const gint64 previous = std::exchange(w.last_crash_us, now);
  // The page the window showed (our index.html with its query), else the index.
  const char* shown = webkit_web_view_get_uri(w.view);
  const std::string page = shell::window_page_uri(shown ? shown : "").value_or(shell::index_uri());
  if (shell::after_page_crash(previous, now) == shell::CrashResponse::ShowError) {
    const std::string html = shell::page_crashed_html(page);
    webkit_web_view_load_alternate_html(w.view, html.c_str(), (shell::own_origin() + "/page-crashed").c_str(), nullptr);
    return;
  }
  webkit_web_view_load_uri(w.view, page.c_str());
  show_message(w.gtk, GTK_MESSAGE_WARNING, std::string(shell::page_reloaded_notice()), false);
}

void Shell::request_close(ShellWindow& w) {
  if (w.intercept_close) {
    deliver(w, "close-requested", "", "null");
  } else {
    gtk_widget_destroy(GTK_WIDGET(w.gtk));
  }
}

void Shell::deliver(ShellWindow& w, const char* kind, const std::string& name, const std::string& payload_json) {
  const char* uri = webkit_web_view_get_uri(w.view);
  if (!shell::top_frame_uri_allowed(uri ? uri : "")) return;
  GVariantDict dict;
  g_variant_dict_init(&dict, nullptr);
  g_variant_dict_insert(&dict, "kind", "s", kind);
  g_variant_dict_insert(&dict, "name", "s", name.c_str());
  g_variant_dict_insert(&dict, "payload", "s", payload_json.c_str());
  static const char body[] = "const s = window.__VANTOREL_SHELL__; return s ? s.__deliver(kind, name, payload) : 0;";
  webkit_web_view_call_async_javascript_function(
      w.view, body, -1, g_variant_dict_end(&dict), nullptr, nullptr, nullptr,
      [](GObject* src, GAsyncResult* res, gpointer) {
        GError* err = nullptr;
        JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, &err);
        if (v) g_object_unref(v);
        if (err) g_error_free(err);
      },
      nullptr);
}

void Shell::emit_event(const std::string& event, const Json& payload) {
  const std::string text = shell::dump_json(payload);
  for (auto& [label, w] : windows_) deliver(*w, "event", event, text);
}

void Shell::handle_message(ShellWindow& w, JSCValue* value, WebKitScriptMessageReply* reply) {
  // For the start-up benchmark: the first message means the page's script runs.
  static bool probed = false;
  if (!std::exchange(probed, true)) {
    if (const char* probe = g_getenv("VANTOREL_STARTUP_PROBE")) {
      if (FILE* f = std::fopen(probe, "w")) {
        std::fputs("ready\n", f);
        std::fclose(f);
      }
    }
  }
  // Everything the host needs is taken as plain data now; no script value of
  // the message is kept or used after this point.
  shell::RawMessage raw = take_message(value, w.token);
  webkit_script_message_reply_ref(reply);
  auto alive = w.alive;
  JSCContext* replies = reply_context();
  // Answers exactly once, as data, on the main thread; dropped when the
  // window has gone.
  auto respond = [replies, reply, alive](bool ok, Json v) {
    if (*alive) {
      const std::string text = shell::encode_reply(ok, v);
      JSCValue* s = jsc_value_new_string(replies, text.c_str());
      webkit_script_message_reply_return_value(reply, s);
      g_object_unref(s);
    }
    webkit_script_message_reply_unref(reply);
  };
  auto once = std::make_shared<decltype(respond)>(std::move(respond));
  auto answered = std::make_shared<bool>(false);
  auto answer = [once, answered](bool ok, Json v) {
    if (*answered) return;
    *answered = true;
    (*once)(ok, std::move(v));
  };

  // Checked on every message: only our own page in the top frame, carrying
  // this window's token, may use the bridge.
  const char* uri = webkit_web_view_get_uri(w.view);
  if (!shell::top_frame_uri_allowed(uri ? uri : "")) {
    answer(false, "bridge refused: the page is not one of the application's own");
    return;
  }
  auto request = shell::decode_request(std::move(raw), w.token);
  if (!request) {
    answer(false, request.error().message);
    return;
  }
  shell::Request& r = request.value();
  if (r.kind == shell::RequestKind::Invoke) {
    if (!dispatcher_) {
      answer(false, "the application is still starting");
      return;
    }
    const std::string name = r.name;
    bool known = dispatch_command(*dispatcher_, name, std::move(r.args),
                                  [answer](Outcome out) mutable { answer(out.ok, std::move(out.value)); });
    if (!known) answer(false, not_found_message(name));
    return;
  }
  if (!shell::operation_allowed(w.label, r.name)) {
    answer(false, shell::operation_refused_message(w.label, r.name));
    return;
  }
  run_operation(w, r.name, r.args, answer);
}

void Shell::run_operation(ShellWindow& w, const std::string& op, const Json& args,
                          std::function<void(bool, Json)> reply) {
  GtkWindow* gw = w.gtk;
  if (op == "window.minimize") {
    gtk_window_iconify(gw);
  } else if (op == "window.maximize") {
    gtk_window_maximize(gw);
  } else if (op == "window.unmaximize") {
    gtk_window_unmaximize(gw);
  } else if (op == "window.toggleMaximize") {
    if (gtk_window_is_maximized(gw)) {
      gtk_window_unmaximize(gw);
    } else {
      gtk_window_maximize(gw);
    }
  } else if (op == "window.isMaximized") {
    reply(true, static_cast<bool>(gtk_window_is_maximized(gw)));
    return;
  } else if (op == "window.startDragging") {
    if (w.have_press) {
      gtk_window_begin_move_drag(gw, static_cast<gint>(w.press_button), static_cast<gint>(w.press_x_root),
                                 static_cast<gint>(w.press_y_root), w.press_time);
    }
  } else if (op == "window.interceptClose") {
    auto it = args.find("enabled");
    w.intercept_close = it != args.end() && it->is_boolean() && it->get<bool>();
  } else if (op == "window.close" || op == "window.destroy") {
    reply(true, nullptr);
    // After the reply has gone out.
    const bool ask = op == "window.close";
    std::string label = w.label;
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
          auto* job = static_cast<std::pair<Shell*, std::pair<std::string, bool>>*>(data);
          if (ShellWindow* target = job->first->find_window(job->second.first)) {
            if (job->second.second) {
              job->first->request_close(*target);
            } else {
              gtk_widget_destroy(GTK_WIDGET(target->gtk));
            }
          }
          return G_SOURCE_REMOVE;
        },
        new std::pair<Shell*, std::pair<std::string, bool>>(this, {label, ask}),
        [](gpointer data) { delete static_cast<std::pair<Shell*, std::pair<std::string, bool>>*>(data); });
    return;
  } else if (op == "window.print") {
    reply(true, print_page(w.view, gw));
    return;
  } else if (op == "dialog.open") {
    show_open_dialog(gw, args, std::move(reply));
    return;
  } else if (op == "dialog.save") {
    show_save_dialog(gw, args, std::move(reply));
    return;
  } else if (op == "event.listen" || op == "event.unlisten" || op == "event.emit") {
    auto it = args.find("event");
    if (it == args.end() || !it->is_string() || !is_valid_event_name(it->get<std::string>())) {
      reply(false, "invalid event name: use only letters, digits, '-', '/', ':' and '_'");
      return;
    }
    if (op == "event.emit") {
      auto payload = args.find("payload");
      emit_event(it->get<std::string>(), payload == args.end() ? Json(nullptr) : *payload);
    }
  } else if (op == "webview.create") {
    auto label = args.find("label");
    if (label == args.end() || !label->is_string() || !shell::is_document_label(label->get<std::string>())) {
      reply(false, "webview.create: the label must be \"doc-\" followed by letters, digits, '-', '/', ':' or '_'");
      return;
    }
    auto url = args.find("url");
    std::optional<std::string> page;
    if (url != args.end() && url->is_string()) page = shell::window_page_uri(url->get<std::string>());
    if (!page) {
      reply(false, "webview.create: the url must be the application's index.html with an optional query");
      return;
    }
    if (find_window(label->get<std::string>())) {
      reply(false, "a window with the label \"" + label->get<std::string>() + "\" already exists");
      return;
    }
    WindowOptions o;
    o.label = label->get<std::string>();
    o.uri = *page;
    auto title = args.find("title");
    if (title != args.end() && title->is_string()) o.title = title->get<std::string>();
    o.width = int_opt(args, "width", 1280);
    o.height = int_opt(args, "height", 820);
    o.min_width = int_opt(args, "minWidth", 0);
    o.min_height = int_opt(args, "minHeight", 0);
    auto center = args.find("center");
    o.center = center != args.end() && center->is_boolean() && center->get<bool>();
    auto decorations = args.find("decorations");
    o.decorations = decorations == args.end() || !decorations->is_boolean() || decorations->get<bool>();
    create_window(o);
  }
  reply(true, nullptr);
}

}  // namespace vt::gui
