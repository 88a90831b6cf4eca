#include "app/command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <algorithm>
#include <optional>
#include <string_view>

#include "app/build_info.h"

namespace orvane {

namespace {

// Qt's documented options of QCoreApplication, QGuiApplication (X11 ones
// included) and QApplication: known here so that their values are not taken
// for folders and they are no mistake.
void passOverQtOptions(QCommandLineParser& parser) {
  const char* const withValue[] = {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
                                   "qwindowicon", "qwindowtitle", "session", "display", "geometry", "name",
                                   "title", "icon", "visual", "style", "stylesheet", "qmljsdebugger"};
  const char* const flags[] = {"reverse", "widgetcount", "nograb", "dograb"};
  for (const char* name : withValue) {
    QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
  }
  for (const char* name : flags) {
    QCommandLineOption option(QString::fromLatin1(name));
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
  }
}

QString programName(int argc, char** argv) {
  return argc > 0 ? QFileInfo(QString::fromLocal8Bit(argv[0])).fileName() : QStringLiteral("orvane");
}

// What the parser reads, and the bytes it cannot be trusted with: every
// argument that is not an option, and the value of --csv, reaches it as a
// number that stands for the argument's bytes in `bytes`, so that a folder
// or file comes back as given rather than through a QString, which would
// replace bytes that are not UTF-8.
struct ParserArguments {
  QStringList arguments;
  std::vector<std::string> bytes;

  QString token(std::string_view arg) {
    bytes.emplace_back(arg);
    return QString::number(bytes.size() - 1);
  }
  std::string bytesOf(const QString& token) const { return bytes.at(token.toULongLong()); }
};

ParserArguments argumentsForParser(const QString& program, int argc, char** argv) {
  ParserArguments parsed;
  parsed.arguments << program;
  bool optionsEnded = false;
  bool csvValueNext = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    const bool option = !csvValueNext && !optionsEnded && arg.size() > 1 && arg.front() == '-';
    csvValueNext = false;
    if (!option) {
      parsed.arguments << parsed.token(arg);
      continue;
    }
    if (arg == "--") optionsEnded = true;
    const std::string_view name = arg.substr(std::min(arg.find_first_not_of('-'), arg.size()));
    if (name == "csv") csvValueNext = true;  // the next argument is the file, whatever it begins with
    if (name.substr(0, 4) == "csv=") {
      parsed.arguments << QStringLiteral("--csv=") + parsed.token(name.substr(4));
      continue;
    }
    parsed.arguments << QString::fromLocal8Bit(argv[i]);
  }
  return parsed;
}

}  // namespace

CommandLine readCommandLine(int argc, char** argv) {
  const QString program = programName(argc, argv);
  // The parser needs an application object; a plain one, as no window may be
  // opened yet. It gets a copy of argv's array, which it may change.
  std::optional<QCoreApplication> reader;
  std::vector<char*> copy(argv, argv + argc);
  int copyCount = argc;
  if (!QCoreApplication::instance()) reader.emplace(copyCount, copy.data());

  QCommandLineParser parser;
  // -platform, -style and the like are words after one dash, as Qt reads them.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  parser.setApplicationDescription(QStringLiteral(
      "Shows how much disk space each folder takes. Each DIR, a path or a file:// URI,\n"
      "is added to the list as if it had been dropped on it; while Orvane runs, a new\n"
      "start adds its folders to the running list. \"--\" ends the options."));
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                QStringLiteral("Show this help and exit."));
  const QCommandLineOption showVersion({QStringLiteral("v"), QStringLiteral("version")},
                                       QStringLiteral("Show the version and exit."));
  parser.addOption(help);
  parser.addOption(showVersion);
  const QCommandLineOption csv(QStringLiteral("csv"),
                               QStringLiteral("Write the list of the DIRs to FILE (\"-\": standard output)\n"
                                              "as the window's CSV export writes it, without a window."),
                               QStringLiteral("FILE"));
  parser.addOption(csv);
  passOverQtOptions(parser);
  parser.addPositionalArgument(QStringLiteral("DIR"), QStringLiteral("A folder to list."), QStringLiteral("[DIR...]"));

  CommandLine result;
  const QString usage = QStringLiteral("Usage: %1 [OPTION...] [DIR...]\n").arg(program);
  const ParserArguments parsed = argumentsForParser(program, argc, argv);
  if (!parser.parse(parsed.arguments)) {
    result.action = CommandLine::Action::Refuse;
    result.text = QStringLiteral("%1: %2\n%3Try '%1 --help' for more information.\n")
                      .arg(program, parser.errorText(), usage)
                      .toStdString();
  } else if (parser.isSet(help)) {
    result.action = CommandLine::Action::ShowHelp;
    QString text = parser.helpText();
    text.replace(0, text.indexOf(QLatin1Char('\n')) + 1, usage);
    text += QStringLiteral(
        "\nExit status of --csv:\n"
        "  0  FILE written.\n"
        "  1  Nothing written (no folder listed, or FILE could not be written);\n"
        "     an existing FILE is left as it was.\n"
        "  2  A mistake on the command line.\n"
        "  3  FILE written, but not all of it as asked: some folder in it could\n"
        "     not be read (its line says why, as the list does), a DIR was passed\n"
        "     over, or a name lost characters to \"?\"; standard error says which.\n");
    result.text = text.toStdString();
  } else if (parser.isSet(showVersion)) {
    result.action = CommandLine::Action::ShowVersion;
    result.text = std::string(build::kTitle) + " " + build::kVersion + "\n";
  } else {
    for (const QString& token : parser.positionalArguments()) result.folders.push_back(parsed.bytesOf(token));
    if (parser.isSet(csv)) {
      result.action = CommandLine::Action::WriteCsv;
      result.csvFile = parsed.bytesOf(parser.value(csv));
    }
  }
  return result;
}

}  // namespace orvane
