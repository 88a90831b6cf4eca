#include "app/command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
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

// Every argument that is not an option reaches the parser as its index in
// argv, so a folder comes back as the bytes given rather than through a
// QString, which would replace bytes that are not UTF-8.
QStringList argumentsForParser(const QString& program, int argc, char** argv) {
  QStringList arguments{program};
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    const bool option = !optionsEnded && arg.size() > 1 && arg.front() == '-';
    arguments << (option ? QString::fromLocal8Bit(argv[i]) : QString::number(i));
    if (option && arg == "--") optionsEnded = true;
  }
  return arguments;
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
  // --csv FILE (the list written without a window) is declared here.
  passOverQtOptions(parser);
  parser.addPositionalArgument(QStringLiteral("DIR"), QStringLiteral("A folder to list."), QStringLiteral("[DIR...]"));

  CommandLine result;
  const QString usage = QStringLiteral("Usage: %1 [OPTION...] [DIR...]\n").arg(program);
  if (!parser.parse(argumentsForParser(program, argc, argv))) {
    result.action = CommandLine::Action::Refuse;
    result.text = QStringLiteral("%1: %2\n%3Try '%1 --help' for more information.\n")
                      .arg(program, parser.errorText(), usage)
                      .toStdString();
  } else if (parser.isSet(help)) {
    result.action = CommandLine::Action::ShowHelp;
    QString text = parser.helpText();
    text.replace(0, text.indexOf(QLatin1Char('\n')) + 1, usage);
    result.text = text.toStdString();
  } else if (parser.isSet(showVersion)) {
    result.action = CommandLine::Action::ShowVersion;
    result.text = std::string(build::kTitle) + " " + build::kVersion + "\n";
  } else {
    for (const QString& index : parser.positionalArguments()) result.folders.emplace_back(argv[index.toInt()]);
  }
  return result;
}

}  // namespace orvane
