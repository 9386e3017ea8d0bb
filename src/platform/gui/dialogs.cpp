// The native open and save dialogs (GTK file chooser), shown modal to the
// calling window and answered when the user responds.
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/bridge_rules.hpp"
#include "platform/core/glib_ptr.hpp"
#include "platform/gui/window_host.hpp"

namespace vt::gui {

namespace {

// One shown dialog; owned by its "response" handler until the user answers.
struct DialogJob {
  GObjectPtr<GtkFileChooserNative> chooser;
  GtkWindow* parent = nullptr;
  bool save = false;
  bool multiple = false;
  std::string first_extension;
  std::function<void(bool, Json)> reply;
};

std::string opt_string(const Json& opts, const char* key) {
  auto it = opts.find(key);
  return it != opts.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool opt_bool(const Json& opts, const char* key) {
  auto it = opts.find(key);
  return it != opts.end() && it->is_boolean() && it->get<bool>();
}

// Adds the filters in order; returns the first filter's first extension.
std::string add_filters(GtkFileChooser* chooser, const Json& opts) {
  std::string first;
  auto filters = opts.find("filters");
  if (filters == opts.end() || !filters->is_array()) return first;
  bool first_filter = true;
  for (const auto& f : *filters) {
    if (!f.is_object()) continue;
    const bool is_first = std::exchange(first_filter, false);
    GtkFileFilter* filter = gtk_file_filter_new();
    std::string name = opt_string(f, "name");
    gtk_file_filter_set_name(filter, name.c_str());
    auto exts = f.find("extensions");
    if (exts != f.end() && exts->is_array()) {
      for (const auto& e : *exts) {
        if (!e.is_string()) continue;
        const std::string ext = e.get<std::string>();
        if (is_first && first.empty()) first = ext;
        gtk_file_filter_add_pattern(filter, bridge::extension_glob(ext).c_str());
      }
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
  return first;
}

void apply_default_path(GtkFileChooser* chooser, const std::string& default_path, bool save, bool directory) {
  if (default_path.empty()) return;
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path p(default_path);
  if (fs::is_directory(p, ec)) {
    gtk_file_chooser_set_current_folder(chooser, p.c_str());
    return;
  }
  if (directory) {
    if (p.has_parent_path() && fs::is_directory(p.parent_path(), ec)) {
      gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
    }
    return;
  }
  if (fs::exists(p, ec) && p.is_absolute()) {
    gtk_file_chooser_set_filename(chooser, p.c_str());
    if (save) gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
    return;
  }
  if (p.has_parent_path() && fs::is_directory(p.parent_path(), ec)) {
    gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
  }
  if (save && p.has_filename()) gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
}

// The chooser confirms replacing only the name as typed; when the default
// extension makes it name another existing file, the user is asked here.
bool confirm_replace(GtkWindow* parent, const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  GtkWidget* ask =
      gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "“%s”已存在。要替换它吗？", name.c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(ask), "取消", GTK_RESPONSE_CANCEL, "替换", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(ask), GTK_RESPONSE_CANCEL);
  const gint answer = gtk_dialog_run(GTK_DIALOG(ask));
  gtk_widget_destroy(ask);
  return answer == GTK_RESPONSE_ACCEPT;
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* job = static_cast<DialogJob*>(data);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  Json result = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (job->multiple) {
      result = Json::array();
      GSList* names = gtk_file_chooser_get_filenames(chooser);
      for (GSList* n = names; n; n = n->next)
        result.push_back(std::string(GCharPtr(static_cast<char*>(n->data)).get()));
      g_slist_free(names);
    } else if (GCharPtr name{gtk_file_chooser_get_filename(chooser)}) {
      std::string path(name.get());
      if (job->save) {
        std::string completed = bridge::with_default_extension(path, job->first_extension);
        std::error_code ec;
        if (completed != path && std::filesystem::exists(completed, ec) && !confirm_replace(job->parent, completed)) {
          // Back to the chooser with the completed name, as if the user had typed it.
          gtk_file_chooser_set_current_name(chooser, std::filesystem::path(completed).filename().c_str());
          gtk_native_dialog_show(dialog);
          return;
        }
        path = std::move(completed);
      }
      result = path;
    }
  }
  // Answered: the job ends here, and with it the dialog.
  std::unique_ptr<DialogJob> done(job);
  g_signal_handlers_disconnect_by_data(dialog, job);
  done->reply(true, std::move(result));
}

void show_dialog(GtkWindow* parent, const Json& opts, bool save, std::function<void(bool, Json)> reply) {
  const bool directory = !save && opt_bool(opts, "directory");
  GtkFileChooserAction action =
      save ? GTK_FILE_CHOOSER_ACTION_SAVE
           : (directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN);
  std::string title = opt_string(opts, "title");
  if (title.empty()) title = save ? "保存" : (directory ? "选择文件夹" : "打开");
  auto owned = std::make_unique<DialogJob>();
  DialogJob* job = owned.get();
  job->parent = parent;
  job->save = save;
  job->multiple = !save && opt_bool(opts, "multiple");
  job->reply = std::move(reply);
  job->chooser.reset(gtk_file_chooser_native_new(title.c_str(), parent, action, nullptr, nullptr));
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(job->chooser.get());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(job->chooser.get()), TRUE);
  gtk_file_chooser_set_select_multiple(chooser, job->multiple ? TRUE : FALSE);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (!directory) job->first_extension = add_filters(chooser, opts);
  apply_default_path(chooser, opt_string(opts, "defaultPath"), save, directory);
  g_signal_connect(job->chooser.get(), "response", G_CALLBACK(on_response), owned.release());
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(job->chooser.get()));
}

}  // namespace

void show_message(GtkWindow* parent, GtkMessageType type, const std::string& text, bool wait,
                  const std::string& probe) {
  GtkWidget* dialog = gtk_message_dialog_new(parent, parent ? GTK_DIALOG_DESTROY_WITH_PARENT : GtkDialogFlags{}, type,
                                             GTK_BUTTONS_CLOSE, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "vantorel");
  // The text as the dialog shows it, for tests that cannot read the screen.
  if (!probe.empty()) {
    // Kept for as long as the dialog lives.
    auto* file = new std::string(probe);
    g_object_set_data_full(G_OBJECT(dialog), "vantorel-probe", file,
                           [](gpointer p) { delete static_cast<std::string*>(p); });
    g_signal_connect(dialog, "map", G_CALLBACK(+[](GtkWidget* shown, gpointer file) {
                       gchar* raw = nullptr;
                       g_object_get(shown, "text", &raw, nullptr);
                       GCharPtr text(raw);
                       if (FILE* f = std::fopen(static_cast<const std::string*>(file)->c_str(), "a")) {
                         std::fprintf(f, "%s\n", text ? text.get() : "");
                         std::fclose(f);
                       }
                     }),
                     file);
  }
  if (wait) {
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    return;
  }
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show_all(dialog);
}

void show_open_dialog(GtkWindow* parent, const Json& opts, std::function<void(bool, Json)> reply) {
  show_dialog(parent, opts, false, std::move(reply));
}

void show_save_dialog(GtkWindow* parent, const Json& opts, std::function<void(bool, Json)> reply) {
  show_dialog(parent, opts, true, std::move(reply));
}

}  // namespace vt::gui
