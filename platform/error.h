#pragma once
// The numbered errors the commands tell apart. Every failure that reaches a
// command is one of these; errno is turned into one in exactly one place
// (Error::fromErrno).

#include <string>
#include <utility>
#include <variant>

namespace orvane {

enum class ErrorCode : int {
  Interrupted = 18,        // a long operation was stopped (the window is closing)
  FileNotFound = 53,
  FileAlreadyExists = 58,
  DiskFull = 61,
  PermissionDenied = 70,
  MoveRefused = 73,        // a move left undone: it would not have moved the folder itself
  PathFileAccess = 75,     // any other failure of a file operation
  PathNotFound = 76,
  Cancelled = 32755,       // a dialog was cancelled
};

class Error {
 public:
  explicit Error(ErrorCode code) : code_(code) {}

  static Error fromErrno(int err);

  ErrorCode code() const { return code_; }
  int number() const { return static_cast<int>(code_); }
  bool is(ErrorCode c) const { return code_ == c; }
  // Short Japanese description, UTF-8.
  const char* description() const;
  // "number description", the form error reports use.
  std::string numberAndDescription() const;

 private:
  ErrorCode code_;
};

// A value or the error that prevented it.
template <class T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error e) : v_(e) {}
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  const T& value() const& { return std::get<0>(v_); }
  T& value() & { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

template <>
class Result<void> {
 public:
  Result() = default;
  Result(Error e) : e_(e), ok_(false) {}
  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const Error& error() const { return e_; }

 private:
  Error e_{ErrorCode::PathFileAccess};
  bool ok_ = true;
};

}  // namespace orvane
