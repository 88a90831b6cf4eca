#pragma once
// What went wrong: the system's errno, or a kind of the program's own where
// the system gave none, with the path it concerns. The numbers the messages
// show (70, 58, 75…) are made from these only where a message is made
// (messageNumber).

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace orvane {

enum class ErrorKind {
  // systemErrno() says what failed.
  System,
  // The operation's stop request ended it: the window is closing.
  Interrupted,
  // A move that would not have moved the folder alone, left undone or not
  // counted as done: a link in its place, a mount or another file system
  // in it, an entry it may not remove (systemErrno() then says why), or
  // entries added while it was copied.
  MoveRefused,
  // A file chosen to be replaced is left alone: no regular file, or no
  // longer the one looked at.
  ReplaceRefused,
  // No folder service could be made to look at the folders with.
  NoFolderService,
};

class Error {
 public:
  // An error of the program's own (the system's come from fromErrno).
  // systemErrno: the errno behind it, where one tells why.
  explicit Error(ErrorKind kind, std::string path = {}, int systemErrno = 0)
      : kind_(kind), errno_(systemErrno), path_(std::move(path)) {}

  // The system's err, about the path (native bytes).
  static Error fromErrno(int err, std::string path = {});

  // The same error about another path.
  Error withPath(std::string path) const&;
  Error withPath(std::string path) &&;

  ErrorKind kind() const { return kind_; }
  bool is(ErrorKind kind) const { return kind_ == kind; }
  // The errno this came from; 0 for an error of the program's own without
  // one.
  int systemErrno() const { return errno_; }
  // The system refused access: EACCES, EPERM, or a read-only file system.
  bool isPermissionDenied() const;
  // The name is taken: an entry of that name exists (EEXIST, ENOTEMPTY).
  bool isNameTaken() const;
  // The path concerned, as native bytes; empty when none is known.
  const std::string& path() const { return path_; }
  // The system's text for systemErrno() in the current locale ("Too many
  // open files"); empty without one.
  std::string reason() const;

  // Short Japanese description, UTF-8: the text of messageNumber().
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
  ErrorKind kind_;
  int errno_ = 0;
  std::string path_;
};

// The number a message shows in front of the error's description: 70 for
// access refused, 58 a name taken, 61 a full disk, 53 a file and 76 a path
// not found, 18 a stop, 73 a move refused, 75 anything else.
int messageNumber(const Error& error);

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
  Result(Error e) : e_(std::move(e)) {}
  bool ok() const { return !e_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return *e_; }

 private:
  std::optional<Error> e_;
};

}  // namespace orvane
