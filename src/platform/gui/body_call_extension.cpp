// Our extension of the page process: it gives our own top-level pages the
// fast lane of the body transport (see platform/core/body_transport.hpp).
// Requests and replies travel in sealed memory files, with no 8 KiB pumping
// through the scheme's response stream. A large text goes to and comes from
// its file a piece at a time through one small buffer of the page's, so the
// page never holds it as one block of bytes: a fresh block of tens of
// megabytes costs more in page faults than the copy into it.
//
// The page only ever sees memory of its own heap: what the host sends is
// copied into the page's buffers, never mapped.
//
// The host decides on every call (window, page, token); this side only keeps
// the function, and the host's message handlers, out of other frames and other
// origins.
#include <gio/gunixfdlist.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/large_buffer.hpp"
#include "platform/core/body_transport.hpp"
#include "platform/core/glib_ptr.hpp"
#include "platform/core/memory_file.hpp"
#include "platform/core/os_files.hpp"
#include "platform/gui/memory_release_extension.hpp"
#include "platform/gui/own_page.hpp"
#include "platform/gui/process_time_extension.hpp"

namespace {

WebKitWebExtension* g_extension = nullptr;

// Replies bigger than this, all their files together, are refused unread.
constexpr std::size_t kMaxReplyBytes = std::size_t{1} << 30;

// The engine's values, each held by one reference.
using Value = vt::GObjectPtr<JSCValue>;

// Whether the last call into the engine threw; the exception is cleared: it
// belongs to this extension's call, not to the page's next script.
bool threw(JSCContext* context) {
  if (!jsc_context_get_exception(context)) return false;
  jsc_context_clear_exception(context);
  return true;
}

// Calls a function of the page; nothing when it threw.
Value call_page(JSCContext* context, JSCValue* fn, std::vector<JSCValue*> args) {
  Value result(jsc_value_function_callv(fn, static_cast<guint>(args.size()), args.data()));
  if (threw(context)) return Value();
  return result;
}

// One call in flight: the page's callback and its context, and the page's
// text functions when it gave them, kept until the host's reply is in.
struct Call {
  JSCContext* context;
  Value done;
  Value encode;  // texts.encode, or nothing
  Value decode;  // texts.decode, or nothing
  ~Call() { g_object_unref(context); }
};

// Hands values to the page's callback from a zero-delay timer: a function
// called straight from here would run without the page's microtask
// checkpoint, and the promises it settles would wait for the page's next event.
void answer(Call& call, std::vector<JSCValue*> values) {
  Value timer(jsc_context_get_value(call.context, "setTimeout"));
  if (jsc_value_is_function(timer.get())) {
    Value zero(jsc_value_new_number(call.context, 0));
    values.insert(values.begin(), {call.done.get(), zero.get()});
    call_page(call.context, timer.get(), values);
  } else {
    call_page(call.context, call.done.get(), values);
  }
}

void answer_with_message(Call& call, const char* message) {
  Value text(jsc_value_new_string(call.context, message));
  answer(call, {text.get()});
}

// Copies the first `count` sealed files, one after another, into one
// Uint8Array of the page's own heap.
Value bytes_of_files(JSCContext* context, const std::vector<vt::UniqueFd>& files, const std::vector<std::size_t>& sizes,
                     std::size_t count) {
  std::size_t total = 0;
  for (std::size_t i = 0; i < count; ++i) total += sizes[i];
  Value buffer(jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, total));
  if (!buffer) return buffer;
  gsize length = 0;
  auto* bytes = static_cast<char*>(jsc_value_typed_array_get_data(buffer.get(), &length));
  if (length != total) return Value();
  vt::advise_huge_pages(bytes, total);
  for (std::size_t i = 0, at = 0; i < count; at += sizes[i], ++i) {
    if (!vt::read_memory_file(files[i].get(), bytes + at, sizes[i])) return Value();
  }
  return buffer;
}

// A sealed file of UTF-8 as the page's text: read a piece at a time into one
// small buffer and handed to the page's decode feed, so the whole text never
// sits in the page as bytes.
constexpr std::size_t kDecodePieceBytes = std::size_t{4} << 20;

Value text_of_file(Call& call, int fd, std::size_t size) {
  Value feed = call_page(call.context, call.decode.get(), {});
  if (!feed || !jsc_value_is_function(feed.get())) return Value();
  Value scratch(jsc_value_new_typed_array(call.context, JSC_TYPED_ARRAY_UINT8, std::min(size, kDecodePieceBytes)));
  if (!scratch) return scratch;
  Value store(jsc_value_typed_array_get_buffer(scratch.get()));
  std::size_t at = 0;
  for (;;) {
    const std::size_t n = std::min(size - at, kDecodePieceBytes);
    const bool last = at + n == size;
    Value view(jsc_value_new_typed_array_with_buffer(store.get(), JSC_TYPED_ARRAY_UINT8, 0, static_cast<gssize>(n)));
    if (threw(call.context) || !view) return Value();
    // The page may have given the buffer away during the last feed: its
    // memory is then no longer there to be written.
    gsize length = 0;
    auto* bytes = static_cast<char*>(jsc_value_typed_array_get_data(view.get(), &length));
    if (length != n || (n > 0 && !bytes)) return Value();
    if (!vt::read_memory_file(fd, bytes, n, at)) return Value();
    Value is_last(jsc_value_new_boolean(call.context, last));
    Value result = call_page(call.context, feed.get(), {view.get(), is_last.get()});
    if (!result) return result;
    if (last) return jsc_value_is_string(result.get()) ? std::move(result) : Value();
    at += n;
  }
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
  // The reply's files: the header first, then one per moved string; each
  // sealed, all together within the limit.
  std::vector<vt::UniqueFd> files;
  std::vector<std::size_t> sizes;
  std::size_t total = 0;
  bool readable = false;
  if (GUnixFDList* fds = webkit_user_message_get_fd_list(reply)) {
    const int count = g_unix_fd_list_get_length(fds);
    readable = count > 0;
    for (int i = 0; i < count; ++i) files.emplace_back(g_unix_fd_list_get(fds, i, nullptr));
    for (const vt::UniqueFd& f : files) {
      const auto size = f.valid() ? vt::sealed_memory_file_size(f.get(), kMaxReplyBytes - total) : std::nullopt;
      readable = readable && size;
      if (!readable) break;
      sizes.push_back(*size);
      total += *size;
    }
  }
  g_object_unref(reply);
  std::vector<Value> values;
  if (readable) {
    // With the page's text functions the header comes as bytes and the
    // texts as text; without, the whole body as bytes.
    values.push_back(bytes_of_files(call->context, files, sizes, call->decode ? 1 : files.size()));
    readable = bool(values.back());
    if (readable && call->decode && files.size() > 1) {
      values.emplace_back(jsc_value_new_array(call->context, G_TYPE_NONE));
      for (std::size_t i = 1; readable && i < files.size(); ++i) {
        Value text = text_of_file(*call, files[i].get(), sizes[i]);
        readable = bool(text);
        if (readable)
          jsc_value_object_set_property_at_index(values.back().get(), static_cast<guint>(i - 1), text.get());
      }
    }
  }
  if (!readable) {
    answer_with_message(*call, "bridge failure: the reply could not be read");
    return;
  }
  std::vector<JSCValue*> args;
  for (const Value& v : values) args.push_back(v.get());
  answer(*call, args);
}

// Requests bigger than this are refused before they are handed over.
constexpr std::size_t kMaxRequestBytes = std::size_t{1} << 30;

// Writes a string of the page as UTF-8 into the memory file of its hand-over,
// a piece at a time as the page's encode gives them, while the host already
// reads it, then marks its end. Any failure (the page's encode threw, the
// write failed, the text grew too large, the host has gone) stops the writing
// and leaves the text without its end mark: the host then takes it as cut
// short and answers the call with a failure of its own.
void write_text(JSCContext* context, JSCValue* encode, JSCValue* text, vt::TextHandOver& writer) {
  Value next = call_page(context, encode, {text});
  if (!next || !jsc_value_is_function(next.get())) return;
  for (std::size_t total = 0;;) {
    Value piece = call_page(context, next.get(), {});
    if (!piece) return;
    if (jsc_value_is_null(piece.get())) {
      vt::end_text(writer, total);
      return;
    }
    if (!jsc_value_is_typed_array(piece.get())) return;
    // Taken at once, before any other script can run.
    gsize length = 0;
    const auto* data = static_cast<const char*>(jsc_value_typed_array_get_data(piece.get(), &length));
    const std::size_t size = jsc_value_typed_array_get_size(piece.get());
    total += size;
    if (total > kMaxRequestBytes || (size > 0 && !data)) return;
    if (!vt::append_text(writer, std::string_view(data, size))) return;
  }
}

// The page's texts argument: its two functions, or false when it is not that.
bool take_texts(Call& call, JSCValue* texts) {
  if (!jsc_value_is_object(texts)) return false;
  call.encode = Value(jsc_value_object_get_property(texts, "encode"));
  call.decode = Value(jsc_value_object_get_property(texts, "decode"));
  return jsc_value_is_function(call.encode.get()) && jsc_value_is_function(call.decode.get());
}

// The page's function: (token, body, done[, texts]); see body_transport.hpp.
void body_call(GPtrArray* args, gpointer page_id_ptr) {
  if (args->len != 3 && args->len != 4) return;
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
                                      vt::add_ref(done), Value(), Value()});
  bool well_formed = jsc_value_is_string(token);
  if (args->len == 4)
    well_formed = well_formed && take_texts(*call, static_cast<JSCValue*>(g_ptr_array_index(args, 3)));
  // The body: one Uint8Array, or a list of them and of strings.
  std::vector<Value> pieces;
  if (jsc_value_is_typed_array(body)) {
    pieces.push_back(vt::add_ref(body));
  } else if (jsc_value_is_array(body)) {
    Value length(jsc_value_object_get_property(body, "length"));
    const gint32 count = jsc_value_to_int32(length.get());
    for (gint32 i = 0; well_formed && i < count; ++i) {
      pieces.emplace_back(jsc_value_object_get_property_at_index(body, static_cast<guint>(i)));
      JSCValue* piece = pieces.back().get();
      well_formed = jsc_value_is_typed_array(piece) || (jsc_value_is_string(piece) && call->encode);
    }
  } else {
    well_formed = false;
  }
  if (!well_formed) {
    answer_with_message(*call, "bridge failure: a malformed call");
    return;
  }
  // The byte pieces first, into the first file, with no script running while
  // their memory is read; then a hand-over for each string, whose text is
  // written only once the call is on its way, so that the host reads and
  // saves it while the page is still encoding it.
  std::vector<std::string_view> parts;
  std::size_t strings = 0;
  for (const Value& piece : pieces) {
    if (!jsc_value_is_typed_array(piece.get())) {
      ++strings;
      continue;
    }
    gsize length = 0;
    const auto* data = static_cast<const char*>(jsc_value_typed_array_get_data(piece.get(), &length));
    parts.emplace_back(data, jsc_value_typed_array_get_size(piece.get()));
  }
  vt::GObjectPtr<GUnixFDList> fds(g_unix_fd_list_new());
  vt::UniqueFd lead(vt::sealed_memory_file(parts));
  bool handed = lead.valid() && g_unix_fd_list_append(fds.get(), lead.get(), nullptr) >= 0;
  std::vector<vt::TextHandOver> writers;
  for (std::size_t i = 0; handed && i < strings; ++i) {
    auto hand_over = vt::new_text_hand_over();
    handed = hand_over && g_unix_fd_list_append(fds.get(), hand_over->second.file.get(), nullptr) >= 0 &&
             g_unix_fd_list_append(fds.get(), hand_over->second.signal.get(), nullptr) >= 0;
    if (handed) writers.push_back(std::move(hand_over->first));
  }
  if (!handed) {
    answer_with_message(*call, "bridge failure: the request could not be handed over");
    return;
  }
  char* token_text = jsc_value_to_string(token);
  const std::string name(vt::bridge::kBodyCallMessage);
  WebKitUserMessage* message =
      webkit_user_message_new_with_fd_list(name.c_str(), g_variant_new_string(token_text), fds.get());
  g_free(token_text);
  fds.reset();
  // Held here: the reply may come, and the call go, before the texts are written.
  vt::GObjectPtr<JSCContext> context = vt::add_ref(call->context);
  Value encode = vt::add_ref(call->encode.get());
  webkit_web_page_send_message_to_view(page, message, nullptr, on_reply, call.release());
  std::size_t w = 0;
  for (const Value& piece : pieces) {
    if (jsc_value_is_string(piece.get())) write_text(context.get(), encode.get(), piece.get(), writers[w++]);
  }
}

// The host's message handler answers the top frame of our own page only, but
// WebKit hands it a message without saying which frame sent it. Every other
// frame (a subframe of any origin, a frame such a subframe makes, a top frame
// that is not ours) therefore loses the way to the handlers before any of its
// scripts runs. The frame's "webkit" cannot be changed, so its
// "messageHandlers" becomes a fixed undefined, on the object and on its
// prototype: neither the property nor its getter is left to the frame.
void close_message_handlers(JSCContext* context) {
  static const char script[] = R"JS((() => {
  const ns = window.webkit;
  if (!ns) return;
  const fixed = { value: undefined, writable: false, enumerable: false, configurable: false };
  for (const holder of [Object.getPrototypeOf(ns), ns]) {
    if (holder) try { Object.defineProperty(holder, 'messageHandlers', fixed); } catch (e) {}
  }
})();)JS";
  Value result(jsc_context_evaluate(context, script, -1));
  threw(context);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  if (!webkit_frame_is_main_frame(frame) || !vt::gui::is_own_page(webkit_frame_get_uri(frame))) {
    close_message_handlers(context);
    g_object_unref(context);
    return;
  }
  auto* page_id = new guint64(webkit_web_page_get_id(page));
  JSCValue* fn = jsc_value_new_function_variadic(
      context, nullptr, G_CALLBACK(body_call), page_id, [](gpointer p) { delete static_cast<guint64*>(p); },
      G_TYPE_NONE);
  const std::string name(vt::bridge::kBodyCallFunction);
  vt::gui::define_page_function(context, name.c_str(), fn);
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_extension = extension;
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
  vt::gui::install_memory_release(extension);
  vt::gui::install_process_time();
}
