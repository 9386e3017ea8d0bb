/*
 * Shows an item in the desktop's file manager. On Windows it builds Explorer's path from the
 * Windows folder and starts it with "/select,". Elsewhere it turns the path into a URI, and its
 * parent folder into another. It then asks the session bus whether the FileManager1 service is
 * running or can be started. If so, it sends ShowItems without waiting, and on_shown opens the
 * folder should that call fail. Without a bus or the service, it opens the folder at once, and
 * only that fallback's failure is reported.
 */
#include "platform/core/reveal.hpp"

#ifdef _WIN32
#include <windows.h>

#include "platform/core/win_text.hpp"
#else
#include <gio/gio.h>

#include "platform/core/glib_ptr.hpp"
#endif

namespace vt::platform {

#ifdef _WIN32

Status start_explorer_select(const std::string& explorer, const std::string& path) {
  const std::wstring program = widen(explorer);
  // With explorer "C:\Windows\explorer.exe" and path "C:\a b\x.txt" the line is
  // "C:\Windows\explorer.exe" /select,"C:\a b\x.txt".
  std::wstring line = L"\"" + program + L"\" /select,\"" + widen(path) + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // The program name is given separately, so no search takes place; CreateProcessW may write into
  // the command-line buffer, which is why `line` is a mutable wstring.
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return fail(windows_error_text(GetLastError()));
  // Both handles are closed at once; the started process keeps running on its own.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return done();
}

Status reveal_item(const std::string& path) {
  // Explorer from the Windows folder, never from the search path.
  wchar_t dir[MAX_PATH];
  UINT n = GetWindowsDirectoryW(dir, MAX_PATH);
  // 0 is a failure, and a result of MAX_PATH or more is the size the folder name would need, so
  // the buffer was too small; both fail.
  if (n == 0 || n >= MAX_PATH) return fail(windows_error_text(GetLastError()));
  return start_explorer_select(narrow(std::wstring(dir, n) + L"\\explorer.exe"), path);
}

#else

namespace {

constexpr const char* kService = "org.freedesktop.FileManager1";

// True when the session bus has the file manager service running or can
// start it on demand.
bool file_manager_available(GDBusConnection* bus) {
  // NameHasOwner answers whether the service runs now, and ListActivatableNames whether the bus
  // can start it; a call that fails just moves on to the next query.
  for (const char* method : {"NameHasOwner", "ListActivatableNames"}) {
    // ListActivatableNames takes no arguments, so it gets no parameters.
    GVariant* params = g_str_equal(method, "NameHasOwner") ? g_variant_new("(s)", kService) : nullptr;
    GError* error = nullptr;
    GVariantPtr reply(g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", method, params, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error));
    // The error is only freed, not reported: a failed query counts as "not found".
    GErrorPtr failure(error);
    if (!reply) continue;
    bool found = false;
    // The reply's type tells which query answered: "(b)" from NameHasOwner, "(as)" from the name
    // list.
    if (g_variant_is_of_type(reply.get(), G_VARIANT_TYPE("(b)"))) {
      gboolean owned = FALSE;
      g_variant_get(reply.get(), "(b)", &owned);
      found = owned;
    } else if (g_variant_is_of_type(reply.get(), G_VARIANT_TYPE("(as)"))) {
      GVariantIter* iter = nullptr;
      const gchar* name = nullptr;
      g_variant_get(reply.get(), "(as)", &iter);
      Owned<GVariantIter, g_variant_iter_free> names(iter);
      // "&s" borrows each name from the reply; g_variant_iter_loop frees what each round took.
      while (g_variant_iter_loop(iter, "&s", &name)) {
        if (g_str_equal(name, kService)) found = true;
      }
    }
    if (found) return true;
  }
  return false;
}

// Opens a folder with the default handler for folders.
bool open_folder(const gchar* folder_uri, std::string* failure) {
  GError* error = nullptr;
  const bool launched = g_app_info_launch_default_for_uri(folder_uri, nullptr, &error);
  GErrorPtr problem(error);
  if (launched) return true;
  // A launch can fail without a GError, hence the fixed text.
  if (failure) *failure = problem ? problem->message : "no application opens folders";
  return false;
}

// A file manager that was there but could not show the item: its folder
// opens instead.
void on_shown(GObject* source, GAsyncResult* result, gpointer folder_uri) {
  // Takes over the g_strdup copy passed with the call, so it is freed whatever the reply.
  GCharPtr folder(static_cast<gchar*>(folder_uri));
  GError* error = nullptr;
  GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error));
  GErrorPtr failure(error);
  // Any failure of this fallback is dropped, since reveal_item has already returned.
  if (!reply) open_folder(folder.get(), nullptr);
}

}  // namespace

Status reveal_item(const std::string& path) {
  auto item = adopt(g_file_new_for_path(path.c_str()));  // relative paths resolve against the working folder
  GCharPtr uri(g_file_get_uri(item.get()));
  // The root has no parent; the item itself is then what opens as the folder.
  auto folder = adopt(g_file_get_parent(item.get()));
  GCharPtr folder_uri(g_file_get_uri(folder ? folder.get() : item.get()));

  // Errors getting the bus are ignored: a null bus just leads to the folder fallback.
  auto bus = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  bool sent = false;
  if (bus && file_manager_available(bus.get())) {
    const gchar* uris[] = {uri.get(), nullptr};
    // Not waited for: the file manager shows the item when it is ready.
    g_dbus_connection_call(bus.get(), kService, "/org/freedesktop/FileManager1", kService, "ShowItems",
                           g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_shown,
                           g_strdup(folder_uri.get()));
    // The reply is not awaited, so the queued call is flushed to make sure it leaves before this
    // returns.
    g_dbus_connection_flush_sync(bus.get(), nullptr, nullptr);
    sent = true;
  }

  std::string failure;
  // Once ShowItems is sent, the result counts as done even if it later fails.
  if (!sent && !open_folder(folder_uri.get(), &failure)) return fail(failure);
  return done();
}

#endif

}  // namespace vt::platform
