/*
 * Creates and tracks the application's windows: each is a GTK top-level holding a WebKit view, and
 * all views share one web context. The context serves the compiled-in files under the bridge
 * scheme, but routes body-call URIs to the host. Each window gets a random token and the page
 * global script, injected at document start into our own pages. Page messages, user messages,
 * close requests, crashes and destruction reach WindowHost methods through a per-window Ctx.
 * windows_ owns the windows by label, and window_destroyed removes one and calls
 * on_last_window_closed when none remain.
 */
#include "platform/gui/window_host.hpp"

#include <libsoup/soup.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "lib/args.hpp"
#include "platform/core/body_transport.hpp"
#include "platform/core/bridge_rules.hpp"
#include "platform/core/embedded_files.hpp"
#include "platform/core/glib_ptr.hpp"
#include "platform/core/os_files.hpp"
#include "platform/gui/main_loop.hpp"
#include "platform/gui/paint_probe.hpp"
#include "platform/gui/start_trace.hpp"
#include "platform/gui/window_chrome.hpp"

namespace vt::gui {

namespace {

// The same name identifies the script message handler, the signal detail and the page config, so
// the three always agree.
constexpr const char* kHandlerName = "vantorel";

// Returns 32 random bytes as 64 lowercase hex characters. getrandom may fill fewer bytes than
// asked, so the loop keeps going until all 32 are set; a zero or negative return is simply tried
// again.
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
    // High nibble first: the byte 0xa7 becomes "a7".
    out.push_back(hex[b >> 4]);
    out.push_back(hex[b & 15]);
  }
  return out;
}

// --- serving the compiled-in files ---------------------------------------

void finish_with(WebKitURISchemeRequest* request, guint status, const char* reason, const char* mime, GBytes* body,
                 bool with_csp, std::string_view cache_control = "no-store") {
  auto stream = adopt(g_memory_input_stream_new_from_bytes(body));
  // The response length comes from the body's size, so the page receives exactly those bytes.
  auto response = adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(body))));
  webkit_uri_scheme_response_set_status(response.get(), status, reason);
  webkit_uri_scheme_response_set_content_type(response.get(), mime);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime);
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  // A string_view need not end in NUL, so it is copied into a std::string to get a C string.
  soup_message_headers_append(headers, "Cache-Control", std::string(cache_control).c_str());
  // serve_scheme asks for the policy only for /index.html; the 404 page and other files go without
  // it.
  if (with_csp) {
    const std::string csp(bridge::content_security_policy());
    soup_message_headers_append(headers, "Content-Security-Policy", csp.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void serve_scheme(WebKitURISchemeRequest* request, gpointer data) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // Body calls are recognised before any path lookup, so they never reach file serving or the 404.
  if (bridge::is_body_call_uri(uri ? uri : "")) {
    static_cast<WindowHost*>(data)->serve_body_call(request);
    return;
  }
  auto path = bridge::embedded_path_for_uri(uri ? uri : "");
  // The message string is only built while tracing, so a normal request pays for one flag check.
  if (start_trace_enabled()) trace_start((std::string("serve ") + (uri ? uri : "")).c_str());
  const EmbeddedFile* file = path ? find_embedded_file(*path) : nullptr;
  std::optional<std::string> bytes = file ? inflate_file(*file) : std::nullopt;
  // An unknown path, a missing file and a failed inflate all produce the same 404.
  if (!bytes) {
    static const char body[] = "404 Not Found";
    // sizeof counts the terminating NUL, so the minus one sends the 13 characters of the text
    // alone.
    GBytesPtr b(g_bytes_new_static(body, sizeof body - 1));
    finish_with(request, 404, "Not Found", "text/plain; charset=utf-8", b.get(), false);
    return;
  }
  // bytes is only set when file was found, and file only when path was, so file and *path below
  // are both valid.
  GBytesPtr b = bytes_of(std::move(*bytes));
  const std::string mime(file->mime);
  finish_with(request, 200, "OK", mime.c_str(), b.get(), *path == "/index.html", bridge::cache_control_for(*path));
}

// --- window callbacks ------------------------------------------------------

struct Ctx {
  // The host that handles the callback.
  WindowHost* host;
  // The window the callback came from.
  HostWindow* win;
};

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
      if (bridge::navigation_allowed(uri ? uri : "", bridge::Frame::Sub)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      // TRUE tells WebKit this handler has decided.
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      // New windows come only through our own operation.
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      // Other decision types, such as responses, fall through to WebKit's default handling.
      return FALSE;
  }
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  // Logs every load event as its enum number before the commit filter below.
  if (start_trace_enabled()) trace_start(("load event " + std::to_string(static_cast<int>(event))).c_str());
  // Only at commit is the view's URI the one actually being shown.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const char* uri = webkit_web_view_get_uri(view);
  // The top frame shows only our own pages.
  if (!bridge::top_frame_uri_allowed(uri ? uri : "")) webkit_web_view_load_uri(view, bridge::index_uri().c_str());
}

// The page's navigation events ("navigate", cancelable for navigations its
// own documents start) let the page global keep the top frame on our pages.
void enable_navigation_events(WebKitSettings* settings) {
  Owned<WebKitFeatureList, webkit_feature_list_unref> features(webkit_settings_get_all_features());
  for (gsize i = 0; i < webkit_feature_list_get_length(features.get()); ++i) {
    WebKitFeature* f = webkit_feature_list_get(features.get(), i);
    // g_strcmp0 tolerates a feature with a null identifier; a build without this feature simply
    // leaves the events off.
    if (g_strcmp0(webkit_feature_get_identifier(f), "NavigationAPI") == 0) {
      webkit_settings_set_feature_enabled(settings, f, TRUE);
    }
  }
}

// Returning null refuses every request for a new view.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* c = static_cast<Ctx*>(data);
  c->host->handle_message(*c->win, value, reply);
  // TRUE keeps the reply, which handle_message answers.
  return TRUE;
}

gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  auto* c = static_cast<Ctx*>(data);
  return c->host->serve_memory_body_call(*c->win, message);
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* c = static_cast<Ctx*>(data);
  // Without interception, FALSE lets GTK go on and destroy the window.
  if (!c->win->intercept_close) return FALSE;
  c->host->request_close(*c->win);
  // TRUE stops GTK's default destruction; request_close passes the decision to the page.
  return TRUE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* c = static_cast<Ctx*>(data);
  c->host->window_destroyed(*c->win);
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* c = static_cast<Ctx*>(data);
  c->host->page_process_died(*c->win, reason);
}

// --- automation ---------------------------------------------------------------

WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
  // An automation session always drives the main window, which is opened first if it is not
  // already there.
  return static_cast<WindowHost*>(data)->automation_view();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* host = static_cast<WindowHost*>(data);
  Owned<WebKitApplicationInfo, webkit_application_info_unref> info(webkit_application_info_new());
  webkit_application_info_set_name(info.get(), host->context().product_name.c_str());
  // The version reported to the automation session is fixed here and does not come from ctx_.
  webkit_application_info_set_version(info.get(), 0, 2, 0);
  webkit_automation_session_set_application_info(session, info.get());
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), host);
}

}  // namespace

// --- WindowHost -----------------------------------------------------------------------

WindowHost::WindowHost(AppContext ctx, const std::filesystem::path& data_dir, bool automation)
    : ctx_(std::move(ctx)), automation_(automation) {
  // Site data and cache live in two separate folders under data_dir.
  const std::string web_data = (data_dir / "webview").string();
  const std::string web_cache = (data_dir / "webview-cache").string();
  auto manager = adopt(webkit_website_data_manager_new("base-data-directory", web_data.c_str(), "base-cache-directory",
                                                       web_cache.c_str(), nullptr));
  // reset takes the new context; adopt drops this scope's reference to the data manager at the end
  // of the constructor.
  web_context_.reset(webkit_web_context_new_with_website_data_manager(manager.get()));
  webkit_web_context_set_cache_model(web_context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // Our page-process extension, beside the executable; without it the pages
  // use the scheme transport alone.
  if (const OwnProgram exe = own_program_path(); !exe.path.empty()) {
    // The extensions folder sits beside the executable, in "web-extensions".
    const std::string extensions = (std::filesystem::path(exe.path).parent_path() / "web-extensions").string();
    webkit_web_context_set_web_extensions_directory(web_context_.get(), extensions.c_str());
  }

  const std::string scheme(bridge::kScheme);
  // this is the handler's user data with no destroy notify; web_context_ is a member, so the
  // context goes away with the host.
  webkit_web_context_register_uri_scheme(web_context_.get(), scheme.c_str(), serve_scheme, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  // Not registered as "local": WebKit then refuses the pages' own module
  // scripts. Other origins never get a top frame (navigation rules), and
  // without CORS headers they cannot read our files.

  if (automation_) {
    // Automation is allowed only when the host was constructed with it.
    webkit_web_context_set_automation_allowed(web_context_.get(), TRUE);
    g_signal_connect(web_context_.get(), "automation-started", G_CALLBACK(on_automation_started), this);
  }
}

WindowHost::~WindowHost() {
  // Marks every window dead so callbacks still holding its alive flag see false after the host is
  // gone.
  for (auto& [label, w] : windows_) *w->alive = false;
}

HostWindow* WindowHost::find_window(const std::string& label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

HostWindow* WindowHost::open_main_window() {
  // A main window that already exists is returned instead of a second one.
  if (auto* w = find_window("main")) return w;
  return create_window(ctx_.main_window);
}

WebKitWebView* WindowHost::automation_view() {
  HostWindow* w = open_main_window();
  return w ? w->view : nullptr;
}

HostWindow* WindowHost::create_window(const WindowOptions& o) {
  // A duplicate label returns null and creates nothing.
  if (windows_.count(o.label)) return nullptr;
  auto owned = std::make_unique<HostWindow>();
  HostWindow* w = owned.get();
  w->label = o.label;
  // A fresh token per window, placed in that window's page config below.
  w->token = random_token();
  // The callbacks' context; owned by the window's "destroy" connection below.
  auto owned_ctx = std::make_unique<Ctx>(Ctx{this, w});
  // The raw pointer is shared by every handler below; ownership passes to the "destroy" connection
  // at its end.
  Ctx* ctx = owned_ctx.get();

  w->content.reset(webkit_user_content_manager_new());
  const std::string source = bridge::page_global_script(
      ctx_.page_script, bridge::page_config_json(kHandlerName, w->token, w->label, ctx_.large_body_commands));
  // Restricts the injected global to our own pages, top frame only and at document start, so it
  // exists before any page script runs.
  const std::string own_pages = bridge::own_origin() + "/*";
  const char* allow[] = {own_pages.c_str(), nullptr};
  Owned<WebKitUserScript, webkit_user_script_unref> script(
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr));
  webkit_user_content_manager_add_script(w->content.get(), script.get());
  // The detail restricts on_message to messages for this handler name.
  const std::string signal = std::string("script-message-with-reply-received::") + kHandlerName;
  g_signal_connect(w->content.get(), signal.c_str(), G_CALLBACK(on_message), ctx);
  webkit_user_content_manager_register_script_message_handler_with_reply(w->content.get(), kHandlerName, nullptr);
  // startup_probe is empty when its switch is unset.
  add_paint_probe(w->content.get(), ctx_.switches.startup_probe);

  auto settings = adopt(webkit_settings_new());
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings.get(), FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings.get(), FALSE);
  enable_navigation_events(settings.get());
#ifndef NDEBUG
  // Developer tools are on only in builds without NDEBUG.
  webkit_settings_set_enable_developer_extras(settings.get(), TRUE);
#else
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
#endif

  w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(),
                                         "user-content-manager", w->content.get(), "settings", settings.get(),
                                         "is-controlled-by-automation", automation_ ? TRUE : FALSE, nullptr));

  w->gtk = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(w->gtk, o.title.c_str());
  if (GdkPixbuf* icon = app_icon()) gtk_window_set_icon(w->gtk, icon);
  gtk_window_set_default_size(w->gtk, o.width, o.height);
  // A minimum-size hint is set only when either minimum is above zero.
  if (o.min_width > 0 || o.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = o.min_width;
    hints.min_height = o.min_height;
    gtk_window_set_geometry_hints(w->gtk, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  // WindowOptions defaults to no decorations, which is what makes the edge handling in
  // window_chrome take effect.
  gtk_window_set_decorated(w->gtk, o.decorations ? TRUE : FALSE);
  gtk_window_set_resizable(w->gtk, TRUE);
  if (o.center) gtk_window_set_position(w->gtk, GTK_WIN_POS_CENTER);
  // The container takes the view's floating reference, so the GTK window owns the view from here
  // on.
  gtk_container_add(GTK_CONTAINER(w->gtk), GTK_WIDGET(w->view));

  // The chrome handlers read w->gtk and w->view, so this comes after both are set.
  add_window_chrome(*w);
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(w->view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), ctx);
  g_signal_connect(w->view, "user-message-received", G_CALLBACK(on_user_message), ctx);
  g_signal_connect(w->gtk, "delete-event", G_CALLBACK(on_delete), ctx);
  // The destroy notify deletes the Ctx once this handler is disconnected, which happens when the
  // GTK window is finalized.
  g_signal_connect_data(
      w->gtk, "destroy", G_CALLBACK(on_destroy), owned_ctx.release(),
      [](gpointer data, GClosure*) { delete static_cast<Ctx*>(data); }, G_CONNECT_DEFAULT);

  // The window is inserted before its first load and show, so callbacks from either can already
  // find it by label.
  windows_.emplace(o.label, std::move(owned));
  webkit_web_view_load_uri(w->view, o.uri.c_str());
  gtk_widget_show_all(GTK_WIDGET(w->gtk));
  gtk_window_present(w->gtk);
  return w;
}

void WindowHost::window_destroyed(HostWindow& w) {
  *w.alive = false;
  // The view may still hold the content manager, so on_message is disconnected first; otherwise a
  // later message would reach a freed Ctx or window.
  if (w.content) {
    g_signal_handlers_disconnect_matched(w.content.get(), G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                         reinterpret_cast<gpointer>(on_message), nullptr);
    webkit_user_content_manager_unregister_script_message_handler(w.content.get(), kHandlerName);
    w.content.reset();
  }
  // w is a reference into the extracted node, which is freed when node leaves scope, after the
  // last-window callback below.
  auto node = windows_.extract(w.label);  // destroys w at the end of this scope
  if (windows_.empty() && on_last_window_closed) on_last_window_closed();
}

void WindowHost::page_process_died(HostWindow& w, WebKitWebProcessTerminationReason reason) {
  // The page's close listeners died with it; the window must stay closable.
  w.intercept_close = false;
  // A termination requested through the API is left as it is, with no reload.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  const gint64 now = g_get_monotonic_time();
  // std::exchange stores now and returns the previous crash time (0 the first time), so
  // after_page_crash sees both times.
  const gint64 previous = std::exchange(w.last_crash_us, now);
  // The page the window showed (our index.html with its query), else the index.
  const char* shown = webkit_web_view_get_uri(w.view);
  const std::string page = bridge::window_page_uri(shown ? shown : "").value_or(bridge::index_uri());
  // When after_page_crash answers ShowError for these two times, a built error page is shown under
  // our origin instead of a reload.
  if (bridge::after_page_crash(previous, now) == bridge::CrashResponse::ShowError) {
    const std::string html = bridge::page_crashed_html(page);
    webkit_web_view_load_alternate_html(w.view, html.c_str(), (bridge::own_origin() + "/page-crashed").c_str(),
                                        nullptr);
    return;
  }
  // Otherwise the page is reloaded and a warning appears without waiting for it to be closed.
  webkit_web_view_load_uri(w.view, page.c_str());
  show_message(w.gtk, GTK_MESSAGE_WARNING, std::string(bridge::page_reloaded_notice()), false,
               ctx_.switches.dialog_probe);
}

void WindowHost::request_close(HostWindow& w) {
  if (w.intercept_close) {
    // The page receives "close-requested" with an empty name and a null payload, and then decides
    // for itself.
    deliver(w, "close-requested", "", "null");
  } else {
    gtk_widget_destroy(GTK_WIDGET(w.gtk));
  }
}

void WindowHost::deliver(HostWindow& w, const char* kind, const std::string& name, const std::string& payload_json) {
  const char* uri = webkit_web_view_get_uri(w.view);
  // While the top frame shows anything but our pages, nothing is delivered.
  if (!bridge::top_frame_uri_allowed(uri ? uri : "")) return;
  // The dict lives on the stack; g_variant_dict_end hands a floating variant to the call, which
  // consumes it.
  GVariantDict dict;
  g_variant_dict_init(&dict, nullptr);
  g_variant_dict_insert(&dict, "kind", "s", kind);
  g_variant_dict_insert(&dict, "name", "s", name.c_str());
  g_variant_dict_insert(&dict, "payload", "s", payload_json.c_str());
  // A page without the global answers 0, so delivery to it does nothing.
  static const char body[] = "const s = window.__VANTOREL_SHELL__; return s ? s.__deliver(kind, name, payload) : 0;";
  webkit_web_view_call_async_javascript_function(
      w.view, body, -1, g_variant_dict_end(&dict), nullptr, nullptr, nullptr,
      [](GObject* src, GAsyncResult* res, gpointer) {
        GError* err = nullptr;
        auto v = adopt(webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, &err));
        // The result and any error are freed unread; delivery is fire-and-forget.
        GErrorPtr error(err);
      },
      nullptr);
}

void WindowHost::emit_event(const std::string& event, const Json& payload) {
  const std::string text = bridge::dump_json(payload);
  // Every window gets the same serialised text; deliver skips any window showing a page that is
  // not ours.
  for (auto& [label, w] : windows_) deliver(*w, "event", event, text);
}

}  // namespace vt::gui
