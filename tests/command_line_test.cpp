// The command line as the program reads it, before any window: which
// arguments are folders (as the bytes given, in order), Qt's own options
// passed over with their values, and what help, version and a mistake say.
#include "app/command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "app/build_info.h"

namespace orvane {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Action = CommandLine::Action;

CommandLine read(std::vector<std::string> args) {
  args.insert(args.begin(), "/usr/bin/orvane");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::vector<std::string> before = args;
  CommandLine line = readCommandLine(static_cast<int>(args.size()), argv.data());
  EXPECT_EQ(args, before) << "argv changed";
  EXPECT_EQ(QCoreApplication::instance(), nullptr) << "the reading left an application object";
  return line;
}

struct FolderCase {
  std::vector<std::string> args;
  std::vector<std::string> folders;
};

TEST(CommandLine, FoldersAreTheArgumentsThatAreNoOptions) {
  const std::vector<FolderCase> cases = {
      {{}, {}},
      {{"/a", "b", "/a"}, {"/a", "b", "/a"}},  // order and repeats kept: the drop's rules apply later
      {{"caf\xE9", "\xFF\xFE"}, {"caf\xE9", "\xFF\xFE"}},  // not UTF-8: the bytes themselves
      {{"file:///tmp/caf%E9"}, {"file:///tmp/caf%E9"}},
      {{"-"}, {"-"}},
      {{"", "x"}, {"", "x"}},
      {{"--", "--help", "-v", "x"}, {"--help", "-v", "x"}},  // "--" ends the options
      {{"a", "--", "--"}, {"a", "--"}},
      // Qt's options, their values not taken for folders, in each spelling Qt reads.
      {{"-platform", "offscreen", "a"}, {"a"}},
      {{"--platform", "offscreen", "a"}, {"a"}},
      {{"-style=Fusion", "a", "-reverse"}, {"a"}},
      {{"-display", ":0", "-geometry", "640x480", "-name", "n", "-title", "t", "a"}, {"a"}},
      {{"-qwindowtitle", "t", "-qwindowgeometry", "1x1", "-stylesheet", "s.qss", "-widgetcount", "a"}, {"a"}},
  };
  for (const FolderCase& c : cases) {
    const CommandLine line = read(c.args);
    EXPECT_EQ(line.action, Action::OpenWindow) << ::testing::PrintToString(c.args) << ": " << line.text;
    EXPECT_THAT(line.folders, ElementsAreArray(c.folders)) << ::testing::PrintToString(c.args);
  }
}

struct CsvCase {
  std::vector<std::string> args;
  std::string file;
  std::vector<std::string> folders;
};

TEST(CommandLine, CsvTakesItsFileAsTheBytesGiven) {
  const std::vector<CsvCase> cases = {
      {{"--csv", "out.csv", "a", "b"}, "out.csv", {"a", "b"}},
      {{"a", "--csv", "-", "b"}, "-", {"a", "b"}},  // standard output
      {{"--csv=out.csv", "a"}, "out.csv", {"a"}},
      {{"-csv", "o", "a"}, "o", {"a"}},
      {{"--csv", "-x.csv", "a"}, "-x.csv", {"a"}},  // the file, though it looks like an option
      {{"--csv", "caf\xE9.csv", "caf\xE9"}, "caf\xE9.csv", {"caf\xE9"}},
      {{"--csv=caf\xE9.csv"}, "caf\xE9.csv", {}},
      {{"--csv", "3", "--", "--csv"}, "3", {"--csv"}},
      {{"-platform", "offscreen", "--csv", "o", "a"}, "o", {"a"}},
  };
  for (const CsvCase& c : cases) {
    const CommandLine line = read(c.args);
    EXPECT_EQ(line.action, Action::WriteCsv) << ::testing::PrintToString(c.args) << ": " << line.text;
    EXPECT_EQ(line.csvFile, c.file) << ::testing::PrintToString(c.args);
    EXPECT_THAT(line.folders, ElementsAreArray(c.folders)) << ::testing::PrintToString(c.args);
  }
  // Help and version still answer first.
  EXPECT_EQ(read({"--csv", "o", "--help"}).action, Action::ShowHelp);
}

TEST(CommandLine, HelpAndVersionAnswerWhateverElseIsThere) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"-h"}, {"a", "--help", "b"}, {"-platform", "xcb", "-h"}}) {
    const CommandLine line = read(args);
    EXPECT_EQ(line.action, Action::ShowHelp) << ::testing::PrintToString(args);
    EXPECT_THAT(line.text, HasSubstr("Usage: orvane [OPTION...] [DIR...]\n"));
    EXPECT_THAT(line.text, HasSubstr("--version"));
    EXPECT_THAT(line.text, HasSubstr("file://"));
    EXPECT_THAT(line.text, HasSubstr("--csv <FILE>"));
    EXPECT_THAT(line.text, HasSubstr("Exit status of --csv:\n  0  FILE written.\n  1  Nothing written"));
    EXPECT_THAT(line.text, HasSubstr("\n  3  FILE written, but not all of it as asked: some folder"));
    EXPECT_THAT(line.text, ::testing::Not(HasSubstr("platform")));  // Qt's options are Qt's to explain
    EXPECT_THAT(line.folders, IsEmpty());
  }
  for (const auto& args : std::vector<std::vector<std::string>>{{"--version"}, {"-v"}, {"x", "-v"}}) {
    const CommandLine line = read(args);
    EXPECT_EQ(line.action, Action::ShowVersion) << ::testing::PrintToString(args);
    EXPECT_EQ(line.text, std::string("Orvane ") + build::kVersion + "\n");
  }
}

TEST(CommandLine, AMistakeIsRefusedWithAUsageLine) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--bogus"}, "'bogus'"},
      {{"-x", "a"}, "'x'"},
      {{"-hv"}, "'hv'"},
      {{"a", "--csv"}, "csv"},  // its file missing
      {{"a", "-platform"}, "-platform"},     // a value missing
  };
  for (const auto& [args, named] : cases) {
    const CommandLine line = read(args);
    EXPECT_EQ(line.action, Action::Refuse) << ::testing::PrintToString(args);
    EXPECT_THAT(line.text, ::testing::StartsWith("orvane: "));
    EXPECT_THAT(line.text, HasSubstr(named));
    EXPECT_THAT(line.text, HasSubstr("\nUsage: orvane [OPTION...] [DIR...]\n"));
    EXPECT_THAT(line.folders, IsEmpty());
  }
}

}  // namespace
}  // namespace orvane
