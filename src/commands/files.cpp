// Text documents on disk: reading with encoding, mark and line-ending
// detection, atomic saving, and file status.
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "commands/command_table.hpp"
#include "lib/paths.hpp"
#include "lib/text.hpp"
#include "platform/core/file_io.hpp"
#include "platform/core/regular_file.hpp"

namespace vt {

namespace {

constexpr std::uint64_t kDocumentLimit = 64ull * 1024 * 1024;  // accepted at exactly this size
constexpr std::string_view kNoFileName = "目标路径没有文件名";

Result<Json> read_text_file(const std::string& path) {
  // A size over the limit is refused before the file is opened.
  fileio::FileStatus status = fileio::status_of(path);
  if (status.exists && status.size > kDocumentLimit) return fail("文件过大（超过 64MB），已拒绝打开");
  ReadOptions checked;
  checked.check_utf8 = true;  // while each block is in cache
  // Line endings are looked for in each block while it is in cache too; a
  // pair may be cut between two blocks.
  bool crlf_in_bytes = false, block_ended_cr = false;
  checked.on_block = [&](std::string_view block) {
    if (crlf_in_bytes || block.empty()) return;
    crlf_in_bytes = (block_ended_cr && block.front() == '\n') || block.find("\r\n") != std::string_view::npos;
    block_ended_cr = block.back() == '\r';
  };
  BoundedRead r = read_regular_file(path_from_utf8(path), kDocumentLimit, checked);
  switch (r.failure) {
    case ReadFailure::None:
      break;
    case ReadFailure::TooLarge:
      return fail("文件过大（超过 64MB），已拒绝打开");
    default:
      return fail("读取文件失败：" + r.cause);
  }
  DocumentText doc = decode_document(std::move(r.bytes), r.valid_utf8);
  // UTF-8 text is the bytes read (less a mark, which holds no line break);
  // text decoded from another encoding is looked through once more.
  const bool crlf = doc.encoding == TextEncoding::Utf8 ? crlf_in_bytes : doc.text.find("\r\n") != std::string::npos;
  Json file = make_record(5);
  file["content"] = std::move(doc.text);
  file["encoding"] = encoding_label(doc.encoding);
  file["lineEnding"] = crlf ? "CRLF" : "LF";
  file["hadBom"] = doc.had_bom;
  // Set when undecodable bytes were replaced, so the interface can warn
  // before such a file is saved over.
  file["lossy"] = doc.lossy;
  return file;
}

Json stat_record(const fileio::FileStatus& s) {
  Json stat = make_record(4);
  stat["exists"] = s.exists;
  stat["mtimeMs"] = s.mtime_ms;
  stat["size"] = s.size;
  // Identity, size and times to the nanosecond as one text: what a save
  // hands back to say "replace only the file I last saw".
  stat["stamp"] = fileio::file_stamp(s);
  return stat;
}

// Without an expected stamp the reply is null. With one it is {written, stat}:
// written false when the file on disk is no longer the one the caller last
// saw (stat is then its state now, and nothing was written), else true with
// the state of the file just written.
//
// The content is read, checked and written a block at a time as it comes
// (an attached text is read only here, off the main thread, while the page may
// still be writing it); content that
// turns out not to be UTF-8, even in its last byte, is refused as the bridge
// refuses any such string argument, and the file is left as it was.
Result<Json> write_text_file(const std::string& path, const TextArg& content, bool keep_bom,
                             const std::optional<std::string>& expected_stamp) {
  const std::string too_large = "文档过大（超过 64MB），无法保存";
  if (content.size().value_or(0) > kDocumentLimit) return fail(too_large);
  // A text still arriving has no size yet: the limit is kept as it comes.
  constexpr int kTooLarge = -100;
  auto blocks = [&content](const std::function<int(std::string_view)>& put) {
    std::size_t total = 0;
    return content.read([&](std::string_view block) {
      total += block.size();
      return total > kDocumentLimit ? kTooLarge : put(block);
    });
  };
  fileio::SaveResult r = fileio::replace_file(path, keep_bom ? "\xEF\xBB\xBF" : "", blocks, expected_stamp);
  auto refused_content = [&](int content_error) {
    if (content_error == kTooLarge) return fail(too_large);
    if (content_error == kTextNotUtf8) {
      return fail(invalid_args_message("content", "write_text_file", "invalid value: the text is not UTF-8"));
    }
    return fail("写入临时文件失败：" + os_error_text(EIO));
  };
  // A file changed on disk is reported as such only for content that could
  // have been saved: content that is not text is refused whatever the disk holds.
  if (r.error == fileio::SaveError::Changed) {
    if (int bad = blocks([](std::string_view) { return 0; })) return refused_content(bad);
  }
  auto guarded = [&](bool written) -> Result<Json> {
    Json reply = make_record(2);
    reply["written"] = written;
    reply["stat"] = stat_record(fileio::status_of(path));
    return reply;
  };
  switch (r.error) {
    case fileio::SaveError::None:
      if (expected_stamp) return guarded(true);
      return Json(nullptr);
    case fileio::SaveError::Changed:
      return guarded(false);
    case fileio::SaveError::ReadOnly:
      return fail("文件为只读，未保存");
    case fileio::SaveError::NoParent:
      return fail("目标路径没有父目录");
    case fileio::SaveError::NoFileName:
      return fail(std::string(kNoFileName));
    case fileio::SaveError::TempFile:
      return fail("写入临时文件失败：" + r.cause);
    case fileio::SaveError::Replace:
      return fail("替换文件失败：" + r.cause);
    case fileio::SaveError::NotRegular:
      return fail("目标不是普通文件（可能是管道或设备），未保存");
    case fileio::SaveError::Content:
      return refused_content(r.content_error);
  }
  return Json(nullptr);
}

Json stat_file(const std::string& path) { return stat_record(fileio::status_of(path)); }

// Saves of one path are applied in the order they were called: each call
// takes a turn on the main thread when it is dispatched, and its work waits
// for the turns before it. An older autosave thus never lands over a newer
// save. Turns of work that never ran are given up when the work is dropped.
class SaveTurns {
 public:
  class Turn {
   public:
    Turn(SaveTurns& owner, std::string key, std::uint64_t number)
        : owner_(owner), key_(std::move(key)), number_(number) {}
    ~Turn() { release(); }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    void wait() { owner_.wait(key_, number_); }
    void release() {
      if (!released_) owner_.release(key_, number_);
      released_ = true;
    }

   private:
    SaveTurns& owner_;
    std::string key_;
    std::uint64_t number_;
    bool released_ = false;
  };

  std::shared_ptr<Turn> take(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path given = path_from_utf8(path);
    const std::filesystem::path abs = std::filesystem::absolute(given, ec);
    std::string key = path_to_utf8((ec ? given : abs).lexically_normal());
    std::lock_guard<std::mutex> g(m_);
    std::uint64_t n = queues_[key].next++;
    return std::make_shared<Turn>(*this, std::move(key), n);
  }

 private:
  struct Queue {
    std::uint64_t next = 0;  // the number the next call gets
    std::uint64_t head = 0;  // the number whose work may run
    std::set<std::uint64_t> finished;
  };

  void wait(const std::string& key, std::uint64_t n) {
    std::unique_lock<std::mutex> g(m_);
    cv_.wait(g, [&] { return queues_[key].head == n; });
  }

  void release(const std::string& key, std::uint64_t n) {
    {
      std::lock_guard<std::mutex> g(m_);
      Queue& q = queues_[key];
      q.finished.insert(n);
      while (q.finished.erase(q.head)) ++q.head;
      if (q.head == q.next) queues_.erase(key);
    }
    cv_.notify_all();
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::map<std::string, Queue> queues_;
};

SaveTurns& save_turns() {
  static SaveTurns turns;
  return turns;
}

}  // namespace

std::vector<CommandEntry> file_commands() {
  return {
      with_large_bodies(async_command(
          "read_text_file",
          [](ArgReader& a) -> Work { return [path = a.path("path")] { return to_outcome(read_text_file(path)); }; },
          TaskFailureReply::prefixed("读取任务失败："), Lane::Files)),
      with_large_bodies(async_command(
          "write_text_file",
          [](ArgReader& a) -> Work {
            std::string path = a.path("path", kNoFileName);
            // Read where it arrived: a large text is not copied on its way to the disk.
            TextArg content = a.text("content");
            bool keep_bom = a.boolean("keepBom");
            std::optional<std::string> expected = a.opt_str("expectStamp");
            auto turn = save_turns().take(path);
            return
                [path = std::move(path), content = std::move(content), keep_bom, expected = std::move(expected), turn] {
                  turn->wait();
                  struct Release {
                    SaveTurns::Turn& t;
                    ~Release() { t.release(); }
                  } release{*turn};
                  return to_outcome(write_text_file(path, content, keep_bom, expected));
                };
          },
          TaskFailureReply::prefixed("写入任务失败："), Lane::Files)),
      sync_command("stat_file",
                   [](ArgReader& a, ManagedState&) { return Outcome::success(stat_file(a.path("path"))); }),
  };
}

}  // namespace vt
