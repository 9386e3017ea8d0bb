// The page process gives back memory that the page no longer uses. Closing a
// tab of a large document leaves its editor, its document tree and the parse
// worker's trees as garbage, and nothing in an idle page makes the engine
// collect it: the process kept hundreds of megabytes after the tabs were gone.
//
// Our own top-level page gets `__vantorelReleaseMemory(thorough, done)`. It
// returns at once; from the page process's main loop, once the page's script
// has returned (so that no frame of the closing code keeps anything alive),
//   - thorough: the engine's own relief under critical memory pressure runs:
//     caches, compiled code, a full collection of the page and of its
//     workers, and the heaps' free pages go back to the system;
//   - otherwise: a full collection of the page's heap, and the C heap's free
//     pages go back.
// `done`, when given, is called afterwards (from a zero-delay timer, so that
// the page's promises settle as usual).
//
// The engine's relief and its synchronous collection are reached by their
// exported names, looked up at run time: an engine without them is left
// alone, with only the C heap trimmed.
#include <dlfcn.h>
#include <malloc.h>
#include <webkit2/webkit-web-extension.h>

#include "platform/gui/memory_release_extension.hpp"
#include "platform/gui/own_page.hpp"

namespace {

WebKitWebExtension* g_extension = nullptr;

constexpr char kFunctionName[] = "__vantorelReleaseMemory";

// WTF::MemoryPressureHandler::singleton() and its releaseMemory(Critical, Synchronous).
using PressureHandler = void* (*)();
using ReleaseMemory = void (*)(void* handler, bool critical, bool synchronous);
// The engine's synchronous full collection of one context's heap.
using CollectNow = void (*)(JSContextRef);

template <typename Fn>
Fn engine_function(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, name));
}

struct Request {
  guint64 page_id;
  bool thorough;
  JSCContext* context;  // held while `done` waits
  JSCValue* done;       // or nullptr
};

void collect_page(guint64 page_id) {
  static const auto collect = engine_function<CollectNow>("JSSynchronousGarbageCollectForDebugging");
  WebKitWebPage* page = webkit_web_extension_get_page(g_extension, page_id);
  if (!collect || !page) return;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSGlobalContextRef context = webkit_frame_get_javascript_global_context(webkit_web_page_get_main_frame(page));
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (context) collect(context);
}

gboolean run_release(gpointer data) {
  auto* request = static_cast<Request*>(data);
  static const auto handler = engine_function<PressureHandler>("_ZN3WTF21MemoryPressureHandler9singletonEv");
  static const auto release =
      engine_function<ReleaseMemory>("_ZN3WTF21MemoryPressureHandler13releaseMemoryENS_8CriticalENS_11SynchronousE");
  if (request->thorough && handler && release) {
    release(handler(), true, true);
  } else {
    collect_page(request->page_id);
  }
  malloc_trim(0);
  if (request->done) {
    JSCValue* timer = jsc_context_get_value(request->context, "setTimeout");
    if (jsc_value_is_function(timer)) {
      JSCValue* result = jsc_value_function_call(timer, JSC_TYPE_VALUE, request->done, G_TYPE_INT, 0, G_TYPE_NONE);
      if (result) g_object_unref(result);
      if (jsc_context_get_exception(request->context)) jsc_context_clear_exception(request->context);
    }
    g_object_unref(timer);
    g_object_unref(request->done);
  }
  g_object_unref(request->context);
  delete request;
  return G_SOURCE_REMOVE;
}

void release_memory(GPtrArray* args, gpointer data) {
  auto* request = new Request{*static_cast<guint64*>(data), false, jsc_context_get_current(), nullptr};
  g_object_ref(request->context);
  if (args->len > 0) request->thorough = jsc_value_to_boolean(static_cast<JSCValue*>(g_ptr_array_index(args, 0)));
  if (args->len > 1) {
    auto* done = static_cast<JSCValue*>(g_ptr_array_index(args, 1));
    if (jsc_value_is_function(done)) request->done = static_cast<JSCValue*>(g_object_ref(done));
  }
  // Low priority: after the page's pending work and its next frame.
  g_idle_add_full(G_PRIORITY_LOW, run_release, request, nullptr);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame) || !vt::gui::is_own_page(webkit_frame_get_uri(frame))) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  auto* page_id = new guint64(webkit_web_page_get_id(page));
  JSCValue* fn = jsc_value_new_function_variadic(
      context, nullptr, G_CALLBACK(release_memory), page_id, [](gpointer p) { delete static_cast<guint64*>(p); },
      G_TYPE_NONE);
  vt::gui::define_page_function(context, kFunctionName, fn);
  g_object_unref(context);
}

}  // namespace

namespace vt::gui {

void install_memory_release(WebKitWebExtension* extension) {
  g_extension = extension;
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
}

}  // namespace vt::gui
