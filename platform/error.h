#pragma once
// The numbered errors the commands tell apart. Every failure that reaches a
// command is one of these; errno is turned into one in exactly one place
// (Error::fromErrno). An error also keeps what the user needs to act on it:
// the errno it came from and the path it concerns.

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
  // systemErrno: the errno behind an error of the program's own, where
  // one tells why (a move refused for a folder it may not empty).
  explicit Error(ErrorCode code, std::string path = {}, int systemErrno = 0)
      : code_(code), errno_(systemErrno), path_(std::move(path)) {}

  // The code for err, keeping err and the path (native bytes) it concerns.
  static Error fromErrno(int err, std::string path = {});

  // The same error about another path.
  Error withPath(std::string path) const&;
  Error withPath(std::string path) &&;

  ErrorCode code() const { return code_; }
  int number() const { return static_cast<int>(code_); }
  bool is(ErrorCode c) const { return code_ == c; }
  // The errno this came from; 0 for an error of the program's own without
  // one.
  int systemErrno() const { return errno_; }
  // The path concerned, as native bytes; empty when none is known.
  const std::string& path() const { return path_; }
  // The system's text for systemErrno() in the current locale ("Too many
  // open files"); empty without one.
  std::string reason() const;

  // Short Japanese description, UTF-8.
  const char* description() const;
  // "number description", the form error reports and the rows use.
  std::string numberAndDescription() const;
  // What is known beyond the number: "path: reason", either alone, or
  // empty. The path is shown as UTF-8, a byte that does not decode as
  // U+FFFD.
  std::string detail() const;
  // The text of a message: numberAndDescription(), and detail() on a line
  // of its own where there is one.
  std::string message() const;
  // The same on one line, for a list of several: numberAndDescription(),
  // then detail() in brackets where there is one.
  std::string messageLine() const;

 private:
  ErrorCode code_;
  int errno_ = 0;
  std::string path_;
};

// A value or the error that prevented it.
template <class T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error e) : v_(std::move(e)) {}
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
  Result(Error e) : e_(std::move(e)), ok_(false) {}
  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const Error& error() const { return e_; }

 private:
  Error e_{ErrorCode::PathFileAccess};
  bool ok_ = true;
};

}  // namespace orvane
