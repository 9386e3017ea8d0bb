// The call endpoint of the window host: the three lanes by which a page calls
// the host (script messages, posts to our scheme, and sealed memory files
// through our page-process extension) each check the window, the page and the
// token, and feed one place, call_command, which hands commands to the layer
// above and answers exactly once.
#include <gio/gunixfdlist.h>
#include <libsoup/soup.h>

#include <cstdio>
#include <utility>

#include "lib/args.hpp"
#include "platform/core/body_transport.hpp"
#include "platform/core/bridge_rules.hpp"
#include "platform/core/glib_ptr.hpp"
#include "platform/core/memory_file.hpp"
#include "platform/core/os_files.hpp"
#include "platform/gui/start_trace.hpp"
#include "platform/gui/window_host.hpp"

namespace vt::gui {

namespace {

// A response whose body is header followed by segments, without copying them.
void finish_with_parts(WebKitURISchemeRequest* request, guint status, const char* reason, std::string header,
                       std::vector<std::string> segments) {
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

// The text of a string value; empty for anything else.
std::string string_of(JSCValue* v) {
  if (!v || !jsc_value_is_string(v)) return {};
  GCharPtr text(jsc_value_to_string(v));
  return text ? std::string(text.get()) : std::string();
}

// The element at index of an array value, as text; the element is released at once.
std::string element_text(JSCValue* array, guint index) {
  auto v = adopt(jsc_value_object_get_property_at_index(array, index));
  return string_of(v.get());
}

// Takes a message from the page global ([token, kind, name, args as JSON
// text]) as plain data. The token is read and compared first; the rest is read
// only for a message that carries the window's own. Any other shape gives an
// empty token, which is refused.
bridge::RawMessage take_message(JSCValue* value, const std::string& token) {
  bridge::RawMessage m;
  if (!value || !jsc_value_is_array(value)) return m;
  m.token = element_text(value, 0);
  if (!bridge::token_matches(m.token, token)) return m;
  m.kind = element_text(value, 1);
  m.name = element_text(value, 2);
  m.args = element_text(value, 3);
  return m;
}

}  // namespace

void WindowHost::attach_commands(CommandCall call) { commands_ = std::move(call); }

void WindowHost::call_command(const std::string& name, Json args, std::function<void(bool, Json)> answer,
                              AttachedTexts attached) {
  if (!commands_) {
    answer(false, "the application is still starting");
    return;
  }
  if (!commands_(name, std::move(args), answer, std::move(attached))) answer(false, not_found_message(name));
}

void WindowHost::handle_message(HostWindow& w, JSCValue* value, WebKitScriptMessageReply* reply) {
  // Everything the host needs is taken as plain data now; no script value of
  // the message is kept or used after this point.
  bridge::RawMessage raw = take_message(value, w.token);
  // For the start-up benchmark: the first message means the page's script runs.
  static bool probed = false;
  if (!std::exchange(probed, true)) {
    if (start_trace_enabled()) trace_start(("first page message: " + raw.kind + " " + raw.name).c_str());
    trace_page_timing(w.view);
    if (const std::string& probe = ctx_.switches.startup_probe; !probe.empty()) {
      if (FILE* f = std::fopen(probe.c_str(), "w")) {
        std::fputs("ready\n", f);
        std::fclose(f);
      }
    }
  }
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
    if (*alive) {
      const std::string text = bridge::encode_reply(ok, v);
      auto s = adopt(jsc_value_new_string(replies.get(), text.c_str()));
      webkit_script_message_reply_return_value(held.get(), s.get());
    }
    held.reset();
    replies.reset();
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
  if (!bridge::top_frame_uri_allowed(uri ? uri : "")) {
    answer(false, "bridge refused: the page is not one of the application's own");
    return;
  }
  auto request = bridge::decode_request(std::move(raw), w.token);
  if (!request) {
    answer(false, request.error().message);
    return;
  }
  bridge::Request& r = request.value();
  if (r.kind == bridge::RequestKind::Invoke) {
    call_command(r.name, std::move(r.args), answer);
    return;
  }
  if (!bridge::operation_allowed(w.label, r.name)) {
    answer(false, bridge::operation_refused_message(w.label, r.name));
    return;
  }
  run_operation(w, r.name, std::move(r.args), answer);
}

void WindowHost::serve_body_call(WebKitURISchemeRequest* request) {
  auto refuse = [request](const std::string& message) { finish_with_parts(request, 403, "Forbidden", message, {}); };
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  HostWindow* w = nullptr;
  for (auto& [label, candidate] : windows_) {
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
  bridge::BodyCallHeaders seen{method ? method : "", header("Origin"), header(bridge::kTokenHeader), page ? page : ""};
  if (auto refusal = bridge::body_call_refusal(seen, w->token)) {
    refuse(*refusal);
    return;
  }

  auto alive = w->alive;
  auto held = add_ref(request);
  // Answers exactly once, on the main thread; dropped when the window has gone.
  auto answered = std::make_shared<bool>(false);
  auto answer = [held = std::shared_ptr<WebKitURISchemeRequest>(held.release(), g_object_unref), alive, answered](
                    bool ok, Json v) {
    if (std::exchange(*answered, true) || !*alive) return;
    bridge::BodyReply reply = bridge::encode_body_reply(ok, std::move(v));
    finish_with_parts(held.get(), 200, "OK", std::move(reply.header), std::move(reply.segments));
  };

  auto stream = adopt(webkit_uri_scheme_request_get_http_body(request));
  w->bodies->read(std::move(stream), bridge::kMaxArgsBytes,
                  [this, alive, answer](std::optional<std::string> body) mutable {
                    if (*alive) run_body_call(std::move(body), {}, std::move(answer));
                  });
}

void WindowHost::run_body_call(std::optional<std::string> body, std::vector<AttachedText> texts,
                               std::function<void(bool, Json)> answer) {
  if (!body) {
    answer(false, "bridge message refused: the request body is unreadable or larger than " +
                      std::to_string(bridge::kMaxArgsBytes >> 20) + " MiB");
    return;
  }
  auto call = bridge::decode_body_call(std::move(*body), std::move(texts));
  if (!call) {
    answer(false, call.error().message);
    return;
  }
  call_command(call.value().name, std::move(call.value().args), std::move(answer), std::move(call.value().attached));
}

gboolean WindowHost::serve_memory_body_call(HostWindow& w, WebKitUserMessage* message) {
  if (g_strcmp0(webkit_user_message_get_name(message), std::string(bridge::kBodyCallMessage).c_str()) != 0) {
    return FALSE;
  }
  auto alive = w.alive;
  auto held = std::shared_ptr<WebKitUserMessage>(WEBKIT_USER_MESSAGE(g_object_ref(message)), g_object_unref);
  // Answers exactly once, on the main thread, with the reply body in a sealed
  // memory file; dropped when the window has gone.
  auto answered = std::make_shared<bool>(false);
  auto answer = [held, alive, answered](bool ok, Json v) {
    if (std::exchange(*answered, true) || !*alive) return;
    // The header in the first file, each moved string in a file of its own.
    bridge::BodyReply reply = bridge::encode_body_reply(ok, std::move(v));
    GObjectPtr<GUnixFDList> fds(g_unix_fd_list_new());
    auto attach = [&fds](std::string_view part) {
      UniqueFd fd(sealed_memory_file({part}));
      return fd.valid() && g_unix_fd_list_append(fds.get(), fd.get(), nullptr) >= 0;
    };
    bool attached = attach(reply.header);
    for (const auto& segment : reply.segments) attached = attached && attach(segment);
    // Without all of its files the page's side reports the failure.
    if (!attached) fds = adopt(g_unix_fd_list_new());
    const std::string name(bridge::kBodyCallMessage);
    webkit_user_message_send_reply(held.get(), webkit_user_message_new_with_fd_list(name.c_str(), nullptr, fds.get()));
  };

  // The same rules as for a request to our scheme: our own page in the window,
  // carrying the window's token.
  GVariant* params = webkit_user_message_get_parameters(message);
  const char* token =
      params && g_variant_is_of_type(params, G_VARIANT_TYPE_STRING) ? g_variant_get_string(params, nullptr) : "";
  const char* page = webkit_web_view_get_uri(w.view);
  bridge::BodyCallHeaders seen{"POST", std::nullopt, std::string_view(token), page ? page : ""};
  if (auto refusal = bridge::body_call_refusal(seen, w.token)) {
    answer(false, *refusal);
    return TRUE;
  }
  // The body in the first file, sealed, within the bridge's limit; then each
  // text sent apart as a memory file and a socket, which the page is still
  // writing while the call runs (see ArrivingText). Nothing of a text is read
  // here on the main thread: the command reads it, off this thread, block by
  // block as the page writes it, so the two run alongside.
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  const int count = fds ? g_unix_fd_list_get_length(fds) : 0;
  std::optional<std::string> body;
  std::vector<AttachedText> texts;
  if (count > 0 && count % 2 == 1) {
    UniqueFd first(g_unix_fd_list_get(fds, 0, nullptr));
    body = first.valid() ? read_sealed_memory_file(first.get(), bridge::kMaxArgsBytes) : std::nullopt;
  }
  const std::size_t left = body ? bridge::kMaxArgsBytes - body->size() : 0;
  for (int i = 1; body && i + 1 < count; i += 2) {
    TextHandOver text{UniqueFd(g_unix_fd_list_get(fds, i, nullptr)), UniqueFd(g_unix_fd_list_get(fds, i + 1, nullptr))};
    if (!text.file.valid() || !text.signal.valid()) {
      body.reset();
      break;
    }
    texts.push_back(AttachedText{std::make_shared<const ArrivingText>(std::move(text), left, kArrivingTextPatienceMs)});
  }
  run_body_call(std::move(body), std::move(texts), std::move(answer));
  return TRUE;
}

}  // namespace vt::gui
