/*
 * Bodies are read one item at a time from the front of items_. read_more starts an asynchronous
 * read into the front item's buffer, on_read adds what arrived and calls read_more again, and
 * finish pops the item and calls its done. reading_ marks a pending chain, so a read() made
 * meanwhile, even from inside a done callback, only queues its item.
 */
#include "platform/gui/request_body.hpp"

#include <algorithm>
#include <utility>

namespace vt::gui {

namespace {
// The first buffer is 1 MiB, and each refill doubles it: 1, 2, 4, 8 MiB.
constexpr std::size_t kFirstPiece = 1 << 20;
}

void RequestBodies::read(GObjectPtr<GInputStream> stream, std::size_t limit, Done done) {
  // The buffer starts empty; read_more sizes it before the first read.
  items_.push_back(Item{std::move(stream), limit, std::move(done), {}, 0});
  // While a chain is running, the new item waits for its turn.
  if (!reading_) read_more();
}

void RequestBodies::read_more() {
  reading_ = true;
  while (!items_.empty()) {
    Item& item = items_.front();
    // A request without a body completes at once with an empty string, still in queue order.
    if (!item.stream) {
      finish(std::string());
      continue;
    }
    if (item.used == item.body.size()) {
      // A full buffer already larger than the limit means the body is too large. With a 3 MiB
      // limit, the buffer grows from 1 to 2 to 4 MiB, and once those 4 MiB fill up the body is
      // refused without reading further.
      if (item.body.size() > item.limit) {
        finish(std::nullopt);
        continue;
      }
      // Straight into the growing buffer, in pieces as large as its free room.
      item.body.resize(std::max(kFirstPiece, item.body.size() * 2));
    }
    // The queue stays alive until the read has answered.
    auto self = std::make_unique<std::shared_ptr<RequestBodies>>(shared_from_this());
    g_input_stream_read_async(item.stream.get(), item.body.data() + item.used, item.body.size() - item.used,
                              G_PRIORITY_DEFAULT, nullptr, on_read, self.release());
    return;
  }
  reading_ = false;
}

void RequestBodies::on_read(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes back the heap-held shared pointer, so the queue's extra reference ends with this call.
  std::unique_ptr<std::shared_ptr<RequestBodies>> self(static_cast<std::shared_ptr<RequestBodies>*>(data));
  RequestBodies& q = **self;
  GError* error = nullptr;
  const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
  GErrorPtr failed(error);
  Item& item = q.items_.front();
  // A positive count means more may follow. Zero is end of stream, and a negative count comes with
  // an error.
  if (n > 0) {
    item.used += static_cast<std::size_t>(n);
  } else if (failed) {
    q.finish(std::nullopt);
  } else if (item.used > item.limit) {
    q.finish(std::nullopt);
  } else {
    // Trims the buffer down to the bytes actually read.
    item.body.resize(item.used);
    q.finish(std::move(item.body));
  }
  // Continues with the same item, or with the next one once the item was finished.
  q.read_more();
}

void RequestBodies::finish(std::optional<std::string> body) {
  // The callback is moved out and the item popped first, so a done that calls read() sees a
  // consistent queue.
  Done done = std::move(items_.front().done);
  items_.pop_front();
  done(std::move(body));
}

}  // namespace vt::gui
