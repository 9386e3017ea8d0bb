// CommandError: the one failure type of every command body. It carries a single
// message for the user, in the user's language, and nothing else.
#pragma once
#include <string>
#include <utility>
#include <variant>

namespace vt {

struct CommandError {
  std::string message;
};

// Either a command's value or its CommandError.
template <class T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(CommandError error) : v_(std::move(error)) {}

  bool ok() const { return std::holds_alternative<T>(v_); }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<T>(v_); }
  const T& value() const { return std::get<T>(v_); }
  const CommandError& error() const { return std::get<CommandError>(v_); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

 private:
  std::variant<T, CommandError> v_;
};

// For bodies whose success carries no value.
struct Done {};
using Status = Result<Done>;
inline Status done() { return Done{}; }

inline CommandError fail(std::string message) { return CommandError{std::move(message)}; }

}  // namespace vt
