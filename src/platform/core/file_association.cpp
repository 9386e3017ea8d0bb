/*
 * Registers the running program as a candidate opener of .md and .markdown files. On Windows,
 * eight reg.exe argument lists under HKCU\Software\Classes are run one by one with their failures
 * collected, and then the default-apps settings page is opened. On other systems a desktop entry
 * is built with its Exec argument quoted, written through a temporary file renamed over the target
 * in the user's applications folder, and then the desktop database tool is run if it is on the
 * search path. Neither path changes the default application: the returned text asks the user to
 * choose it by hand.
 */
#include "platform/core/file_association.hpp"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "lib/paths.hpp"
#include "lib/text.hpp"
#include "platform/core/os_files.hpp"
#include "platform/core/process.hpp"

#ifdef _WIN32
#include <windows.h>

#include "platform/core/win_text.hpp"
#else
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vt {

std::string program_file_name(std::string_view program_path) {
  // Both separators are searched, so "C:\Apps\v.exe" and "/opt/v.exe" give "v.exe"; a path ending
  // in a separator gives an empty name and so the fallback.
  auto slash = program_path.find_last_of("\\/");
  std::string_view name = slash == std::string_view::npos ? program_path : program_path.substr(slash + 1);
  return name.empty() ? std::string("vantorel.exe") : std::string(name);
}

// Both the program and %1, the shell's placeholder for the opened file, are quoted so that paths
// with spaces stay one argument.
std::string open_command(std::string_view program_path) { return "\"" + std::string(program_path) + "\" \"%1\""; }

std::string icon_value(std::string_view program_path) { return "\"" + std::string(program_path) + "\",0"; }

std::vector<std::vector<std::string>> reg_add_argument_lists(std::string_view program_path) {
  const std::string classes = "HKCU\\Software\\Classes\\";
  const std::string prog_id(kProgId);
  const std::string file_name = program_file_name(program_path);
  const std::string command = open_command(program_path);
  // First the ProgId's display name, then its open command, then its icon (",0" is the program's
  // first icon resource).
  std::vector<std::vector<std::string>> lists = {
      {"add", classes + prog_id, "/ve", "/d", "Markdown 文档", "/f"},
      {"add", classes + prog_id + "\\shell\\open\\command", "/ve", "/d", command, "/f"},
      {"add", classes + prog_id + "\\DefaultIcon", "/ve", "/d", icon_value(program_path), "/f"},
  };
  // Each extension adds two lists, giving 3 + 2×2 + 1 = 8 in all.
  for (const char* ext : {".md", ".markdown"}) {
    // "/v" with empty "/d" data writes a named REG_SZ value whose name, the ProgId, is the
    // content.
    lists.push_back({"add", classes + ext + "\\OpenWithProgids", "/v", prog_id, "/t", "REG_SZ", "/d", "", "/f"});
    lists.push_back({"add", classes + "Applications\\" + file_name + "\\SupportedTypes", "/v", ext, "/t", "REG_SZ",
                     "/d", "", "/f"});
  }
  lists.push_back(
      {"add", classes + "Applications\\" + file_name + "\\shell\\open\\command", "/ve", "/d", command, "/f"});
  return lists;
}

std::vector<std::string> run_reg_registration(const std::string& reg_exe, std::string_view program_path) {
  std::vector<std::string> failures;
  for (const auto& args : reg_add_argument_lists(program_path)) {
    // Every list runs even after an earlier one failed.
    ProcessResult r = run_process({reg_exe, args, "", {}, std::nullopt, true});
    if (!r.started) {
      failures.push_back("reg 执行失败：" + r.start_error);
    } else if (r.exit_code != 0) {
      // args[1] is the registry key of that list, so the message names the key that failed.
      failures.push_back("reg " + args[1] + " 退出码 " + std::to_string(r.exit_code));
    }
  }
  return failures;
}

// Example: "/opt/a b$/v" becomes "/opt/a b\$/v" inside quotes, then "/opt/a b\\$/v" after the
// key-file pass; "50%" becomes "50%%".
std::string desktop_exec_argument(std::string_view arg) {
  // Inside double quotes the Exec rules escape ", `, $ and \ with a
  // backslash; a literal percent sign is doubled. The key file then escapes
  // every backslash once more.
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  std::string escaped;
  for (char c : quoted) {
    // This pass doubles every backslash, including those the first pass added.
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

std::string desktop_entry(std::string_view program_path) {
  std::string e;
  e += "[Desktop Entry]\n";
  e += "Type=Application\n";
  e += "Name=vantorel\n";
  e += "GenericName=Markdown 编辑器\n";
  e += "Comment=所见即所得的 Markdown 编辑器\n";
  // %F lets the launcher pass any number of files after the quoted program.
  e += "Exec=" + desktop_exec_argument(program_path) + " %F\n";
  e += "Terminal=false\n";
  e += "MimeType=text/markdown;text/x-markdown;\n";
  e += "Categories=Utility;TextEditor;\n";
  e += "StartupNotify=true\n";
  return e;
}

#ifndef _WIN32

namespace {

// Any byte below 0x20 or DEL; a newline here would break the entry's one-line keys.
bool has_control(std::string_view s) {
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

}  // namespace

std::string user_applications_folder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  // Only an absolute XDG_DATA_HOME counts; anything else means the default.
  if (data && data[0] == '/') return std::string(data) + "/applications";
  std::string home;
  // An empty HOME counts as unset; with neither HOME nor a password entry, the result is
  // "/.local/share/applications".
  if (const char* h = std::getenv("HOME"); h && *h) {
    home = h;
  } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
    home = pw->pw_dir;
  }
  return home + "/.local/share/applications";
}

Result<std::string> write_desktop_entry(const std::string& folder, std::string_view program_path) {
  // The entry is UTF-8 text of single lines, and the desktop checks the
  // program named in Exec before it undoes the doubling of "%": a path that
  // cannot be written there exactly is not written at all.
  if (!is_valid_utf8(program_path) || has_control(program_path) || program_path.find('%') != std::string_view::npos)
    return fail("无法定位程序位置：程序路径含有无法写入桌面文件的字符：" + decode_utf8_lossy(program_path));
  std::error_code ec;
  // Creating a folder that already exists is not an error.
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail("写入桌面文件失败：" + os_error_text(ec.value()));
  const std::string target = folder + "/" + std::string(kDesktopFileName);
  // The temporary file sits in the target's own folder, begins with a dot and does not end in
  // ".desktop"; mkostemp replaces the six X's.
  std::string temp = folder + "/." + std::string(kDesktopFileName) + ".tmp-XXXXXX";
  // O_CLOEXEC keeps the descriptor out of programs started later, such as the database tool.
  UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd.valid()) return fail("写入桌面文件失败：" + os_error_text(errno));
  const std::string content = desktop_entry(program_path);
  int err = write_all(fd.get(), content);
  // mkostemp creates the file readable by its owner only, hence 0644; fsync puts the content on
  // disk before the rename makes it visible.
  if (!err && (::fchmod(fd.get(), 0644) != 0 || ::fsync(fd.get()) != 0)) err = errno;
  // The first error is kept: a close error is reported only when writing succeeded.
  if (int close_err = fd.close(); !err) err = close_err;
  if (err) {
    ::unlink(temp.c_str());
    return fail("写入桌面文件失败：" + os_error_text(err));
  }
  if (int rename_err = rename_temp_over(temp, target)) return fail("写入桌面文件失败：" + os_error_text(rename_err));
  return target;
}

Result<std::string> register_file_association_blocking() {
  const OwnProgram exe = own_program_path();
  if (exe.path.empty()) return fail("无法定位程序位置：" + exe.failure);
  const std::string& program = exe.path;

  const std::string folder = user_applications_folder();
  auto written = write_desktop_entry(folder, program);
  // The writer's message goes to the user unchanged.
  if (!written) return written.error();

  // The desktop's cache of which programs open which types; its absence only
  // means the desktop reads the entries itself.
  if (std::string tool = find_on_path("update-desktop-database"); !tool.empty()) {
    ProcessRequest update{tool, {folder}, "", {}, std::chrono::seconds(30), true};
    (void)run_process(update);
  }
  return "已把 vantorel 注册为 .md / .markdown 的候选打开方式（已写入桌面文件 " + written.value() +
         "，可打开 text/markdown 与 text/x-markdown）。系统的默认应用没有更改：请在文件管理器中右键 .md 文件，"
         "在「打开方式」里选择 vantorel 并设为默认（需要手动确认一次）。";
}

#else  // _WIN32

namespace {

std::string system_folder_program(const wchar_t* name, bool windows_folder) {
  wchar_t dir[MAX_PATH];
  // n is the length without the terminator; a value of MAX_PATH or more means the buffer was too
  // small.
  UINT n = windows_folder ? GetWindowsDirectoryW(dir, MAX_PATH) : GetSystemDirectoryW(dir, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return {};
  return narrow(std::wstring(dir, n) + L"\\" + name);
}

}  // namespace

// The desktop-file functions exist on Windows too, only to refuse or answer empty.
std::string user_applications_folder() { return {}; }

Result<std::string> write_desktop_entry(const std::string&, std::string_view) {
  return fail("写入桌面文件失败：此系统不使用桌面文件");
}

Result<std::string> register_file_association_blocking() {
  const OwnProgram exe = own_program_path();
  if (exe.path.empty()) return fail("无法定位程序位置：" + exe.failure);
  const std::string& program = exe.path;

  // reg.exe and explorer.exe come from the Windows folders, never from the
  // search path.
  const std::vector<std::string> failures = run_reg_registration(system_folder_program(L"reg.exe", false), program);
  if (!failures.empty()) {
    std::string joined;
    // Failures are joined with a full-width semicolon, as the messages are Chinese.
    for (std::size_t i = 0; i < failures.size(); ++i) joined += (i ? "；" : "") + failures[i];
    return fail("注册表写入失败：" + joined);
  }
  // The settings page opens on its own; it is neither waited for nor checked.
  const std::wstring wexplorer = widen(system_folder_program(L"explorer.exe", true));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // The command line repeats the quoted program as its first token; CreateProcessW may write to
  // this buffer, hence the non-const data().
  std::wstring line = L"\"" + wexplorer + L"\" ms-settings:defaultapps";
  if (CreateProcessW(wexplorer.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                     &pi)) {
    // The handles are closed at once because the process is not waited for; a failed start still
    // gives the success message.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  return std::string(
      "已把 vantorel 注册为 .md / .markdown 的候选打开方式，并打开了 Windows「默认应用」设置。请在设置里找到 .md，"
      "把默认应用选为 vantorel（Windows 要求手动确认一次）。");
}

#endif

}  // namespace vt
