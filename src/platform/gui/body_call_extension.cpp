// Our extension of the page process: it gives our own top-level pages the
// fast lane of the body transport (see platform/core/body_transport.hpp). A
// request body goes to the host in a sealed memory file; the reply body comes
// back in one and reaches the page as an ArrayBuffer over its mapping, with
// no copy and no 8 KiB pumping through the scheme's response stream.
//
// The host decides on every call (window, page, token); this side only keeps
// the function out of other frames and other origins.
#include <gio/gunixfdlist.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/body_transport.hpp"
#include "platform/core/memory_file.hpp"

namespace {

WebKitWebExtension* g_extension = nullptr;

// Replies bigger than this are refused before they are mapped.
constexpr std::size_t kMaxReplyBytes = std::size_t{1} << 30;

bool is_own_page(const char* uri) {
  const std::string origin = std::string(vt::shell::kScheme) + "://" + std::string(vt::shell::kHost);
  const std::string_view u = uri ? uri : "";
  if (u.size() < origin.size() || g_ascii_strncasecmp(u.data(), origin.data(), origin.size()) != 0) return false;
  return u.size() == origin.size() || u[origin.size()] == '/' || u[origin.size()] == '?' || u[origin.size()] == '#';
}

// One call in flight: the page's callback and its context, kept until the
// host's reply is in.
struct Call {
  JSCContext* context;
  JSCValue* done;
  ~Call() {
    g_object_unref(done);
    g_object_unref(context);
  }
};

// Hands value to the page's callback from a zero-delay timer: a function
// called straight from here would run without the page's microtask
// checkpoint, and the promises it settles would wait for the page's next event.
void answer(Call& call, JSCValue* value) {
  JSCValue* timer = jsc_context_get_value(call.context, "setTimeout");
  JSCValue* result = nullptr;
  if (jsc_value_is_function(timer)) {
    result =
        jsc_value_function_call(timer, JSC_TYPE_VALUE, call.done, G_TYPE_INT, 0, JSC_TYPE_VALUE, value, G_TYPE_NONE);
  } else {
    result = jsc_value_function_call(call.done, JSC_TYPE_VALUE, value, G_TYPE_NONE);
  }
  if (result) g_object_unref(result);
  g_object_unref(timer);
}

void answer_with_message(Call& call, const char* message) {
  JSCValue* text = jsc_value_new_string(call.context, message);
  answer(call, text);
  g_object_unref(text);
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Call> call(static_cast<Call*>(data));
  GError* error = nullptr;
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
  if (!reply) {
    std::string message = std::string("bridge failure: ") + (error ? error->message : "no reply");
    if (error) g_error_free(error);
    answer_with_message(*call, message.c_str());
    return;
  }
  GUnixFDList* fds = webkit_user_message_get_fd_list(reply);
  const int fd = fds && g_unix_fd_list_get_length(fds) == 1 ? g_unix_fd_list_get(fds, 0, nullptr) : -1;
  const std::optional<std::size_t> size = fd >= 0 ? vt::sealed_memory_file_size(fd, kMaxReplyBytes) : std::nullopt;
  // One copy, into a buffer of the page's own heap.
  JSCValue* buffer = size ? jsc_value_new_typed_array(call->context, JSC_TYPED_ARRAY_UINT8, *size) : nullptr;
  bool read = false;
  if (buffer) {
    gsize length = 0;
    auto* bytes = static_cast<char*>(jsc_value_typed_array_get_data(buffer, &length));
    vt::advise_huge_pages(bytes, *size);
    read = vt::read_memory_file(fd, bytes, *size);
  }
  if (fd >= 0) close(fd);
  g_object_unref(reply);
  if (!read) {
    if (buffer) g_object_unref(buffer);
    answer_with_message(*call, "bridge failure: the reply could not be read");
    return;
  }
  answer(*call, buffer);
  g_object_unref(buffer);
}

// The page's function: (token, body as a Uint8Array, done).
void body_call(GPtrArray* args, gpointer page_id_ptr) {
  if (args->len != 3) return;
  auto* token = static_cast<JSCValue*>(g_ptr_array_index(args, 0));
  auto* body = static_cast<JSCValue*>(g_ptr_array_index(args, 1));
  auto* done = static_cast<JSCValue*>(g_ptr_array_index(args, 2));
  if (!jsc_value_is_function(done)) return;
  const guint64 page_id = *static_cast<guint64*>(page_id_ptr);
  WebKitWebPage* page = g_extension ? webkit_web_extension_get_page(g_extension, page_id) : nullptr;
  if (!page) return;
  // The page's own script context, where its callback and timers live.
  std::unique_ptr<Call> call(new Call{webkit_frame_get_js_context_for_script_world(webkit_web_page_get_main_frame(page),
                                                                                   webkit_script_world_get_default()),
                                      JSC_VALUE(g_object_ref(done))});
  // The body: one Uint8Array, or an array of them taken one after another.
  std::vector<JSCValue*> pieces;
  bool well_formed = jsc_value_is_string(token);
  if (jsc_value_is_typed_array(body)) {
    pieces.push_back(JSC_VALUE(g_object_ref(body)));
  } else if (jsc_value_is_array(body)) {
    JSCValue* length = jsc_value_object_get_property(body, "length");
    const gint32 count = jsc_value_to_int32(length);
    g_object_unref(length);
    for (gint32 i = 0; well_formed && i < count; ++i) {
      pieces.push_back(jsc_value_object_get_property_at_index(body, static_cast<guint>(i)));
      well_formed = jsc_value_is_typed_array(pieces.back());
    }
  } else {
    well_formed = false;
  }
  std::vector<std::string_view> parts;
  for (JSCValue* piece : pieces) {
    if (!well_formed) break;
    gsize length = 0;
    const auto* data = static_cast<const char*>(jsc_value_typed_array_get_data(piece, &length));
    parts.emplace_back(data, jsc_value_typed_array_get_size(piece));
  }
  const int fd = well_formed ? vt::sealed_memory_file(parts) : -1;
  for (JSCValue* piece : pieces) g_object_unref(piece);
  if (!well_formed) {
    answer_with_message(*call, "bridge failure: a malformed call");
    return;
  }
  if (fd < 0) {
    answer_with_message(*call, "bridge failure: the request could not be handed over");
    return;
  }
  GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);  // takes the descriptor
  char* token_text = jsc_value_to_string(token);
  const std::string name(vt::shell::kBodyCallMessage);
  WebKitUserMessage* message =
      webkit_user_message_new_with_fd_list(name.c_str(), g_variant_new_string(token_text), fds);
  g_free(token_text);
  g_object_unref(fds);
  webkit_web_page_send_message_to_view(page, message, nullptr, on_reply, call.release());
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame) || !is_own_page(webkit_frame_get_uri(frame))) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  auto* page_id = new guint64(webkit_web_page_get_id(page));
  JSCValue* fn = jsc_value_new_function_variadic(
      context, nullptr, G_CALLBACK(body_call), page_id, [](gpointer p) { delete static_cast<guint64*>(p); },
      G_TYPE_NONE);
  JSCValue* global = jsc_context_get_global_object(context);
  const std::string name(vt::shell::kBodyCallFunction);
  // Neither writable nor configurable: the page's scripts cannot put another
  // function in its place.
  jsc_value_object_define_property_data(global, name.c_str(), static_cast<JSCValuePropertyFlags>(0), fn);
  g_object_unref(global);
  g_object_unref(fn);
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_extension = extension;
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
}
