/*
 * Hosts the application's windows on WebKitGTK. One web context serves the compiled-in files over
 * the application's scheme and sends body calls on to the Shell. Each window has a random token,
 * an injected page-global script that carries it, and signal handlers whose Ctx ties them to the
 * Shell and that ShellWindow. Page messages reach handle_message, which checks the top frame's
 * address and the token, then runs a command through the attached table or a window operation from
 * operation_table. Calls with large bodies arrive as POST requests to the scheme or as user
 * messages carrying memory files, and both end in run_body_call. A window's shared alive flag is
 * cleared when it goes, so later answers are dropped.
 */
#include "platform/gui/shell.hpp"

#include <gio/gunixfdlist.h>
#include <libsoup/soup.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "lib/args.hpp"
#include "lib/embedded_files.hpp"
#include "platform/core/body_transport.hpp"
#include "platform/core/glib_ptr.hpp"
#include "platform/core/memory_file.hpp"
#include "platform/core/os_files.hpp"
#include "platform/core/shell_rules.hpp"
#include "platform/gui/main_loop.hpp"
#include "platform/gui/printing.hpp"
#include "platform/gui/start_trace.hpp"

namespace {

// The application icon, compiled in with the interface files; loaded once.
GdkPixbuf* app_icon() {
  // A static local initialised once. A failure caches nullptr and is not retried, so windows then
  // simply get no icon.
  static GdkPixbuf* icon = []() -> GdkPixbuf* {
    const vt::EmbeddedFile* file = vt::find_embedded_file("/icon.png");
    if (!file) return nullptr;
    auto bytes = vt::inflate_file(*file);
    if (!bytes) return nullptr;
    auto loader = vt::adopt(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (!loader ||
        !gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes->data()), bytes->size(),
                                 nullptr) ||
        !gdk_pixbuf_loader_close(loader.get(), nullptr)) {
      return nullptr;
    }
    // Kept for the life of the process.
    return vt::add_ref(gdk_pixbuf_loader_get_pixbuf(loader.get())).release();
  }();
  return icon;
}

}  // namespace

namespace vt::gui {

namespace {

constexpr const char* kHandlerName = "vantorel";
constexpr int kResizeBorder = 6;

// 32 random bytes written as 64 lowercase hex characters. The loop repeats short or failed
// getrandom calls until every byte is filled.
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
    // High nibble first: the byte 0xA7 gives "a7".
    out.push_back(hex[b >> 4]);
    out.push_back(hex[b & 15]);
  }
  return out;
}

// --- serving the compiled-in files ---------------------------------------

void finish_with(WebKitURISchemeRequest* request, guint status, const char* reason, const char* mime, GBytes* body,
                 bool with_csp, std::string_view cache_control = "no-store") {
  auto stream = adopt(g_memory_input_stream_new_from_bytes(body));
  // The body's full length is declared up front.
  auto response = adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(body))));
  webkit_uri_scheme_response_set_status(response.get(), status, reason);
  webkit_uri_scheme_response_set_content_type(response.get(), mime);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime);
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", std::string(cache_control).c_str());
  if (with_csp) {
    const std::string csp(shell::content_security_policy());
    soup_message_headers_append(headers, "Content-Security-Policy", csp.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// A response whose body is header followed by segments, without copying them.
void finish_with_parts(WebKitURISchemeRequest* request, guint status, const char* reason, std::string header,
                       std::vector<std::string> segments) {
  // Parts are appended to one memory stream in order, and empty ones are skipped.
  auto stream = adopt(g_memory_input_stream_new());
  gint64 size = 0;
  auto add = [&](std::string part) {
    if (part.empty()) return;
    size += static_cast<gint64>(part.size());
    GBytesPtr bytes = bytes_of(std::move(part));
    g_memory_input_stream_add_bytes(G_MEMORY_INPUT_STREAM(stream.get()), bytes.get());
  };
  add(std::move(header));
  for (auto& segment : segments) add(std::move(segment));
  // The declared length is the sum of the parts added: a 10-byte header with segments of 5 and 0
  // bytes gives 15.
  auto response = adopt(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), status, reason);
  webkit_uri_scheme_response_set_content_type(response.get(), "application/octet-stream");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", "application/octet-stream");
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Scheme requests that are body calls go to the Shell passed as data. Every other address is
// mapped to a compiled-in path and answered with that file, or with a plain 404 when no path, no
// file or no inflated content comes out.
void serve_scheme(WebKitURISchemeRequest* request, gpointer data) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (shell::is_body_call_uri(uri ? uri : "")) {
    static_cast<Shell*>(data)->serve_body_call(request);
    return;
  }
  auto path = shell::embedded_path_for_uri(uri ? uri : "");
  if (start_trace_enabled()) trace_start((std::string("serve ") + (uri ? uri : "")).c_str());
  const EmbeddedFile* file = path ? find_embedded_file(*path) : nullptr;
  std::optional<std::string> bytes = file ? inflate_file(*file) : std::nullopt;
  if (!bytes) {
    static const char body[] = "404 Not Found";
    // A static buffer needs no copy, and sizeof minus one leaves out the terminating NUL.
    GBytesPtr b(g_bytes_new_static(body, sizeof body - 1));
    finish_with(request, 404, "Not Found", "text/plain; charset=utf-8", b.get(), false);
    return;
  }
  GBytesPtr b = bytes_of(std::move(*bytes));
  const std::string mime(file->mime);
  // Only the index page carries the content security policy, and the cache header depends on the
  // path.
  finish_with(request, 200, "OK", mime.c_str(), b.get(), *path == "/index.html", shell::cache_control_for(*path));
}

// --- window callbacks ------------------------------------------------------

struct Ctx {
  // One Ctx per window, shared by all of that window's callbacks and deleted when its "destroy"
  // connection is dropped.
  Shell* shell;
  ShellWindow* win;
};

// hit is set when the point lies within kResizeBorder pixels of any side; corners are tested
// first. On an 800-pixel-wide view, x=797 and y=2 is both right and top, which gives NORTH_EAST.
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
  // Also returned when nothing was hit; callers act only on hit.
  return GDK_WINDOW_EDGE_EAST;
}

// These are cursor names that gdk_cursor_new_from_name looks up in the theme.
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
  // Edges apply only to a window without its own decorations that is resizable and not maximized.
  return !gtk_window_get_decorated(w.gtk) && gtk_window_get_resizable(w.gtk) && !gtk_window_is_maximized(w.gtk);
}

gboolean on_button_press(GtkWidget* widget, GdkEventButton* ev, gpointer data) {
  auto* c = static_cast<Ctx*>(data);
  // Only single presses count; the extra events of double and triple clicks are neither recorded
  // nor used for resizing.
  if (ev->type != GDK_BUTTON_PRESS) return FALSE;
  // Every press is remembered, for start_dragging to use when the page asks to move the window.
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
      // Consumed, so the page never sees a press that started a resize.
      return TRUE;
    }
  }
  // Any other press goes on to WebKit.
  return FALSE;
}

gboolean on_motion(GtkWidget* widget, GdkEventMotion* ev, gpointer data) {
  auto* c = static_cast<Ctx*>(data);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  // While the primary button is held the cursor stays as it is, for example during a drag.
  if (!gdk || (ev->state & GDK_BUTTON1_MASK)) return FALSE;
  bool hit = false;
  GdkWindowEdge edge = edge_at(widget, ev->x, ev->y, hit);
  if (hit && edges_active(*c->win)) {
    // The window keeps its own reference to the cursor, so the new one can be released at once.
    auto cursor = adopt(gdk_cursor_new_from_name(gdk_window_get_display(gdk), cursor_for(edge)));
    gdk_window_set_cursor(gdk, cursor.get());
    c->win->edge_cursor = true;
    return TRUE;
  }
  // Resets only after this handler set an edge cursor, so ordinary moves leave other cursors
  // untouched.
  if (c->win->edge_cursor) {
    gdk_window_set_cursor(gdk, nullptr);
    c->win->edge_cursor = false;
  }
  return FALSE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    // Handled here and answered with TRUE; other decision types, such as responses, return FALSE
    // and keep WebKit's default.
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
  if (start_trace_enabled()) trace_start(("load event " + std::to_string(static_cast<int>(event))).c_str());
  // Only a committed load is checked, since that is when the view's address names the page
  // actually shown.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const char* uri = webkit_web_view_get_uri(view);
  // The top frame shows only our own pages.
  if (!shell::top_frame_uri_allowed(uri ? uri : "")) webkit_web_view_load_uri(view, shell::index_uri().c_str());
}

// The page's navigation events ("navigate", cancelable for navigations its
// own documents start) let the page global keep the top frame on our pages.
void enable_navigation_events(WebKitSettings* settings) {
  Owned<WebKitFeatureList, webkit_feature_list_unref> features(webkit_settings_get_all_features());
  // Enables every feature whose identifier matches; the flag is set on these settings only.
  for (gsize i = 0; i < webkit_feature_list_get_length(features.get()); ++i) {
    WebKitFeature* f = webkit_feature_list_get(features.get(), i);
    if (g_strcmp0(webkit_feature_get_identifier(f), "NavigationAPI") == 0) {
      webkit_settings_set_feature_enabled(settings, f, TRUE);
    }
  }
}

// Returning no view means no new window is created from the page.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* c = static_cast<Ctx*>(data);
  c->shell->handle_message(*c->win, value, reply);
  // TRUE takes over the reply, which handle_message answers later through its own reference.
  return TRUE;
}

gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  auto* c = static_cast<Ctx*>(data);
  // Returns FALSE for messages of other names, so other handlers may take them.
  return c->shell->serve_memory_body_call(*c->win, message);
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* c = static_cast<Ctx*>(data);
  // FALSE lets GTK go on and destroy the window; otherwise the page is asked and the close is held
  // back.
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
  // An automation session drives the main window's view and creates that window when none exists.
  return static_cast<Shell*>(data)->automation_view();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  Owned<WebKitApplicationInfo, webkit_application_info_unref> info(webkit_application_info_new());
  webkit_application_info_set_name(info.get(), shell->context().product_name.c_str());
  webkit_application_info_set_version(info.get(), 0, 2, 0);
  webkit_automation_session_set_application_info(session, info.get());
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), shell);
}

bool is_valid_event_name(const std::string& name) {
  // One to 256 ASCII letters, digits, '-', '/', ':' or '_': "file:saved" passes, while "a b" and a
  // 257-character name do not.
  if (name.empty() || name.size() > 256) return false;
  for (char c : name) {
    if (!(g_ascii_isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
  }
  return true;
}

// The text of a string value; empty for anything else.
std::string string_of(JSCValue* v) {
  if (!v || !jsc_value_is_string(v)) return {};
  GCharPtr text(jsc_value_to_string(v));
  return text ? std::string(text.get()) : std::string();
}

// The element at index of an array value, as text; the element is released at once.
std::string element_text(JSCValue* array, guint index) {
  // Each element is released as soon as its text is copied.
  auto v = adopt(jsc_value_object_get_property_at_index(array, index));
  return string_of(v.get());
}

// Takes a message from the page global ([token, kind, name, args as JSON
// text]) as plain data. The token is read and compared first; the rest is read
// only for a message that carries the window's own. Any other shape gives an
// empty token, which is refused.
shell::RawMessage take_message(JSCValue* value, const std::string& token) {
  shell::RawMessage m;
  if (!value || !jsc_value_is_array(value)) return m;
  m.token = element_text(value, 0);
  // On a mismatch only the token is filled in, and decode_request then refuses it.
  if (!shell::token_matches(m.token, token)) return m;
  m.kind = element_text(value, 1);
  m.name = element_text(value, 2);
  m.args = element_text(value, 3);
  return m;
}

}  // namespace

// --- Shell -----------------------------------------------------------------------

Shell::Shell(AppContext ctx, const std::filesystem::path& data_dir, bool automation)
    : ctx_(std::move(ctx)), automation_(automation) {
  // Web storage and cache live in their own folders under data_dir.
  const std::string web_data = (data_dir / "webview").string();
  const std::string web_cache = (data_dir / "webview-cache").string();
  auto manager = adopt(webkit_website_data_manager_new("base-data-directory", web_data.c_str(), "base-cache-directory",
                                                       web_cache.c_str(), nullptr));
  web_context_.reset(webkit_web_context_new_with_website_data_manager(manager.get()));
  webkit_web_context_set_cache_model(web_context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // Our page-process extension, beside the executable; without it the pages
  // use the scheme transport alone.
  if (GCharPtr exe{g_file_read_link("/proc/self/exe", nullptr)}) {
    GCharPtr folder(g_path_get_dirname(exe.get()));
    GCharPtr extensions(g_build_filename(folder.get(), "web-extensions", nullptr));
    webkit_web_context_set_web_extensions_directory(web_context_.get(), extensions.get());
  }

  const std::string scheme(shell::kScheme);
  // The Shell itself is passed with no destroy notify, so the context must not outlive it.
  webkit_web_context_register_uri_scheme(web_context_.get(), scheme.c_str(), serve_scheme, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  // Secure and CORS-enabled, so the pages get a secure origin and may fetch from the scheme.
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  // Not registered as "local": WebKit then refuses the pages' own module
  // scripts. Other origins never get a top frame (navigation rules), and
  // without CORS headers they cannot read our files.

  if (automation_) {
    // Automation is allowed only when the Shell is built for it.
    webkit_web_context_set_automation_allowed(web_context_.get(), TRUE);
    g_signal_connect(web_context_.get(), "automation-started", G_CALLBACK(on_automation_started), this);
  }
}

Shell::~Shell() {
  // Pending answers check these flags, so after destruction they are dropped instead of reaching a
  // view.
  for (auto& [label, w] : windows_) *w->alive = false;
}

void Shell::attach_commands(CommandCall call) { commands_ = std::move(call); }

void Shell::call_command(const std::string& name, Json args, std::function<void(bool, Json)> answer) {
  // Until the command table is attached, every command fails with a starting message.
  if (!commands_) {
    answer(false, "the application is still starting");
    return;
  }
  // A false return means the table has no command of that name.
  if (!commands_(name, std::move(args), answer)) answer(false, not_found_message(name));
}

ShellWindow* Shell::find_window(const std::string& label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

ShellWindow* Shell::open_main_window() {
  // The main window is reused while it exists; otherwise one is made from the startup options.
  if (auto* w = find_window("main")) return w;
  return create_window(ctx_.main_window);
}

WebKitWebView* Shell::automation_view() {
  ShellWindow* w = open_main_window();
  return w ? w->view : nullptr;
}

ShellWindow* Shell::create_window(const WindowOptions& o) {
  // A label already in use gives nullptr and no window, so labels stay unique keys of windows_.
  if (windows_.count(o.label)) return nullptr;
  auto owned = std::make_unique<ShellWindow>();
  ShellWindow* w = owned.get();
  w->label = o.label;
  // The token is fresh for each window, and the page global below carries it back with every
  // message.
  w->token = random_token();
  // The callbacks' context; owned by the window's "destroy" connection below.
  auto owned_ctx = std::make_unique<Ctx>(Ctx{this, w});
  Ctx* ctx = owned_ctx.get();

  w->content.reset(webkit_user_content_manager_new());
  // The script embeds this window's token and label, which is why each window gets its own content
  // manager.
  const std::string source = shell::page_global_script(kHandlerName, w->token, w->label, ctx_.large_body_commands);
  const std::string own_pages = shell::own_origin() + "/*";
  const char* allow[] = {own_pages.c_str(), nullptr};
  Owned<WebKitUserScript, webkit_user_script_unref> script(
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr));
  webkit_user_content_manager_add_script(w->content.get(), script.get());
  const std::string signal = std::string("script-message-with-reply-received::") + kHandlerName;
  // The handler is connected before the name is registered, so no message can arrive unhandled.
  g_signal_connect(w->content.get(), signal.c_str(), G_CALLBACK(on_message), ctx);
  webkit_user_content_manager_register_script_message_handler_with_reply(w->content.get(), kHandlerName, nullptr);

  auto settings = adopt(webkit_settings_new());
  // Scripts cannot open windows, and file addresses get no access to other files or origins.
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings.get(), FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings.get(), FALSE);
  enable_navigation_events(settings.get());
#ifndef NDEBUG
  // Developer tools are available only in builds without NDEBUG.
  webkit_settings_set_enable_developer_extras(settings.get(), TRUE);
#else
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
#endif

  // The view starts with a floating reference, which the window container takes when the view is
  // added below.
  w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(),
                                         "user-content-manager", w->content.get(), "settings", settings.get(),
                                         "is-controlled-by-automation", automation_ ? TRUE : FALSE, nullptr));

  w->gtk = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(w->gtk, o.title.c_str());
  if (GdkPixbuf* icon = app_icon()) gtk_window_set_icon(w->gtk, icon);
  gtk_window_set_default_size(w->gtk, o.width, o.height);
  // Size hints are set only when some minimum is positive; 0 means no minimum.
  if (o.min_width > 0 || o.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = o.min_width;
    hints.min_height = o.min_height;
    gtk_window_set_geometry_hints(w->gtk, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  // An undecorated window gets the page-edge resizing of on_button_press and on_motion.
  gtk_window_set_decorated(w->gtk, o.decorations ? TRUE : FALSE);
  gtk_window_set_resizable(w->gtk, TRUE);
  if (o.center) gtk_window_set_position(w->gtk, GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(w->gtk), GTK_WIDGET(w->view));

  // The view must receive motion and press events for the edge handlers to run.
  gtk_widget_add_events(GTK_WIDGET(w->view), GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK);
  g_signal_connect(w->view, "button-press-event", G_CALLBACK(on_button_press), ctx);
  g_signal_connect(w->view, "motion-notify-event", G_CALLBACK(on_motion), ctx);
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(w->view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), ctx);
  g_signal_connect(w->view, "user-message-received", G_CALLBACK(on_user_message), ctx);
  g_signal_connect(w->gtk, "delete-event", G_CALLBACK(on_delete), ctx);
  // This connection owns the Ctx, and its destroy notify deletes it once the window's handlers are
  // dropped.
  g_signal_connect_data(
      w->gtk, "destroy", G_CALLBACK(on_destroy), owned_ctx.release(),
      [](gpointer data, GClosure*) { delete static_cast<Ctx*>(data); }, G_CONNECT_DEFAULT);

  // Registered before the page loads, so requests from the page find their window in windows_.
  windows_.emplace(o.label, std::move(owned));
  webkit_web_view_load_uri(w->view, o.uri.c_str());
  gtk_widget_show_all(GTK_WIDGET(w->gtk));
  gtk_window_present(w->gtk);
  return w;
}

void Shell::window_destroyed(ShellWindow& w) {
  *w.alive = false;
  if (w.content) {
    // The message handler is disconnected and unregistered before the content manager is released.
    g_signal_handlers_disconnect_matched(w.content.get(), G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                         reinterpret_cast<gpointer>(on_message), nullptr);
    webkit_user_content_manager_unregister_script_message_handler(w.content.get(), kHandlerName);
    w.content.reset();
  }
  // w is held by node until the end of this scope, so it stays valid through the callback below.
  auto node = windows_.extract(w.label);  // destroys w at the end of this scope
  if (windows_.empty() && on_last_window_closed) on_last_window_closed();
}

void Shell::page_process_died(ShellWindow& w, WebKitWebProcessTerminationReason reason) {
  // The page's close listeners died with it; the window must stay closable.
  w.intercept_close = false;
  // A process ended through the API is left as it is, without reload or error page.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  const gint64 now = g_get_monotonic_time();
  // The previous crash time goes into after_page_crash, which picks between a reload and the error
  // page.
  const gint64 previous = std::exchange(w.last_crash_us, now);
  // The page the window showed (our index.html with its query), else the index.
  const char* shown = webkit_web_view_get_uri(w.view);
  const std::string page = shell::window_page_uri(shown ? shown : "").value_or(shell::index_uri());
  if (shell::after_page_crash(previous, now) == shell::CrashResponse::ShowError) {
    const std::string html = shell::page_crashed_html(page);
    // The error page is given an address under our origin.
    webkit_web_view_load_alternate_html(w.view, html.c_str(), (shell::own_origin() + "/page-crashed").c_str(), nullptr);
    return;
  }
  // Reloads the shown page, then shows the notice without waiting.
  webkit_web_view_load_uri(w.view, page.c_str());
  show_message(w.gtk, GTK_MESSAGE_WARNING, std::string(shell::page_reloaded_notice()), false,
               ctx_.switches.dialog_probe);
}

void Shell::request_close(ShellWindow& w) {
  if (w.intercept_close) {
    // With interception on, the page gets a "close-requested" delivery and decides for itself.
    deliver(w, "close-requested", "", "null");
  } else {
    gtk_widget_destroy(GTK_WIDGET(w.gtk));
  }
}

void Shell::deliver(ShellWindow& w, const char* kind, const std::string& name, const std::string& payload_json) {
  const char* uri = webkit_web_view_get_uri(w.view);
  // Nothing is delivered unless the top frame shows our own page.
  if (!shell::top_frame_uri_allowed(uri ? uri : "")) return;
  GVariantDict dict;
  g_variant_dict_init(&dict, nullptr);
  g_variant_dict_insert(&dict, "kind", "s", kind);
  g_variant_dict_insert(&dict, "name", "s", name.c_str());
  // The values travel as call arguments, not as text spliced into the script.
  g_variant_dict_insert(&dict, "payload", "s", payload_json.c_str());
  static const char body[] = "const s = window.__VANTOREL_SHELL__; return s ? s.__deliver(kind, name, payload) : 0;";
  // -1 means the body is NUL-terminated. The result is discarded, and a page without the global
  // returns 0.
  webkit_web_view_call_async_javascript_function(
      w.view, body, -1, g_variant_dict_end(&dict), nullptr, nullptr, nullptr,
      [](GObject* src, GAsyncResult* res, gpointer) {
        GError* err = nullptr;
        // The result and any error are released unread.
        auto v = adopt(webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, &err));
        GErrorPtr error(err);
      },
      nullptr);
}

void Shell::emit_event(const std::string& event, const Json& payload) {
  // The payload is serialised once and delivered to every window showing our page.
  const std::string text = shell::dump_json(payload);
  for (auto& [label, w] : windows_) deliver(*w, "event", event, text);
}

void Shell::handle_message(ShellWindow& w, JSCValue* value, WebKitScriptMessageReply* reply) {
  // Everything the host needs is taken as plain data now; no script value of
  // the message is kept or used after this point.
  shell::RawMessage raw = take_message(value, w.token);
  // For the start-up benchmark: the first message means the page's script runs.
  static bool probed = false;
  // Static, so this runs for the first message of the process only.
  if (!std::exchange(probed, true)) {
    if (start_trace_enabled()) trace_start(("first page message: " + raw.kind + " " + raw.name).c_str());
    trace_page_timing(w.view);
    if (const std::string& probe = ctx_.switches.startup_probe; !probe.empty()) {
      // "w" truncates, so the file holds just the ready line.
      if (FILE* f = std::fopen(probe.c_str(), "w")) {
        std::fputs("ready\n", f);
        std::fclose(f);
      }
    }
  }
  // The reply is referenced so it outlives this signal, and it is released when the last copy of
  // respond goes.
  std::shared_ptr<WebKitScriptMessageReply> held(webkit_script_message_reply_ref(reply),
                                                 webkit_script_message_reply_unref);
  auto alive = w.alive;
  // The reply is a string made in the script context WebKit delivered the
  // message in: a value of another context (another virtual machine) hands
  // WebKit memory it frees into the wrong heap once replies grow large. Only
  // the context is kept, never a value the page sent.
  auto context = value ? add_ref(jsc_value_get_context(value)) : adopt(jsc_context_new());
  std::shared_ptr<JSCContext> replies(context.release(), g_object_unref);
  // Answers exactly once, as data, on the main thread; dropped when the
  // window has gone.
  auto respond = [replies = std::move(replies), held = std::move(held), alive](bool ok, Json v) mutable {
    // When the window is gone nothing is returned, but the references are still let go.
    if (*alive) {
      const std::string text = shell::encode_reply(ok, v);
      auto s = adopt(jsc_value_new_string(replies.get(), text.c_str()));
      webkit_script_message_reply_return_value(held.get(), s.get());
    }
    held.reset();
    replies.reset();
  };
  // Every copy of answer shares once and answered. The first call replies, and any later call,
  // from a handler that answers twice, does nothing.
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
  // Checked on every message: the page may have navigated since the window opened.
  if (!shell::top_frame_uri_allowed(uri ? uri : "")) {
    answer(false, "bridge refused: the page is not one of the application's own");
    return;
  }
  // The request is decoded against the window's token, and a refusal goes back as its message.
  auto request = shell::decode_request(std::move(raw), w.token);
  if (!request) {
    answer(false, request.error().message);
    return;
  }
  shell::Request& r = request.value();
  // Invoke goes to the command table; every other kind is a window operation, allowed per window
  // label.
  if (r.kind == shell::RequestKind::Invoke) {
    call_command(r.name, std::move(r.args), answer);
    return;
  }
  if (!shell::operation_allowed(w.label, r.name)) {
    answer(false, shell::operation_refused_message(w.label, r.name));
    return;
  }
  run_operation(w, r.name, std::move(r.args), answer);
}

void Shell::serve_body_call(WebKitURISchemeRequest* request) {
  // A refusal is a 403 whose body is the message itself.
  auto refuse = [request](const std::string& message) { finish_with_parts(request, 403, "Forbidden", message, {}); };
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  ShellWindow* w = nullptr;
  for (auto& [label, candidate] : windows_) {
    // The window is found by its view, since the request carries nothing else that names it.
    if (candidate->view == view) w = candidate.get();
  }
  if (!w) {
    refuse("bridge refused: the page is not one of the application's own");
    return;
  }
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  auto header = [headers](std::string_view name) -> std::optional<std::string_view> {
    const char* v = headers ? soup_message_headers_get_one(headers, std::string(name).c_str()) : nullptr;
    if (!v) return std::nullopt;
    return std::string_view(v);
  };
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const char* page = webkit_web_view_get_uri(w->view);
  // The Origin and token headers may be absent; body_call_refusal judges all of these together.
  shell::BodyCallHeaders seen{method ? method : "", header("Origin"), header(shell::kTokenHeader), page ? page : ""};
  if (auto refusal = shell::body_call_refusal(seen, w->token)) {
    refuse(*refusal);
    return;
  }

  auto alive = w->alive;
  // The request is referenced for as long as a copy of answer lives.
  auto held = add_ref(request);
  // Answers exactly once, on the main thread; dropped when the window has gone.
  auto answered = std::make_shared<bool>(false);
  auto answer = [held = std::shared_ptr<WebKitURISchemeRequest>(held.release(), g_object_unref), alive, answered](
                    bool ok, Json v) {
    // The exchange marks the call answered even when the window has gone, so nothing replies
    // later.
    if (std::exchange(*answered, true) || !*alive) return;
    shell::BodyReply reply = shell::encode_body_reply(ok, std::move(v));
    finish_with_parts(held.get(), 200, "OK", std::move(reply.header), std::move(reply.segments));
  };

  auto stream = adopt(webkit_uri_scheme_request_get_http_body(request));
  // The window's RequestBodies reads bodies in arrival order, each within kMaxArgsBytes.
  w->bodies->read(std::move(stream), shell::kMaxArgsBytes,
                  [this, alive, answer](std::optional<std::string> body) mutable {
                    // A body read after the window has gone is dropped without running the call.
                    if (*alive) run_body_call(std::move(body), {}, std::move(answer));
                  });
}

void Shell::run_body_call(std::optional<std::string> body, std::vector<std::string> texts,
                          std::function<void(bool, Json)> answer) {
  if (!body) {
    // The shift gives mebibytes: a limit of 67108864 bytes reads as 64.
    answer(false, "bridge message refused: the request body is unreadable or larger than " +
                      std::to_string(shell::kMaxArgsBytes >> 20) + " MiB");
    return;
  }
  auto call = shell::decode_body_call(std::move(*body), std::move(texts));
  if (!call) {
    answer(false, call.error().message);
    return;
  }
  // Commands decoded from a body take the same path as small ones.
  call_command(call.value().name, std::move(call.value().args), std::move(answer));
}

gboolean Shell::serve_memory_body_call(ShellWindow& w, WebKitUserMessage* message) {
  if (g_strcmp0(webkit_user_message_get_name(message), std::string(shell::kBodyCallMessage).c_str()) != 0) {
    // FALSE leaves messages of other names to other handlers.
    return FALSE;
  }
  auto alive = w.alive;
  // The message is referenced so the reply can be sent after this returns.
  auto held = std::shared_ptr<WebKitUserMessage>(WEBKIT_USER_MESSAGE(g_object_ref(message)), g_object_unref);
  // Answers exactly once, on the main thread, with the reply body in a sealed
  // memory file; dropped when the window has gone.
  auto answered = std::make_shared<bool>(false);
  auto answer = [held, alive, answered](bool ok, Json v) {
    if (std::exchange(*answered, true) || !*alive) return;
    // The header in the first file, each moved string in a file of its own.
    shell::BodyReply reply = shell::encode_body_reply(ok, std::move(v));
    GObjectPtr<GUnixFDList> fds(g_unix_fd_list_new());
    auto attach = [&fds](std::string_view part) {
      UniqueFd fd(sealed_memory_file({part}));
      return fd.valid() && g_unix_fd_list_append(fds.get(), fd.get(), nullptr) >= 0;
    };
    bool attached = attach(reply.header);
    // Once one file fails, && stops making more.
    for (const auto& segment : reply.segments) attached = attached && attach(segment);
    // Without all of its files the page's side reports the failure.
    if (!attached) fds = adopt(g_unix_fd_list_new());
    const std::string name(shell::kBodyCallMessage);
    webkit_user_message_send_reply(held.get(), webkit_user_message_new_with_fd_list(name.c_str(), nullptr, fds.get()));
  };

  // The same rules as for a request to our scheme: our own page in the window,
  // carrying the window's token.
  GVariant* params = webkit_user_message_get_parameters(message);
  const char* token =
      params && g_variant_is_of_type(params, G_VARIANT_TYPE_STRING) ? g_variant_get_string(params, nullptr) : "";
  const char* page = webkit_web_view_get_uri(w.view);
  // POST with no Origin is the shape the refusal rules expect of this transport.
  shell::BodyCallHeaders seen{"POST", std::nullopt, std::string_view(token), page ? page : ""};
  if (auto refusal = shell::body_call_refusal(seen, w.token)) {
    answer(false, *refusal);
    return TRUE;
  }
  // The body in the first file, then each text sent apart in a file of its
  // own; all of them together within the bridge's limit.
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  const int count = fds ? g_unix_fd_list_get_length(fds) : 0;
  std::optional<std::string> body;
  std::vector<std::string> texts;
  // One budget covers all files together, and each read is limited to what remains of it.
  std::size_t left = shell::kMaxArgsBytes;
  for (int i = 0; i < count; ++i) {
    UniqueFd fd(g_unix_fd_list_get(fds, i, nullptr));
    std::optional<std::string> file = fd.valid() ? read_sealed_memory_file(fd.get(), left) : std::nullopt;
    // One unreadable or over-budget file refuses the whole call, as an unreadable body.
    if (!file) {
      body.reset();
      break;
    }
    left -= file->size();
    if (i == 0) {
      body = std::move(file);
    } else {
      texts.push_back(std::move(*file));
    }
  }
  // A message without files leaves body empty, so the call is refused.
  run_body_call(std::move(body), std::move(texts), std::move(answer));
  return TRUE;
}

namespace {

using OperationReply = std::function<void(bool, Json)>;
// One shell operation: decodes its arguments and answers through reply,
// exactly once.
using OperationHandler = void (*)(Shell&, ShellWindow&, ArgReader&, OperationReply&);

// Operations that act on the window and answer null at once.
void minimize(ShellWindow& w) { gtk_window_iconify(w.gtk); }
void maximize(ShellWindow& w) { gtk_window_maximize(w.gtk); }
void unmaximize(ShellWindow& w) { gtk_window_unmaximize(w.gtk); }
void toggle_maximize(ShellWindow& w) {
  if (gtk_window_is_maximized(w.gtk)) {
    gtk_window_unmaximize(w.gtk);
  } else {
    gtk_window_maximize(w.gtk);
  }
}
// Moves the window with the last mouse press on the page.
void start_dragging(ShellWindow& w) {
  // No drag before the page has seen any press.
  if (!w.have_press) return;
  gtk_window_begin_move_drag(w.gtk, static_cast<gint>(w.press_button), static_cast<gint>(w.press_x_root),
                             static_cast<gint>(w.press_y_root), w.press_time);
}

template <void (*Act)(ShellWindow&)>
void window_action(Shell&, ShellWindow& w, ArgReader&, OperationReply& reply) {
  Act(w);
  reply(true, nullptr);
}

void is_maximized(Shell&, ShellWindow& w, ArgReader&, OperationReply& reply) {
  reply(true, static_cast<bool>(gtk_window_is_maximized(w.gtk)));
}

void print(Shell& shell, ShellWindow& w, ArgReader&, OperationReply& reply) {
  // An empty print_to_file opens the dialog; a path prints straight to that file.
  reply(true, print_page(w.view, w.gtk, shell.context().switches.print_to_file.c_str()));
}

void intercept_close(Shell&, ShellWindow& w, ArgReader& args, OperationReply& reply) {
  // A missing "enabled" turns interception off.
  w.intercept_close = args.maybe_bool("enabled").value_or(false);
  reply(true, nullptr);
}

template <bool Save>
void file_dialog(Shell&, ShellWindow& w, ArgReader& args, OperationReply& reply) {
  // The reply is moved into the dialog and answered when the user responds.
  if (Save) {
    show_save_dialog(w.gtk, args.object(), std::move(reply));
  } else {
    show_open_dialog(w.gtk, args.object(), std::move(reply));
  }
}

// Closes (asking the page first, as the close button does) or destroys the
// window once the reply has gone out.
template <bool Ask>
void close_window(Shell& shell, ShellWindow& w, ArgReader&, OperationReply& reply) {
  // Replies first; the close waits for idle so the reply goes out before the window can be
  // destroyed.
  reply(true, nullptr);
  run_when_idle([&shell, label = w.label] {
    // Found again by label, since the window may already be gone.
    ShellWindow* target = shell.find_window(label);
    if (!target) return;
    if (Ask) {
      shell.request_close(*target);
    } else {
      gtk_widget_destroy(GTK_WIDGET(target->gtk));
    }
  });
}

// event.listen, event.unlisten and event.emit: the name is checked for all
// three; emit delivers the payload to every window.
template <bool Emit>
void event_operation(Shell& shell, ShellWindow&, ArgReader& args, OperationReply& reply) {
  auto event = args.maybe_str("event");
  if (!event || !is_valid_event_name(*event)) {
    reply(false, "invalid event name: use only letters, digits, '-', '/', ':' and '_'");
    return;
  }
  if (Emit) {
    // Any JSON value travels as it is; a missing payload is null.
    shell.emit_event(*event, args.value_or_null("payload"));
  }
  reply(true, nullptr);
}

// A window size option: a number from 1 to 100000, else the default.
int size_option(ArgReader& args, std::string_view key, int fallback) {
  auto v = args.maybe_number(key);
  // The range test also refuses NaN: 0, 250000 or NaN give the fallback, and 1.9 becomes 1.
  if (!v || !(*v >= 1 && *v <= 100000)) return fallback;
  return static_cast<int>(*v);
}

void create_webview(Shell& shell, ShellWindow&, ArgReader& args, OperationReply& reply) {
  auto label = args.maybe_str("label");
  if (!label || !shell::is_document_label(*label)) {
    reply(false, "webview.create: the label must be \"doc-\" followed by letters, digits, '-', '/', ':' or '_'");
    return;
  }
  auto url = args.maybe_str("url");
  // The page address comes from window_page_uri; an address it does not accept refuses the call.
  std::optional<std::string> page = url ? shell::window_page_uri(*url) : std::nullopt;
  if (!page) {
    reply(false, "webview.create: the url must be the application's index.html with an optional query");
    return;
  }
  if (shell.find_window(*label)) {
    reply(false, "a window with the label \"" + *label + "\" already exists");
    return;
  }
  WindowOptions o;
  o.label = *label;
  o.uri = *page;
  if (auto title = args.maybe_str("title")) o.title = *title;
  // Defaults of 1280 by 820; minimums of 0 set no size hints.
  o.width = size_option(args, "width", 1280);
  o.height = size_option(args, "height", 820);
  o.min_width = size_option(args, "minWidth", 0);
  o.min_height = size_option(args, "minHeight", 0);
  o.center = args.maybe_bool("center").value_or(false);
  o.decorations = args.maybe_bool("decorations").value_or(true);
  // A failure is not possible here, since the label was checked as unused above.
  shell.create_window(o);
  reply(true, nullptr);
}

const std::map<std::string_view, OperationHandler>& operation_table() {
  // Built once on first use; keys are string literals that live for the whole program.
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

void Shell::run_operation(ShellWindow& w, const std::string& op, Json args, std::function<void(bool, Json)> reply) {
  const auto& table = operation_table();
  auto it = table.find(op);
  if (it == table.end()) {
    // An unknown name is refused with the same message as a forbidden one.
    reply(false, shell::operation_refused_message(w.label, op));
    return;
  }
  ArgReader reader(args, op);
  try {
    // An argument that ArgReader rejects throws BridgeRejection, which becomes a failed reply.
    it->second(*this, w, reader, reply);
  } catch (const BridgeRejection& r) {
    reply(false, r.what());
  }
}

}  // namespace vt::gui
