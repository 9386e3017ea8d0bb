#include "lib/args.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "lib/large_buffer.hpp"
#include "lib/paths.hpp"
#include "lib/text.hpp"

namespace vt {

std::string not_found_message(std::string_view command) { return "command " + std::string(command) + " not found"; }

std::string invalid_args_message(std::string_view key, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

std::string state_not_managed_message(std::string_view param, std::string_view command) {
  return "state not managed for field `" + std::string(param) + "` on command `" + std::string(command) +
         "`; the application state must be registered before this command is used";
}

bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

std::optional<std::string> path_argument_problem(std::string_view path) {
  if (holds_nul(path)) return "invalid value: a path holding a NUL character";
  // The last part, trailing separators aside.
  std::size_t end = path.size();
  while (end > 0 && is_path_separator(path[end - 1])) --end;
  std::size_t start = end;
  while (start > 0 && !is_path_separator(path[start - 1])) --start;
  std::string_view last = path.substr(start, end - start);
  if (last == "." || last == "..") return "invalid value: a path whose last part is \".\" or \"..\"";
  return std::nullopt;
}

std::string_view json_kind_name(const Json& v, JsonKindWords words) {
  const bool field = words == JsonKindWords::RecordField;
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "a boolean";
    case Json::value_t::string:
      return "a string";
    case Json::value_t::array:
      return field ? "a sequence" : "an array";
    case Json::value_t::object:
      return field ? "a map" : "an object";
    case Json::value_t::number_float:
      return "a floating point number";
    default:
      return "an integer";
  }
}

namespace {

class OwnedText final : public TextSource {
 public:
  explicit OwnedText(std::string bytes) : bytes_(std::move(bytes)) {}
  std::optional<std::size_t> size() const override { return bytes_.size(); }
  std::ptrdiff_t read(std::size_t offset, char* dest, std::size_t max) const override {
    if (offset > bytes_.size()) return kTextUnreadable;
    const std::size_t n = std::min(max, bytes_.size() - offset);
    std::memcpy(dest, bytes_.data() + offset, n);
    return static_cast<std::ptrdiff_t>(n);
  }

 private:
  std::string bytes_;
};

// The block this thread reads texts through, reused from one text to the
// next: its few pages stay warm and mapped, so a large text costs a copy into
// it per block instead of a first touch of each page where the text lies (on
// a virtual machine each first touch of a page can be a trip to the
// hypervisor).
char* text_block() {
  thread_local std::unique_ptr<char[]> block;
  if (!block) block = std::make_unique<char[]>(kTextBlockBytes);
  return block.get();
}

}  // namespace

AttachedText attached_text(std::string bytes) {
  return AttachedText{std::make_shared<const OwnedText>(std::move(bytes))};
}

int read_attached_text(const AttachedText& text, const std::function<int(std::string_view block)>& take) {
  if (!text.source) return kTextUnreadable;
  const TextSource& source = *text.source;
  char* block = text_block();
  Utf8Validator check;
  for (std::size_t at = 0;;) {
    const std::ptrdiff_t got = source.read(at, block, kTextBlockBytes);
    if (got < 0) return kTextUnreadable;
    if (got == 0) break;
    const auto n = static_cast<std::size_t>(got);
    check.feed(std::string_view(block, n));
    if (check.failed()) return kTextNotUtf8;
    if (int answer = take(std::string_view(block, n))) return answer;
    at += n;
  }
  return check.finish() ? 0 : kTextNotUtf8;
}

int TextArg::read(const std::function<int(std::string_view block)>& take) const {
  if (attached_.source) return read_attached_text(attached_, take);
  char* block = text_block();
  for (std::string_view rest = owned_; !rest.empty();) {
    const std::size_t n = std::min(rest.size(), kTextBlockBytes);
    std::memcpy(block, rest.data(), n);
    if (int answer = take(std::string_view(block, n))) return answer;
    rest.remove_prefix(n);
  }
  return 0;
}

std::optional<std::string> TextArg::copy() const {
  if (!attached_.source) return owned_;
  return copy_attached_text(attached_);
}

std::optional<std::string> copy_attached_text(const AttachedText& text) {
  if (!text.source) return std::nullopt;
  std::string out;
  if (const std::optional<std::size_t> size = text.source->size()) {
    // Read straight into its place, then checked there.
    reserve_large(out, *size);
    resize_for_reading(out, *size);
    if (text.source->read(0, out.data(), out.size()) != static_cast<std::ptrdiff_t>(out.size()) ||
        !is_valid_utf8(out)) {
      return std::nullopt;
    }
    return out;
  }
  // A text still arriving comes a block at a time.
  if (read_attached_text(text, [&out](std::string_view block) {
        out.append(block);
        return 0;
      }) != 0) {
    return std::nullopt;
  }
  return out;
}

Json* ArgReader::find(std::string_view key) {
  if (!args_.is_object()) return nullptr;
  // An attached text read as JSON becomes a JSON string of its key.
  if (attached_) {
    for (auto it = attached_->begin(); it != attached_->end(); ++it) {
      if (it->first != key) continue;
      std::optional<std::string> bytes = copy_attached_text(it->second);
      if (!bytes) refuse(key, "invalid value: the text is not UTF-8");
      args_[it->first] = std::move(*bytes);
      attached_->erase(it);
      break;
    }
  }
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

TextArg ArgReader::text(std::string_view key) {
  if (attached_) {
    for (auto it = attached_->begin(); it != attached_->end(); ++it) {
      if (it->first != key) continue;
      TextArg taken(std::move(it->second));
      attached_->erase(it);
      return taken;
    }
  }
  return TextArg(str(key));
}

void ArgReader::refuse(std::string_view key, std::string_view reason) const {
  throw BridgeRejection(invalid_args_message(key, command_, reason));
}

void ArgReader::wrong_type(std::string_view key, std::string_view expected) const {
  // Only the kind of the value is named, never the value itself: a mistyped
  // secret must not end up in an error dialog.
  Json* v = const_cast<ArgReader*>(this)->find(key);
  std::string reason = "invalid type: ";
  reason += v ? json_kind_name(*v) : "nothing";
  reason += ", expected ";
  reason += expected;
  refuse(key, reason);
}

Json& ArgReader::value(std::string_view key) {
  Json* v = find(key);
  if (!v) refuse(key, "missing field `" + std::string(key) + "`");
  return *v;
}

std::string ArgReader::str(std::string_view key) {
  Json& v = value(key);
  if (!v.is_string()) wrong_type(key, "a string");
  return std::move(v.get_ref<std::string&>());
}

std::string ArgReader::path(std::string_view key, std::string_view nameless) {
  std::string p = str(key);
  if (auto problem = path_argument_problem(p)) {
    if (!nameless.empty() && !holds_nul(p)) throw BridgeRejection(std::string(nameless));
    refuse(key, *problem);
  }
  return p;
}

std::optional<std::string> ArgReader::opt_str(std::string_view key) {
  Json* v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_string()) wrong_type(key, "a string or null");
  return std::move(v->get_ref<std::string&>());
}

std::int64_t ArgReader::i64(std::string_view key) {
  Json& v = value(key);
  // The reader keeps integers written without fraction or exponent as integer
  // values; anything else (1.5, 1e3, beyond the 64-bit range) arrives as a float.
  // (The reader's "integer" test holds for unsigned values too, so those are
  // range-checked first: 2^63 must not wrap to a negative number.)
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(u);
    refuse(key, "invalid value: integer out of range, expected i64");
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  wrong_type(key, "i64");
}

bool ArgReader::boolean(std::string_view key) {
  Json& v = value(key);
  if (!v.is_boolean()) wrong_type(key, "a boolean");
  return v.get<bool>();
}

std::optional<std::string> ArgReader::maybe_str(std::string_view key) {
  Json* v = find(key);
  if (!v || !v->is_string()) return std::nullopt;
  return std::move(v->get_ref<std::string&>());
}

std::optional<bool> ArgReader::maybe_bool(std::string_view key) {
  Json* v = find(key);
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

std::optional<double> ArgReader::maybe_number(std::string_view key) {
  Json* v = find(key);
  if (!v || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

Json ArgReader::value_or_null(std::string_view key) {
  Json* v = find(key);
  return v ? std::move(*v) : Json(nullptr);
}

std::optional<bool> ArgReader::opt_boolean(std::string_view key) {
  Json* v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_boolean()) wrong_type(key, "a boolean or null");
  return v->get<bool>();
}

}  // namespace vt
