/*
 * Stores files next to a Markdown document, in a folder named after it with ".assets" appended. A
 * file gets there either by copying a source file or by decoding base64 text, and a file can also
 * be read back as base64. Each way of storing cleans the file name, makes the folder, writes under
 * a name nobody holds yet and returns a link from the document to the new file. asset_commands
 * wraps the three operations as asynchronous commands on the Files lane: the arguments are read
 * first and the file work runs later.
 */
#include "commands/assets.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <system_error>

#include "commands/command_table.hpp"
#include "lib/base64.hpp"
#include "lib/paths.hpp"
#include "lib/text.hpp"
#include "platform/core/os_files.hpp"
#include "platform/core/regular_file.hpp"

namespace vt {

namespace fs = std::filesystem;

namespace {

// The name the asset folder of a document takes before ".assets".
std::string asset_stem(const PathParts& doc) {
  // A document path without a file name gives the folder "assets.assets".
  if (!doc.file_name) return "assets";
  return decode_utf8_lossy(file_stem(*doc.file_name));
}

bool is_reserved_device_name(std::string_view name) {
  // Only the part before the first dot counts. "nul.txt" and "Com3.tar.gz" are reserved, but
  // "COM10" is not, because its head has five characters.
  const std::string_view head = name.substr(0, name.find('.'));
  for (std::string_view device : {"CON", "PRN", "AUX", "NUL"}) {
    if (equals_ignoring_ascii_case(head, device)) return true;
  }
  if (head.size() != 4 || head[3] < '0' || head[3] > '9') return false;
  return equals_ignoring_ascii_case(head.substr(0, 3), "COM") || equals_ignoring_ascii_case(head.substr(0, 3), "LPT");
}

}  // namespace

Result<fs::path> assets_dir_for(std::string_view doc_path) {
  const PathParts doc = split_path(doc_path);
  if (!doc.folder) return fail("文档路径没有父目录");
  // For "/notes/a.md" this is "/notes/a.assets".
  fs::path dir = path_from_utf8(*doc.folder) / path_from_utf8(asset_stem(doc) + ".assets");
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail("创建资源目录失败：" + os_error_text(ec.value()));
  // Something other than a folder may already stand under that name.
  if (!fs::is_directory(dir, ec)) return fail("创建资源目录失败：" + os_error_text(ENOTDIR));
  return dir;
}

std::string sanitize_file_name(std::string_view name) {
  // 1. The last normal component; both separators count, and a leading drive
  //    ("C:") is a prefix, not a name.
  std::string_view rest = name;
  // A letter followed by a colon is dropped, so "C:x.png" gives "x.png" and not a name holding a
  // colon.
  if (rest.size() >= 2 && rest[1] == ':' &&
      ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
    rest.remove_prefix(2);
  }
  std::string_view last;
  std::size_t i = 0;
  // Walks every component, including the empty one after a trailing separator, and keeps the last
  // one that is neither empty nor ".". For "C:\docs\..\x?.png" it keeps "x?.png", which step 2
  // turns into "x_.png".
  while (i <= rest.size()) {
    std::size_t j = i;
    while (j < rest.size() && rest[j] != '/' && rest[j] != '\\') ++j;
    const std::string_view comp = rest.substr(i, j - i);
    if (!comp.empty() && comp != ".") last = comp;
    i = j + 1;
  }
  // ".." is refused only as the final component; a ".." earlier in the path is simply passed over.
  if (last.empty() || last == "..") return "file";

  // 2. Characters no file system of a desktop takes, and control characters.
  std::string out;
  out.reserve(last.size());
  const auto* s = reinterpret_cast<const unsigned char*>(last.data());
  for (std::size_t k = 0; k < last.size(); ++k) {
    const unsigned char c = s[k];
    if (c < 0x20 || c == 0x7F) {
      out += '_';
    } else if (c == 0xC2 && k + 1 < last.size() && s[k + 1] >= 0x80 && s[k + 1] <= 0x9F) {
      out += '_';  // U+0080..U+009F
      ++k;
    } else if (c == '"' || c == '*' || c == '/' || c == ':' || c == '<' || c == '>' || c == '?' || c == '\\' ||
               c == '|') {
      out += '_';
    } else {
      out += static_cast<char>(c);
    }
  }
  // 3. No trailing dots or spaces.
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  // 4.
  if (out.empty()) return "file";
  // 5. Reserved device names get "_" in front.
  if (is_reserved_device_name(out)) return "_" + out;
  return out;
}

Result<fs::path> write_unique_file(const fs::path& folder, std::string_view safe_name, std::string_view bytes) {
  const std::string_view stem = file_stem(safe_name);
  const auto ext = file_extension(safe_name);
  // Tries the name as given, then stem-1 through stem-999 with the extension kept. "photo.png"
  // goes on to "photo-1.png", and a name without an extension goes on to "photo-1".
  for (int i = 0; i <= 999; ++i) {
    std::string candidate;
    if (i == 0) {
      candidate = std::string(safe_name);
    } else {
      candidate = std::string(stem) + "-" + std::to_string(i);
      if (ext) candidate += "." + std::string(*ext);
    }
    const fs::path target = folder / path_from_utf8(candidate);
    // Exclusive creation: an existing name (file, folder or link) is never
    // opened, so concurrent writers of one name each get a file of their own.
    CreatedFile created = create_exclusive(target.native());
    if (created.error == EEXIST) continue;
    if (created.error) return fail("写入资源文件失败：" + os_error_text(created.error));
    int err = write_all(created.fd.get(), bytes);
    // The result of closing is kept only when the write succeeded, so an error reported on close
    // still counts as a failure.
    if (int close_err = created.fd.close(); !err) err = close_err;
    if (err != 0) {
      // A partial asset would be linked by nothing yet look like a good file.
      ::unlink(target.c_str());
      return fail("写入资源文件失败：" + os_error_text(err));
    }
    return target;
  }
  return fail("资源文件名冲突过多");
}

std::string asset_link(std::string_view doc_path, const fs::path& written) {
  // The link uses the same stem as assets_dir_for, so it points into the folder the file was
  // written to, relative to the document's folder.
  const std::string name = split_path(path_to_utf8(written)).file_name.value_or("");
  return asset_stem(split_path(doc_path)) + ".assets/" + decode_utf8_lossy(name);
}

Result<std::string> copy_to_assets(std::string_view source, std::string_view doc_path) {
  const auto src_parts = split_path(source);
  const std::string name = src_parts.file_name ? decode_utf8_lossy(*src_parts.file_name) : std::string("file");
  const std::string safe = sanitize_file_name(name);

  auto dir = assets_dir_for(doc_path);
  // The folder is made before the source is read, so a failed read leaves the folder in place.
  if (!dir) return dir.error();

  // A source over ASSET_SIZE_LIMIT comes back as TooLarge and gets its own message.
  BoundedRead read = read_regular_file(path_from_utf8(source), ASSET_SIZE_LIMIT);
  switch (read.failure) {
    case ReadFailure::None:
      break;
    case ReadFailure::TooLarge:
      return fail("文件过大（超过 32MB），无法作为资源复制");
    default:
      return fail("读取源文件失败：" + read.cause);
  }
  auto written = write_unique_file(dir.value(), safe, read.bytes);
  if (!written) return written.error();
  return asset_link(doc_path, written.value());
}

Result<std::string> save_bytes_to_assets(std::string_view doc_path, std::string_view file_name,
                                         std::string_view base64) {
  const std::string safe = sanitize_file_name(file_name);
  auto bytes = decode_base64(base64);
  if (!bytes) return bytes.error();
  // The size is checked after decoding and before the folder is made, so refused content creates
  // nothing on disk.
  if (bytes->size() > ASSET_SIZE_LIMIT) return fail("内容过大（超过 32MB），无法保存为资源文件");
  auto dir = assets_dir_for(doc_path);
  if (!dir) return dir.error();
  auto written = write_unique_file(dir.value(), safe, bytes.value());
  if (!written) return written.error();
  return asset_link(doc_path, written.value());
}

Result<std::string> read_file_base64(std::string_view path) {
  BoundedRead read = read_regular_file(path_from_utf8(path), ASSET_SIZE_LIMIT);
  switch (read.failure) {
    case ReadFailure::None:
      break;
    case ReadFailure::TooLarge:
      return fail("文件过大（超过 32MB）");
    default:
      return fail("读取文件失败：" + read.cause);
  }
  return encode_base64(read.bytes);
}

std::vector<CommandEntry> asset_commands() {
  return {
      async_command(
          "copy_to_assets",
          [](ArgReader& a) -> Work {
            // Arguments are read when the command is dispatched. The closure owns its own copies,
            // and the file work runs later.
            std::string source = a.path("source");
            std::string doc_path = a.path("docPath");
            return [source = std::move(source), doc_path = std::move(doc_path)] {
              return to_outcome(copy_to_assets(source, doc_path));
            };
          },
          TaskFailureReply::plain(), Lane::Files),
      with_large_bodies(async_command(
          "save_bytes_to_assets",
          [](ArgReader& a) -> Work {
            std::string doc_path = a.path("docPath");
            std::string file_name = a.str("fileName");
            std::string base64 = a.str("base64");
            return [doc_path = std::move(doc_path), file_name = std::move(file_name), base64 = std::move(base64)] {
              return to_outcome(save_bytes_to_assets(doc_path, file_name, base64));
            };
          },
          TaskFailureReply::plain(), Lane::Files)),
      with_large_bodies(async_command(
          "read_file_base64",
          [](ArgReader& a) -> Work {
            std::string path = a.path("path");
            return [path = std::move(path)] { return to_outcome(read_file_base64(path)); };
          },
          TaskFailureReply::prefixed("读取任务失败："), Lane::Files)),
  };
}

}  // namespace vt
