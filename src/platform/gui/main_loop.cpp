/*
 * Each closure is moved into a heap box handed to GLib as a one-shot source, together with release
 * as its destroy notify. run_once calls it and returns G_SOURCE_REMOVE, so it runs once and GLib
 * then deletes the box; a source dropped unrun is deleted the same way.
 */
#include "platform/gui/main_loop.hpp"

#include <glib.h>

#include <memory>
#include <utility>

namespace vt::gui {

namespace {

using Closure = std::function<void()>;

gboolean run_once(gpointer data) {
  (*static_cast<Closure*>(data))();
  return G_SOURCE_REMOVE;
}

void release(gpointer data) { delete static_cast<Closure*>(data); }

}  // namespace

void run_on_main(std::function<void()> fn) {
  auto boxed = std::make_unique<Closure>(std::move(fn));
  // A null context means the default main context, which the GTK main loop runs.
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_once, boxed.release(), release);
}

void run_when_idle(std::function<void()> fn) {
  auto boxed = std::make_unique<Closure>(std::move(fn));
  // The default idle priority puts this behind pending events and redraws of higher priority.
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, run_once, boxed.release(), release);
}

}  // namespace vt::gui
