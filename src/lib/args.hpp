// Decoding of command arguments. One reader per call; the first argument that
// cannot be had ends the call with the bridge's own (English) message, which
// names the key, the command and the expected JSON type but never the value.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/json.hpp"

namespace vt {

// A call refused by the bridge before any command body ran.
struct BridgeRejection : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string not_found_message(std::string_view command);
std::string invalid_args_message(std::string_view key, std::string_view command, std::string_view reason);
std::string state_not_managed_message(std::string_view param, std::string_view command);

// Why a text cannot be a path the host hands to the system, or nothing. A NUL
// would silently end the path early; a last part of "." or ".." names another
// item than the one the path seems to name, and layers that tidy paths up
// (the trash, path libraries) remove it before the system sees it.
std::optional<std::string> path_argument_problem(std::string_view path);
// Whether a text that goes to another program as one argument holds a NUL
// (which would silently end it early).
bool holds_nul(std::string_view text);

// The kind of a JSON value for messages ("a string", "an integer", ...); the
// value itself is never quoted. Fields of a record name arrays and objects
// "a sequence" and "a map", as the record decoders' messages always have.
enum class JsonKindWords { Value, RecordField };
std::string_view json_kind_name(const Json& v, JsonKindWords words = JsonKindWords::Value);

// Where a large text argument lies: bytes that arrived beside a call's JSON
// arguments and stay there (in memory, or in the memory file they are handed
// over in) until a command reads them. A text may still be arriving while it
// is read: its reader then waits for each next block.
class TextSource {
 public:
  virtual ~TextSource() = default;
  // Copies the bytes from offset on into dest, at most max of them, and
  // answers how many: fewer than max only at the text's end (0 there), or a
  // negative number when they cannot be had (a text that never came whole).
  virtual std::ptrdiff_t read(std::size_t offset, char* dest, std::size_t max) const = 0;
  // The whole text's size when it is known without waiting: always for a
  // text at hand, and for one still arriving once its end came.
  virtual std::optional<std::size_t> size() const = 0;
};

// A large text argument that came beside a call's JSON arguments. Its bytes
// are not checked on arrival: every way of reading it below checks that they
// are UTF-8, as the bridge requires of any string argument, while it reads.
struct AttachedText {
  std::shared_ptr<const TextSource> source;
};
// An attached text that owns its bytes.
AttachedText attached_text(std::string bytes);
using AttachedTexts = std::vector<std::pair<std::string, AttachedText>>;

// What reading an attached text came to, besides 0 for all of it read.
inline constexpr int kTextNotUtf8 = -1;     // the bytes are not UTF-8
inline constexpr int kTextUnreadable = -2;  // the bytes could not be read

// Hands an attached text to take a block at a time, in order, each block
// checked on its way: 0 when all of it was taken and it is UTF-8 throughout;
// kTextNotUtf8 or kTextUnreadable (whatever was taken must then be thrown
// away: the check of the text's end comes after its last block), or the first
// non-zero answer of take, which ends the reading. Blocks are at most
// kTextBlockBytes long and valid only during the call of take.
inline constexpr std::size_t kTextBlockBytes = 256u << 10;
int read_attached_text(const AttachedText& text, const std::function<int(std::string_view block)>& take);

// An attached text's bytes, checked, in a string of their own; nothing when
// they are not UTF-8 or cannot be read.
std::optional<std::string> copy_attached_text(const AttachedText& text);

// A text argument as a command holds it: its own string (already checked when
// the JSON arguments were read), or an attached text still where it arrived.
class TextArg {
 public:
  explicit TextArg(std::string owned) : owned_(std::move(owned)) {}
  explicit TextArg(AttachedText attached) : attached_(std::move(attached)) {}
  // The size when known before reading (see TextSource::size).
  std::optional<std::size_t> size() const {
    return attached_.source ? attached_.source->size() : std::optional<std::size_t>(owned_.size());
  }
  // Hands the text to take a block at a time, with the answers of
  // read_attached_text. Its own string comes in blocks copied out of it.
  int read(const std::function<int(std::string_view block)>& take) const;
  // The whole text (an attached one through copy_attached_text).
  std::optional<std::string> copy() const;

 private:
  std::string owned_;
  AttachedText attached_;
};

class ArgReader {
 public:
  // `attached` are the call's texts that came beside its JSON arguments; each
  // counts as a string argument of its key.
  ArgReader(Json& args, std::string_view command, AttachedTexts* attached = nullptr)
      : args_(args), command_(command), attached_(attached) {}

  std::string_view command() const { return command_; }

  // A JSON string; the string is moved out of the argument object.
  std::string str(std::string_view key);
  // A JSON string that names an item on disk, checked here once for every
  // command (path_argument_problem): what the command acts on is exactly the
  // text that passed. A command with its own message for a path that names
  // no file gives it as `nameless`; it then answers that message for a last
  // part of "." or "..".
  std::string path(std::string_view key, std::string_view nameless = {});
  // A string argument where it is, without a copy when it came attached.
  TextArg text(std::string_view key);
  // A JSON string, or nothing for null and a missing key.
  std::optional<std::string> opt_str(std::string_view key);
  // A JSON number written without fraction or exponent, within signed 64 bits.
  std::int64_t i64(std::string_view key);
  // JSON true or false.
  bool boolean(std::string_view key);
  // JSON true or false, or nothing for null and a missing key.
  std::optional<bool> opt_boolean(std::string_view key);
  // The raw value of a present key (for record types decoded elsewhere).
  Json& value(std::string_view key);

  // Options with a default: the value when the key holds one of this type,
  // nothing otherwise (missing, null or another type is never an error).
  std::optional<std::string> maybe_str(std::string_view key);
  std::optional<bool> maybe_bool(std::string_view key);
  std::optional<double> maybe_number(std::string_view key);
  // The value of a key moved out, or null when the key is missing.
  Json value_or_null(std::string_view key);
  // The whole argument object (for option records decoded elsewhere).
  const Json& object() const { return args_; }

  [[noreturn]] void refuse(std::string_view key, std::string_view reason) const;
  [[noreturn]] void wrong_type(std::string_view key, std::string_view expected) const;

 private:
  Json* find(std::string_view key);
  Json& args_;
  std::string command_;
  AttachedTexts* attached_;
};

}  // namespace vt
