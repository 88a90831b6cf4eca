// The one error type: the errno or the program's own kind with the path,
// the number and text each gets where a message is made (the numbered
// texts the rows and the CSV hold, unchanged), the system's reason, and the
// message that shows the path and the reason under the numbered text.
#include "platform/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstring>

#include "platform/utf8.h"

namespace orvane {
namespace {

// The tests run in the C locale: the reasons are glibc's English texts.
class ErrorTest : public ::testing::Test {
 protected:
  void SetUp() override { std::setlocale(LC_ALL, "C"); }
};

TEST_F(ErrorTest, EachErrnoBecomesItsNumberWithTheTextOfToday) {
  struct Case {
    int err;
    const char* text;  // numberAndDescription, byte for byte
    const char* reason;
  };
  const Case cases[] = {
      {EACCES, "70 アクセスが拒否されました。", "Permission denied"},
      {EPERM, "70 アクセスが拒否されました。", "Operation not permitted"},
      {EROFS, "70 アクセスが拒否されました。", "Read-only file system"},
      {EEXIST, "58 同じ名前のファイルが既に存在します。", "File exists"},
      {ENOTEMPTY, "58 同じ名前のファイルが既に存在します。", "Directory not empty"},
      {ENOSPC, "61 ディスクの空き容量が不足しています。", "No space left on device"},
      {EDQUOT, "61 ディスクの空き容量が不足しています。", "Disk quota exceeded"},
      {EFBIG, "61 ディスクの空き容量が不足しています。", "File too large"},
      {ENOENT, "53 ファイルが見つかりません。", "No such file or directory"},
      {ENOTDIR, "76 パスが見つかりません。", "Not a directory"},
      {ECANCELED, "18 処理が中断されました。", "Operation canceled"},
      // The calls that fail with EINTR are made again; one that still does
      // is a failure of the file system, not a stop.
      {EINTR, "75 パスまたはファイルへのアクセス中にエラーが発生しました。", "Interrupted system call"},
      {EMFILE, "75 パスまたはファイルへのアクセス中にエラーが発生しました。", "Too many open files"},
      {EIO, "75 パスまたはファイルへのアクセス中にエラーが発生しました。", "Input/output error"},
      {ESTALE, "75 パスまたはファイルへのアクセス中にエラーが発生しました。", "Stale file handle"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::strerror(c.err));
    const Error e = Error::fromErrno(c.err);
    EXPECT_EQ(e.numberAndDescription(), c.text);
    EXPECT_EQ(std::to_string(messageNumber(e)) + " " + e.description(), c.text);
    EXPECT_TRUE(e.is(ErrorKind::System));
    EXPECT_EQ(e.systemErrno(), c.err);
    EXPECT_EQ(e.reason(), c.reason);
    EXPECT_EQ(e.path(), "");
    // The path changes nothing of the number and its text.
    const Error at = Error::fromErrno(c.err, "/data/a");
    EXPECT_EQ(at.numberAndDescription(), c.text);
    EXPECT_EQ(messageNumber(at), messageNumber(e));
    EXPECT_EQ(at.systemErrno(), c.err);
    EXPECT_EQ(at.path(), "/data/a");
  }
}

TEST_F(ErrorTest, TheProgramsOwnKindsHaveTheirTextsAndNoReason) {
  const std::pair<ErrorKind, const char*> cases[] = {
      {ErrorKind::Interrupted, "18 処理が中断されました。"},
      {ErrorKind::MoveRefused,
       "73 シンボリックリンク、または別のファイルシステムを含むフォルダのため、移動しませんでした。"},
      {ErrorKind::ReplaceRefused, "75 パスまたはファイルへのアクセス中にエラーが発生しました。"},
      {ErrorKind::NoFolderService, "75 パスまたはファイルへのアクセス中にエラーが発生しました。"},
  };
  for (const auto& [kind, text] : cases) {
    const Error e(kind);
    EXPECT_TRUE(e.is(kind));
    EXPECT_EQ(e.numberAndDescription(), text);
    EXPECT_EQ(e.systemErrno(), 0);
    EXPECT_EQ(e.reason(), "");
    EXPECT_EQ(e.message(), text) << "nothing known beyond the number: one line";
  }
}

// What the commands tell apart, asked in their words: an errno of the
// system, never an own kind that carries one to say why.
TEST_F(ErrorTest, PermissionAndTakenNamesAreTheSystemsErrnos) {
  struct Case {
    Error error;
    bool denied;
    bool taken;
  };
  const Case cases[] = {
      {Error::fromErrno(EACCES), true, false},
      {Error::fromErrno(EPERM), true, false},
      {Error::fromErrno(EROFS), true, false},
      {Error::fromErrno(EEXIST), false, true},
      {Error::fromErrno(ENOTEMPTY), false, true},
      {Error::fromErrno(ENOENT), false, false},
      {Error::fromErrno(EIO), false, false},
      {Error(ErrorKind::MoveRefused, "/a/locked", EPERM), false, false},
      {Error(ErrorKind::Interrupted), false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.isPermissionDenied(), c.denied) << c.error.message();
    EXPECT_EQ(c.error.isNameTaken(), c.taken) << c.error.message();
  }
}

// The message: the numbered text, then what is known of where and why.
TEST_F(ErrorTest, TheMessageAddsThePathAndTheReasonOnALineOfItsOwn) {
  const std::string full = "75 パスまたはファイルへのアクセス中にエラーが発生しました。";
  struct Case {
    const char* what;
    Error error;
    std::string message;
  };
  const Case cases[] = {
      {"path and reason", Error::fromErrno(EMFILE, "/home/u/写真"), full + "\n/home/u/写真: Too many open files"},
      {"reason alone", Error::fromErrno(EMFILE), full + "\nToo many open files"},
      {"path alone", Error(ErrorKind::ReplaceRefused, "/home/u/a"), full + "\n/home/u/a"},
      {"neither", Error(ErrorKind::NoFolderService), full},
      {"an errno behind a kind of the program's own", Error(ErrorKind::MoveRefused, "/a/locked", EACCES),
       "73 シンボリックリンク、または別のファイルシステムを含むフォルダのため、移動しませんでした。\n/a/locked: "
       "Permission denied"},
      // Bytes that are not UTF-8 show as U+FFFD, one for each.
      {"a name that is not UTF-8", Error::fromErrno(ENOSPC, "/mnt/caf\xe9\xff"),
       "61 ディスクの空き容量が不足しています。\n/mnt/caf\uFFFD\uFFFD: No space left on device"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.message(), c.message) << c.what;
    const std::string firstLine = c.message.substr(0, c.message.find('\n'));
    EXPECT_EQ(c.error.numberAndDescription(), firstLine) << c.what;
    // On one line, for lists: the rest in brackets.
    const std::size_t cut = c.message.find('\n');
    EXPECT_EQ(c.error.messageLine(), cut == std::string::npos ? c.message : firstLine + " (" + c.message.substr(cut + 1) + ")")
        << c.what;
  }
  // The value keeps the bytes as they are.
  EXPECT_EQ(Error::fromErrno(ENOSPC, "/mnt/caf\xe9\xff").path(), "/mnt/caf\xe9\xff");
}

TEST_F(ErrorTest, AnotherPathKeepsTheKindAndTheErrno) {
  const Error first = Error::fromErrno(EACCES, "/a");
  const Error moved = first.withPath("/b/c");
  EXPECT_EQ(moved.path(), "/b/c");
  EXPECT_EQ(moved.systemErrno(), EACCES);
  EXPECT_EQ(messageNumber(moved), 70);
  EXPECT_TRUE(Error(ErrorKind::MoveRefused, "/a", EPERM).withPath("/b").is(ErrorKind::MoveRefused));
  EXPECT_EQ(first.path(), "/a") << "the original stays as it was";
  EXPECT_EQ(Error::fromErrno(EIO).withPath("/d").message(),
            "75 パスまたはファイルへのアクセス中にエラーが発生しました。\n/d: Input/output error");
}

// Through Result, as every failure travels.
TEST_F(ErrorTest, AResultCarriesAllOfIt) {
  const auto fail = [](int err, const std::string& path) -> Result<int> { return Error::fromErrno(err, path); };
  const Result<int> r = fail(ENOENT, "/gone");
  ASSERT_FALSE(r);
  EXPECT_EQ(messageNumber(r.error()), 53);
  EXPECT_EQ(r.error().systemErrno(), ENOENT);
  EXPECT_EQ(r.error().path(), "/gone");
  Result<void> v = r.error();
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().message(), "53 ファイルが見つかりません。\n/gone: No such file or directory");
  EXPECT_TRUE(Result<void>());
}

TEST_F(ErrorTest, DisplayTextKeepsUtf8AndMarksEveryOtherByte) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"plain/ascii", "plain/ascii"},
      {"日本語", "日本語"},
      {"caf\xe9", "caf\uFFFD"},
      {"\xc3", "\uFFFD"},                    // cut short
      {"\xc0\xaf", "\uFFFD\uFFFD"},          // overlong
      {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},  // a surrogate
      {"\xf4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
      {"\xf0\x9f\x98\x80!", "\xf0\x9f\x98\x80!"},
  };
  for (const auto& [bytes, shown] : cases) EXPECT_EQ(displayUtf8(bytes), shown) << bytes;
}

}  // namespace
}  // namespace orvane
