// Sorting and export on Qt: the Japanese collation, header clicks and the
// export menu of the main window, and the Qt save dialog itself.
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QCollator>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "answering_seams.h"
#include "app/window_seams.h"
#include "folder_list/finished_row.h"
#include "folder_list/main_window.h"
#include "folder_list/size_text.h"
#include "folder_list/sort_order.h"
#include "sort_keys.h"
#include "fs_fixture.h"
#include "message_style_text.h"
#include "window_jobs.h"
#include "platform/qt/qt_collation.h"
#include "platform/qt/qt_save_dialog.h"
#include "platform/qt/report_list.h"
#include "platform/qt/user_settings.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Binary, so that line ends and non-UTF-8 bytes are compared as written. A file that cannot be
// opened reads as an empty string.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The path follows from the name, so a test that looks at the path column knows it without giving
// it.
void addRow(RowStore& rows, const std::string& name, std::uint64_t bytes) {
  appendReadableRow(rows, name, {bytes, 1}, "/data/" + name);
}

// Names in the store's present order, which is how the tests see the result of a sort.
std::vector<std::string> names(const RowStore& rows) {
  std::vector<std::string> out;
  for (const FolderRow& r : rows.rows()) out.push_back(r.name);
  return out;
}

// --- Collation ---------------------------------------------------------------

TEST(QtCollationTest, JapaneseOrderIgnoringCase) {
  const std::vector<std::string> texts = {"さくら", "Banana", "あさひ", "apple", "漢字", "APPLE", "かえで",
                                          "10", "2", "\xff\xfe", "Äpple", "banana"};
  RowStore rows;
  rows.setCollator(qtTextCollator());
  for (const std::string& t : texts) addRow(rows, t, 1);
  rows.sortBy(kFieldName, SortOrder::Ascending);
  // Latin before kana before kanji; letter case ignored, so equal names keep
  // their order; an accent counts only after the letters.
  const std::vector<std::string> sorted = names(rows);
  auto pos = [&](const std::string& t) { return std::find(sorted.begin(), sorted.end(), t) - sorted.begin(); };
  EXPECT_LT(pos("apple"), pos("APPLE"));
  EXPECT_EQ(pos("APPLE"), pos("apple") + 1);
  EXPECT_LT(pos("APPLE"), pos("Äpple"));
  EXPECT_LT(pos("Äpple"), pos("Banana"));
  EXPECT_EQ(pos("banana"), pos("Banana") + 1);
  EXPECT_LT(pos("banana"), pos("あさひ"));
  EXPECT_LT(pos("あさひ"), pos("かえで"));
  EXPECT_LT(pos("かえで"), pos("さくら"));
  EXPECT_LT(pos("さくら"), pos("漢字"));
}

// Each text is compared with each text, itself included and both ways round, so a key that breaks
// symmetry or equality shows up too.
TEST(QtCollationTest, KeysOrderTextsAsQCollatorComparesThem) {
  // Texts where the settings of a collation show: kana kinds and widths,
  // full-width letters, composed and decomposed accents, punctuation,
  // numbers, the prolonged sound mark, bytes that are not UTF-8, controls.
  const std::vector<std::string> texts = {
      "あいう", "アイウ", "ｱｲｳ", "がっこう", "ガッコウ", "ｶﾞｯｺｳ", "かっこう", "カーテン", "カアテン", "Ａｐｐｌｅ",
      "apple", "APPLE", "e\xcc\x81t\xc3\xa9", "\xc3\xa9t\xc3\xa9", "ete", "a-b", "ab", "a_b", "a b", "10", "2",
      "０２", "\xff\xfe", "\xef\xbf\xbd\xef\xbf\xbd", "\x01", "\xe2\x80\x8b", "漢字", "感じ", "ß", "ss", "写真_1",
      "写真-1", "/home/a/b", "/home/a-b/c", "a\xcc\xa3\xcc\x82", "a\xcc\x82\xcc\xa3", "\xe1\xba\xad"};
  // The reference: its locale and case setting have to match those behind qtTextCollator, or the
  // two would differ for no fault of the keys.
  QCollator qt(QLocale(QLocale::Japanese, QLocale::Japan));
  qt.setCaseSensitivity(Qt::CaseInsensitive);
  const TextCollator collator = qtTextCollator();
  // Bytes that are not UTF-8 decode to U+FFFD, so "\xff\xfe" is expected to equal the entry that
  // spells out two of those characters.
  const auto decoded = [](const std::string& t) { return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size())); };
  for (const std::string& a : texts) {
    for (const std::string& b : texts) {
      const int expected = qt.compare(decoded(a), decoded(b));
      const int got = test::compareNames(a, b, collator);
      // Only the signs are compared, since QCollator promises no particular size for its result.
      EXPECT_EQ((got > 0) - (got < 0), (expected > 0) - (expected < 0)) << a << " / " << b;
    }
  }
}

TEST(QtCollationTest, LargeListsFollowQCollatorAndStayStableBothWays) {
  // Enough names to be sorted in parts and merged; kana of both kinds and
  // letters of both cases compare equal, so ties are many.
  const char* stems[] = {"写真", "Photo", "photo", "プロジェクト", "ぷろじぇくと", "backup", "BACKUP", "音楽", ""};
  RowStore rows;
  rows.setCollator(qtTextCollator());
  for (int i = 0; i < 30000; ++i) {
    const std::string name = std::string(stems[(i * 7) % 9]) + std::to_string((i * 7919) % 2000);
    appendReadableRow(rows, name, {1, 1}, std::to_string(i));  // the path: the original place
  }
  QCollator qt(QLocale(QLocale::Japanese, QLocale::Japan));
  qt.setCaseSensitivity(Qt::CaseInsensitive);
  for (const SortOrder order : {SortOrder::Descending, SortOrder::Ascending}) {
    rows.sortBy(kFieldName, order);
    for (std::size_t i = 0; i + 1 < rows.count(); ++i) {
      const FolderRow& a = rows.at(i);
      const FolderRow& b = rows.at(i + 1);
      const int c = qt.compare(QString::fromStdString(a.name), QString::fromStdString(b.name));
      ASSERT_TRUE(order == SortOrder::Ascending ? c <= 0 : c >= 0) << a.name << " / " << b.name;
      if (c == 0) {
        ASSERT_LT(std::stoi(a.path), std::stoi(b.path)) << a.name << " / " << b.name;
      }
    }
  }
}

// --- Main window ---------------------------------------------------------------

class ScriptedSaveDialog : public SaveDialog {
 public:
  std::string answer;  // empty: cancel
  std::function<void()> whileShown;
  bool exec() override {
    if (whileShown) whileShown();
    if (answer.empty()) return false;
    fileName = answer;
    return true;
  }
};

class RecordedMessages : public MessageBoxes {
 public:
  std::vector<std::string> shown;
  void show(const std::string& text, MessageStyle style) override {
    shown.push_back(text + " [" + std::string(test::styleText(style)) + "]");
  }
};

// The seams hold plain pointers to the fixture's dialog and messages. Each test makes its window
// as a local, so the window is gone before they are.
class MainWindowCommandsTest : public ::testing::Test {
 protected:
  // Runs after seams_ has been filled by desktopSeams(), so just these two are replaced and the
  // rest stay as the desktop has them.
  MainWindowCommandsTest() {
    seams_.saveDialog = &dialog_;
    seams_.messages = &messages_;
  }
  ScriptedSaveDialog dialog_;
  RecordedMessages messages_;
  MainWindowSeams seams_ = desktopSeams();
  test::TempDir tmp_;
};

TEST_F(MainWindowCommandsTest, HeaderClicksSortTheShownRows) {
  MainWindow w(seams_);
  // Shown so that the header is laid out and its sections have real positions to click on.
  w.show();
  addRow(w.rows(), "b", 20000000000);
  addRow(w.rows(), "a", 100000000000);
  addRow(w.rows(), "c", 5);
  QHeaderView* header = w.list()->header();
  // Clicks the middle of the section, as a press near its edge would start a resize instead. The
  // column counts from 0 here, while sortByColumn counts from 1.
  const auto click = [&](int column) {
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  };

  click(2);  // "Size MB": by bytes, descending first
  EXPECT_THAT(names(w.rows()), ElementsAre("a", "b", "c"));
  EXPECT_EQ(w.list()->model()->index(0, 0).data().toString(), QStringLiteral("a"));
  // All columns share one direction. Changing column does not reset it, so this sort is ascending
  // by name and happens to give the same order as descending by size.
  click(0);  // "Folder name": the direction flips again
  EXPECT_THAT(names(w.rows()), ElementsAre("a", "b", "c"));
  click(0);
  EXPECT_THAT(names(w.rows()), ElementsAre("c", "b", "a"));
  // The model has to follow the store, or the view would go on showing the old order.
  EXPECT_EQ(w.list()->model()->index(0, 0).data().toString(), QStringLiteral("c"));
}

TEST_F(MainWindowCommandsTest, ClickRightAfterALargeDropSortsAllItsRows) {
  // Enough folders that the drop leaves their sort keys to a thread of
  // their own; the click comes at once and must still see every row keyed.
  const char* stems[] = {"写真", "Photo", "photo", "プロジェクト", "ぷろじぇくと", "backup", "音楽"};
  std::vector<std::string> paths;
  for (int i = 0; i < 700; ++i) {
    const fs::path dir = tmp_.fsPath() / (std::string(stems[i % 7]) + std::to_string((i * 37) % 300));
    // Stem and number repeat together only after 2100 steps, so the 700 names all differ. The skip
    // matters where a file system takes "Photo" and "photo" for one name; paths then holds just
    // the folders made.
    if (!fs::create_directory(dir)) continue;
    paths.push_back(dir.string());
  }
  // A small drop first, keyed at once, so the large one's keys go after
  // others in the store.
  std::vector<std::string> first;
  for (const char* name : {"zz", "音楽-0", "Photo-0"}) {
    fs::create_directories(tmp_.fsPath() / "first" / name);
    first.push_back((tmp_.fsPath() / "first" / name).string());
  }
  MainWindow w(seams_);
  w.dropFolders(first);
  w.dropFolders(paths);
  ASSERT_TRUE(test::waitForJobs(w));
  // Checked first, because the pair by pair checks below would also pass on a list with rows
  // missing.
  ASSERT_EQ(w.rows().count(), first.size() + paths.size());
  w.sortByColumn(1);  // by name, descending
  QCollator qt(QLocale(QLocale::Japanese, QLocale::Japan));
  qt.setCaseSensitivity(Qt::CaseInsensitive);
  for (std::size_t i = 0; i + 1 < w.rows().count(); ++i) {
    const QString a = QString::fromStdString(w.rows().at(i).name);
    const QString b = QString::fromStdString(w.rows().at(i + 1).name);
    // Equal names are allowed side by side, as "Photo" and "photo" with the same number compare
    // equal.
    ASSERT_GE(qt.compare(a, b), 0) << i;
  }
  // The second sort flips the direction of the first, hence ascending.
  w.sortByColumn(6);  // by path, ascending
  for (std::size_t i = 0; i + 1 < w.rows().count(); ++i) {
    const QString a = QString::fromStdString(w.rows().at(i).path);
    const QString b = QString::fromStdString(w.rows().at(i + 1).path);
    ASSERT_LE(qt.compare(a, b), 0) << i;
  }
}

TEST_F(MainWindowCommandsTest, ExportMenuWritesTheFileWhileTheListIsBusy) {
  MainWindow w(seams_);
  addRow(w.rows(), "写真", 1073741824);
  dialog_.answer = (tmp_.fsPath() / "list.csv").string();
  // Starts as true so that the check below fails if the dialog is never shown.
  bool enabledWhileShown = true;
  dialog_.whileShown = [&] { enabledWhileShown = w.list()->isEnabled(); };

  w.exportAction->trigger();
  // The file is read only once the window's jobs are done; before that it may not be complete.
  ASSERT_TRUE(test::waitForJobs(w));

  EXPECT_FALSE(enabledWhileShown);
  EXPECT_TRUE(w.list()->isEnabled());
  EXPECT_THAT(messages_.shown, IsEmpty());
  // One line with no heading: name, GB, MB, KB, bytes and path, ended by CR LF. The text is
  // Shift_JIS, where 写真 is 8E CA 90 5E. 2^30 bytes make 1 GB, 1024 MB and 1048576 KB.
  EXPECT_EQ(readFile(tmp_.fsPath() / "list.csv"),
            "\x8e\xca\x90\x5e,01.0,001024.0,01048576.0,01073741824,/data/\x8e\xca\x90\x5e\r\n");
}

TEST_F(MainWindowCommandsTest, ExportReportsFailuresAndEnablesTheListAgain) {
  MainWindow w(seams_);
  w.exportAction->trigger();
  EXPECT_THAT(messages_.shown, ElementsAre("書き出すデータがありません。 [critical]"));

  addRow(w.rows(), "a", 1);
  messages_.shown.clear();
  // A FIFO: an open for writing would wait for a reader for ever.
  const std::string fifo = (tmp_.fsPath() / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  dialog_.answer = fifo;
  w.exportAction->trigger();
  ASSERT_TRUE(test::waitForJobs(w));
  EXPECT_THAT(messages_.shown, ElementsAre("75 パスまたはファイルへのアクセス中にエラーが発生しました。\n" + fifo + " [no icon]"));
  EXPECT_TRUE(w.list()->isEnabled());

  messages_.shown.clear();
  dialog_.answer.clear();  // cancel
  w.exportAction->trigger();
  ASSERT_TRUE(test::waitForJobs(w));
  EXPECT_THAT(messages_.shown, IsEmpty());
  EXPECT_TRUE(w.list()->isEnabled());
}

// --- The Qt save dialog ----------------------------------------------------------

// Fails the test and closes whatever modal widget did show, so that the
// test ends instead of waiting for a user.
void closeUnexpected(QWidget* w) {
  ADD_FAILURE() << "unexpected modal widget " << (w ? w->metaObject()->className() : "none");
  // Closing it ends the exec() that is waiting on it. With no modal widget there is nothing to
  // close, only the failure to report.
  if (w) w->close();
}

// Runs fn on the modal widget that the next exec() shows.
void onNextModal(std::function<void(QWidget*)> fn) {
  // The timer fires from the next event loop to run, which is that of exec(), so this has to be
  // called before exec(). What fn captures by reference must live until exec() returns.
  QTimer::singleShot(0, [fn] { fn(QApplication::activeModalWidget()); });
}

void setExportSettings(SaveDialog& d) {
  d.confirmOverwrite = true;
  d.pathMustExist = true;
  d.defaultSuffix = ".csv";
  d.fileTypes = "(*.csv)|*.csv|(*.*)|*.*";
}

TEST(QtSaveDialogTest, NameFiltersKeepTheirOrderAndLabels) {
  // These labels already are patterns in parentheses, so nothing is added. Qt reads a filter's
  // patterns from its parentheses, which is why a plain label like "CSV" gets its pattern
  // appended.
  EXPECT_THAT(qtNameFilters("(*.csv)|*.csv|(*.*)|*.*"), ElementsAre("(*.csv)", "(*.*)"));
  EXPECT_THAT(qtNameFilters("CSV|*.csv|Text|*.txt"), ElementsAre("CSV (*.csv)", "Text (*.txt)"));
}

TEST(QtSaveDialogTest, SettingsReachTheDialogAndTheLastFileIsOfferedAgain) {
  test::TempDir tmp;
  QtSaveDialog dialog(nullptr);
  setExportSettings(dialog);

  QStringList filters;
  QString suffix;
  bool confirmsOverwrite = false;
  onNextModal([&](QWidget* w) {
    auto* d = qobject_cast<QFileDialog*>(w);
    if (!d) return closeUnexpected(w);
    filters = d->nameFilters();
    suffix = d->defaultSuffix();
    confirmsOverwrite = !d->testOption(QFileDialog::DontConfirmOverwrite);
    d->setDirectory(QString::fromStdString(tmp.fsPath().string()));
    d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("out"));
    static_cast<QDialog*>(d)->accept();  // as the Save button does
  });
  ASSERT_TRUE(dialog.exec());
  EXPECT_THAT(filters, ElementsAre("(*.csv)", "(*.*)"));
  EXPECT_EQ(suffix, QStringLiteral("csv"));
  EXPECT_TRUE(confirmsOverwrite);
  EXPECT_EQ(dialog.fileName, (tmp.fsPath() / "out.csv").string());

  // The next showing opens on that file; cancelling answers false and
  // keeps the name.
  QString offeredDir;
  QString offeredName;
  onNextModal([&](QWidget* w) {
    auto* d = qobject_cast<QFileDialog*>(w);
    if (!d) return closeUnexpected(w);
    offeredDir = d->directory().absolutePath();
    offeredName = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
    d->reject();
  });
  EXPECT_FALSE(dialog.exec());
  EXPECT_EQ(offeredDir.toStdString(), tmp.fsPath().string());
  EXPECT_EQ(offeredName, QStringLiteral("out.csv"));
  EXPECT_EQ(dialog.fileName, (tmp.fsPath() / "out.csv").string());
}

// The user's settings in folder while it lives, then back where they were:
// the file dialogs of later cases keep their state (QtProject.conf) there,
// and would make a removed folder again.
class SettingsIn {
 public:
  explicit SettingsIn(const fs::path& folder) { set(QString::fromStdString(folder)); }
  ~SettingsIn() { set(before_); }
  SettingsIn(const SettingsIn&) = delete;
  SettingsIn& operator=(const SettingsIn&) = delete;

 private:
  static void set(const QString& folder) { QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder); }
  // Qt tells no folder, only a file's name in it: <folder>/<organisation>/<application>.conf.
  const QString before_ =
      QFileInfo(QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("o"), QStringLiteral("a"))
                    .fileName())
          .dir()
          .absolutePath()
          .section(u'/', 0, -2);
};

TEST(QtSaveDialogTest, TheTypeChosenIsOfferedAgainAndRememberedAfterARestart) {
  test::TempDir tmp;
  const SettingsIn settings(tmp.fsPath() / "config");
  const auto showAndChoose = [&](QtSaveDialog& dialog, const QString& choose) {
    QString offered;
    onNextModal([&](QWidget* w) {
      auto* d = qobject_cast<QFileDialog*>(w);
      if (!d) return closeUnexpected(w);
      offered = d->selectedNameFilter();
      if (!choose.isEmpty()) d->selectNameFilter(choose);
      d->setDirectory(QString::fromStdString(tmp.fsPath().string()));
      d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("out"));
      static_cast<QDialog*>(d)->accept();
    });
    EXPECT_TRUE(dialog.exec());
    return offered;
  };
  {
    QtSaveDialog dialog(nullptr, QStringLiteral("export/fileType"));
    setExportSettings(dialog);
    dialog.fileTypes = "(*.csv)|*.csv|CSV (UTF-8)|*.csv|(*.*)|*.*";
    EXPECT_EQ(showAndChoose(dialog, QStringLiteral("CSV (UTF-8) (*.csv)")), QStringLiteral("(*.csv)"));
    EXPECT_EQ(dialog.fileType, 2);
    EXPECT_EQ(showAndChoose(dialog, {}), QStringLiteral("CSV (UTF-8) (*.csv)"));
  }
  // A new run offers it again; the settings file is under the folder given.
  QtSaveDialog again(nullptr, QStringLiteral("export/fileType"));
  setExportSettings(again);
  again.fileTypes = "(*.csv)|*.csv|CSV (UTF-8)|*.csv|(*.*)|*.*";
  EXPECT_EQ(again.fileType, 2);
  EXPECT_EQ(showAndChoose(again, QStringLiteral("(*.csv)")), QStringLiteral("CSV (UTF-8) (*.csv)"));
  EXPECT_EQ(QtSaveDialog(nullptr, QStringLiteral("export/fileType")).fileType, 1);
  EXPECT_TRUE(std::filesystem::exists(tmp.fsPath() / "config" / "Orvane" / "Orvane.conf"));
  // Without a key nothing is read.
  EXPECT_EQ(QtSaveDialog(nullptr).fileType, 1);
}

// The export as the user meets it: the window's own save dialog names both
// CSV types by their encodings, and the type a run before this one left in
// the settings file (kept by its place in the list) is offered and written.
TEST(QtSaveDialogTest, TheExportNamesBothCsvTypesAndOffersTheOneChosenBefore) {
  const struct {
    const char* stored;  // export/fileType as the settings file holds it
    const char* offered;
    std::string bytes;
  } cases[] = {
      {"1", "CSV (Shift_JIS / CP932) (*.csv)", "\x8e\xca\x90\x5e,01.0,001024.0,01048576.0,01073741824,/data/\x8e\xca\x90\x5e\r\n"},
      {"2", "CSV (UTF-8) (*.csv)", "\xEF\xBB\xBF写真,01.0,001024.0,01048576.0,01073741824,/data/写真\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    test::TempDir tmp;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(tmp.fsPath() / "config"));
    fs::create_directories(tmp.fsPath() / "config/Orvane");
    std::ofstream(tmp.fsPath() / "config/Orvane/Orvane.conf") << "[export]\nfileType=" << c.stored << "\n";
    test::RecordedMessages messages;
    MainWindowSeams seams = desktopSeams();
    seams.messages = &messages;
    MainWindow w(seams);
    addRow(w.rows(), "写真", 1073741824);
    QStringList filters;
    QString offered;
    onNextModal([&](QWidget* widget) {
      auto* d = qobject_cast<QFileDialog*>(widget);
      if (!d) return closeUnexpected(widget);
      filters = d->nameFilters();
      offered = d->selectedNameFilter();
      d->setDirectory(QString::fromStdString(tmp.fsPath().string()));
      d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("list"));
      static_cast<QDialog*>(d)->accept();
    });
    w.exportAction->trigger();
    ASSERT_TRUE(test::waitForJobs(w));
    EXPECT_THAT(filters, ElementsAre("CSV (Shift_JIS / CP932) (*.csv)", "CSV (UTF-8) (*.csv)", "(*.*)"));
    EXPECT_EQ(offered, QString::fromUtf8(c.offered));
    EXPECT_EQ(readFile(tmp.fsPath() / "list.csv"), c.bytes);
    EXPECT_THAT(messages.shown, IsEmpty());
    EXPECT_EQ(userSettings().value(QStringLiteral("export/fileType")).toString(), QString::fromLatin1(c.stored));
  }
}

TEST(QtSaveDialogTest, TypedNameInAMissingFolderIsRefused) {
  test::TempDir tmp;
  QtSaveDialog dialog(nullptr);
  setExportSettings(dialog);

  bool stillOpen = false;
  QString warning;
  onNextModal([&](QWidget* w) {
    auto* d = qobject_cast<QFileDialog*>(w);
    if (!d) return closeUnexpected(w);
    d->setDirectory(QString::fromStdString(tmp.fsPath().string()));
    d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("nosuch/out.csv"));
    onNextModal([&](QWidget* box) {
      auto* m = qobject_cast<QMessageBox*>(box);
      if (!m) return closeUnexpected(box);
      warning = m->text();
      m->accept();
    });
    static_cast<QDialog*>(d)->accept();  // as the Save button does
    stillOpen = d->isVisible();
    d->reject();
  });
  const bool chosen = dialog.exec();
  EXPECT_TRUE(stillOpen);
  EXPECT_TRUE(warning.contains(QStringLiteral("nosuch")));
  EXPECT_FALSE(chosen);
  EXPECT_EQ(dialog.fileName, "");
}

}  // namespace
}  // namespace orvane
