// Reading the bodies of requests posted to our scheme without blocking the
// main loop, one window's bodies strictly in the order the requests came: a
// call is handed on only after every call posted before it, so a later save
// never overtakes an earlier one while its body is still being read.
#pragma once
#include <gio/gio.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/glib_ptr.hpp"

namespace vt::gui {

class RequestBodies : public std::enable_shared_from_this<RequestBodies> {
 public:
  // done is called on the main thread with the whole body, or with nothing
  // when it is over limit bytes or cannot be read.
  using Done = std::function<void(std::optional<std::string>)>;

  // Queues the reading of stream (null for a request without a body).
  void read(GObjectPtr<GInputStream> stream, std::size_t limit, Done done);

 private:
  struct Item {
    GObjectPtr<GInputStream> stream;
    std::size_t limit = 0;
    Done done;
    std::string body;
    std::size_t used = 0;
  };
  void read_more();
  void finish(std::optional<std::string> body);
  static void on_read(GObject* source, GAsyncResult* result, gpointer data);

  std::deque<Item> items_;
  bool reading_ = false;
};

}  // namespace vt::gui
