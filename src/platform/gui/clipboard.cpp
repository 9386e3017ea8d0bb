/*
 * Reads and writes the system clipboard through GTK, and collects the local paths of files dropped
 * on a web view. A read is posted to the main loop while the calling thread waits on a promise. On
 * the main loop a heap ReadJob first asks the owner for its target list, then requests each wanted
 * kind in turn. Each callback records its answer and calls read_next, until finish fulfils the
 * promise and frees the job. A write hands GTK an OfferedContent that GTK keeps until another
 * owner takes the clipboard. Dropped paths are caught by an emission hook before the web view
 * handles the drop, and take_dropped_files empties that list.
 */
#include "platform/gui/clipboard.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <future>
#include <memory>
#include <utility>

#include "lib/base64.hpp"
#include "platform/core/file_uri.hpp"
#include "platform/core/glib_ptr.hpp"
#include "platform/gui/main_loop.hpp"

namespace vt::gui {

namespace {

// GTK gives up on an owner that does not answer after 30 seconds of silence
// and reports an empty answer; the wait here only guards against a callback
// that never comes.
constexpr auto kReadLimit = std::chrono::seconds(45);

GtkClipboard* system_clipboard() { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }

GdkAtom atom(const char* name) { return gdk_atom_intern_static_string(name); }

std::string valid_utf8(std::string_view bytes) {
  GCharPtr made(g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size())));
  return made ? std::string(made.get()) : std::string();
}

// ---- reading ----------------------------------------------------------------

// One read of the clipboard: its kinds are asked one after the other on the
// main loop, and the answer goes to the waiting worker when all have come.
struct ReadJob {
  // Shared with the waiting caller, so the promise is still alive for set_value even after a
  // caller that timed out has returned.
  std::shared_ptr<std::promise<Json>> done;
  bool want_text = false;
  bool want_html = false;
  bool want_png = false;    // the owner offers PNG bytes as they are
  bool want_image = false;  // another image kind, converted to PNG here
  Json text = nullptr;
  Json html = nullptr;
  Json image = nullptr;
};

void read_next(ReadJob* job);

// Every answer has all three keys, each null when that kind was not offered or did not arrive; the
// job is deleted here, so no callback may touch it afterwards.
void finish(ReadJob* job) {
  Json answer = make_record(3);
  answer["text"] = std::move(job->text);
  answer["html"] = std::move(job->html);
  answer["image"] = std::move(job->image);
  job->done->set_value(std::move(answer));
  delete job;
}

// With no targets every flag stays false and read_next finishes at once with three nulls. A PNG
// target wins: want_image is set only when there is none, so the image is never fetched twice.
void on_targets(GtkClipboard*, GdkAtom* atoms, gint count, gpointer data) {
  auto* job = static_cast<ReadJob*>(data);
  if (atoms && count > 0) {
    job->want_text = gtk_targets_include_text(atoms, count);
    for (gint i = 0; i < count; ++i) {
      job->want_html = job->want_html || atoms[i] == atom("text/html");
      job->want_png = job->want_png || atoms[i] == atom("image/png");
    }
    job->want_image = !job->want_png && gtk_targets_include_image(atoms, count, FALSE);
  }
  read_next(job);
}

void on_text(GtkClipboard*, const gchar* text, gpointer data) {
  auto* job = static_cast<ReadJob*>(data);
  // A null text leaves the field null; bytes that are not valid UTF-8 are repaired rather than
  // refused.
  if (text) job->text = valid_utf8(text);
  read_next(job);
}

// The bytes of a selection that came, or nothing.
std::string_view selection_bytes(GtkSelectionData* selection) {
  if (!selection) return {};
  const gint length = gtk_selection_data_get_length(selection);
  const guchar* bytes = gtk_selection_data_get_data(selection);
  // A failed request reports a negative length, which is treated like an empty one, so the field
  // stays null.
  if (length <= 0 || !bytes) return {};
  return std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
}

void on_html(GtkClipboard*, GtkSelectionData* selection, gpointer data) {
  auto* job = static_cast<ReadJob*>(data);
  const std::string_view bytes = selection_bytes(selection);
  if (!bytes.empty()) job->html = html_selection_text(bytes);
  read_next(job);
}

void on_png(GtkClipboard*, GtkSelectionData* selection, gpointer data) {
  auto* job = static_cast<ReadJob*>(data);
  const std::string_view bytes = selection_bytes(selection);
  if (!bytes.empty()) job->image = encode_base64(bytes);
  read_next(job);
}

void on_image(GtkClipboard*, GdkPixbuf* pixbuf, gpointer data) {
  auto* job = static_cast<ReadJob*>(data);
  gchar* buffer = nullptr;
  gsize size = 0;
  // Any other image kind is re-encoded as PNG in memory; a failed save leaves the image null, and
  // the buffer is freed in both cases.
  if (pixbuf && gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr) && buffer) {
    job->image = encode_base64(std::string_view(buffer, size));
  }
  g_free(buffer);
  read_next(job);
}

// Each call clears one flag and starts exactly one request, so kinds are asked in the order text,
// HTML, PNG, other image, each only after the previous one has answered. For example, an owner
// offering text and image/png gets a text request, then a PNG request, then finish.
void read_next(ReadJob* job) {
  GtkClipboard* clipboard = system_clipboard();
  if (std::exchange(job->want_text, false)) {
    gtk_clipboard_request_text(clipboard, on_text, job);
  } else if (std::exchange(job->want_html, false)) {
    gtk_clipboard_request_contents(clipboard, atom("text/html"), on_html, job);
  } else if (std::exchange(job->want_png, false)) {
    gtk_clipboard_request_contents(clipboard, atom("image/png"), on_png, job);
  } else if (std::exchange(job->want_image, false)) {
    gtk_clipboard_request_image(clipboard, on_image, job);
  } else {
    finish(job);
  }
}

Result<Json> read_system_clipboard() {
  auto done = std::make_shared<std::promise<Json>>();
  std::future<Json> answer = done->get_future();
  // The job is made and used only on the main loop and is owned by its callback chain; the waiting
  // thread only sees the promise.
  run_on_main([done] {
    auto* job = new ReadJob{};
    job->done = done;
    gtk_clipboard_request_targets(system_clipboard(), on_targets, job);
  });
  // A timeout does not cancel the job: if the callbacks come later they still run to finish, which
  // frees it.
  if (answer.wait_for(kReadLimit) != std::future_status::ready) return fail("读取剪贴板超时");
  return Json(answer.get());
}

// ---- writing ----------------------------------------------------------------

enum TargetKind : guint { kPlainText = 1, kHtml = 2 };

// Owned by GTK once the clipboard is taken, and freed by drop_content when another owner replaces
// it.
struct OfferedContent {
  std::string text;
  std::string html;
};

// kind is the info number registered with each target: kHtml sends the raw HTML bytes in 8-bit
// form, and every text target gets the plain text, converted by GTK to the format asked for.
void give_content(GtkClipboard*, GtkSelectionData* selection, guint kind, gpointer data) {
  const auto* content = static_cast<const OfferedContent*>(data);
  if (kind == kHtml) {
    gtk_selection_data_set(selection, atom("text/html"), 8, reinterpret_cast<const guchar*>(content->html.data()),
                           static_cast<gint>(content->html.size()));
  } else {
    gtk_selection_data_set_text(selection, content->text.c_str(), static_cast<gint>(content->text.size()));
  }
}

void drop_content(GtkClipboard*, gpointer data) { delete static_cast<OfferedContent*>(data); }

// Offers the text (and the HTML, when there is one) until another owner takes
// the clipboard.
Result<Json> write_system_clipboard(std::string text, std::string html) {
  GtkClipboard* clipboard = system_clipboard();
  Owned<GtkTargetList, gtk_target_list_unref> targets(gtk_target_list_new(nullptr, 0));
  // HTML is offered only when it is not empty, and it is listed ahead of the text targets.
  if (!html.empty()) gtk_target_list_add(targets.get(), atom("text/html"), 0, kHtml);
  gtk_target_list_add_text_targets(targets.get(), kPlainText);
  gint count = 0;
  GtkTargetEntry* table = gtk_target_table_new_from_list(targets.get(), &count);
  auto* content = new OfferedContent{std::move(text), std::move(html)};
  const bool taken =
      gtk_clipboard_set_with_data(clipboard, table, static_cast<guint>(count), give_content, drop_content, content);
  // The target table is freed here whether or not the clipboard was taken.
  gtk_target_table_free(table, count);
  // When GTK refuses the content, it is deleted here.
  if (!taken) {
    delete content;
    return fail("写入剪贴板失败");
  }
  // A clipboard manager may keep the content after this program ends.
  gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  return Json(nullptr);
}

// ---- dropped files ----------------------------------------------------------

// The local paths of the last address list a web view received (main thread).
std::vector<std::string>& dropped_paths() {
  // Each qualifying drop replaces the list instead of adding to it.
  static std::vector<std::string> paths;
  return paths;
}

// drag-data-received (widget, context, x, y, selection data, info, time):
// seen before the web view itself handles it.
gboolean on_drag_data(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
  // Returning TRUE keeps the hook installed. A drop that is not on a web view, or is not a URI
  // list, leaves the previous paths in place.
  if (count < 5 || !WEBKIT_IS_WEB_VIEW(g_value_get_object(&values[0]))) return TRUE;
  auto* selection = static_cast<GtkSelectionData*>(g_value_get_boxed(&values[4]));
  if (!selection || gtk_selection_data_get_target(selection) != atom("text/uri-list")) return TRUE;
  auto& paths = dropped_paths();
  // Cleared before the URIs are read, so a URI-list drop with no usable local path empties the
  // list.
  paths.clear();
  gchar** uris = gtk_selection_data_get_uris(selection);
  for (gchar** uri = uris; uri && *uri; ++uri) {
    // The page names files in UTF-8; a name that is not cannot be handed over.
    auto path = local_path_of_file_uri(*uri);
    if (path && g_utf8_validate(path->data(), static_cast<gssize>(path->size()), nullptr)) {
      paths.push_back(std::move(*path));
    }
  }
  g_strfreev(uris);
  return TRUE;
}

Result<Json> take_dropped() {
  Json out = Json::array();
  // exchange leaves the list empty, so each drop's paths are returned once and a second call gives
  // an empty array.
  for (auto& p : std::exchange(dropped_paths(), {})) out.push_back(std::move(p));
  return Json(std::move(out));
}

}  // namespace

Result<Json> read_clipboard() { return read_system_clipboard(); }
Result<Json> write_clipboard(std::string text, std::string html) {
  return write_system_clipboard(std::move(text), std::move(html));
}
Result<Json> take_dropped_files() { return take_dropped(); }

void watch_dropped_files() {
  g_signal_add_emission_hook(g_signal_lookup("drag-data-received", GTK_TYPE_WIDGET), 0, on_drag_data, nullptr, nullptr);
}

// A leading byte order mark picks the decoding: FF FE means UTF-16LE and FE FF means UTF-16BE, and
// both marks are skipped. Otherwise a UTF-8 mark EF BB BF is removed and the rest is repaired as
// UTF-8. A failed UTF-16 conversion gives empty text.
std::string html_selection_text(std::string_view bytes) {
  const bool utf16le =
      bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE;
  const bool utf16be =
      bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE && static_cast<unsigned char>(bytes[1]) == 0xFF;
  std::string text;
  if (utf16le || utf16be) {
    GCharPtr converted(g_convert(bytes.data() + 2, static_cast<gssize>(bytes.size() - 2), "UTF-8",
                                 utf16le ? "UTF-16LE" : "UTF-16BE", nullptr, nullptr, nullptr));
    text = converted ? std::string(converted.get()) : std::string();
  } else {
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    text = valid_utf8(bytes);
  }
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

}  // namespace vt::gui
