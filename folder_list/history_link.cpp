#include "folder_list/history_link.h"

#include <QAction>
#include <QCoreApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTableView>
#include <QTimer>
#include "folder_list/row_measurement.h"
#include "folder_list/trend_view.h"
#include "platform/qt/qt_seams.h"
#include "platform/qt/user_settings.h"
#include "platform/ui_seams.h"

namespace orvane {

namespace {

constexpr int kApplyDelayMs = 250;
const QString kRecordingKey = QString::fromLatin1(kRecordingSettingKey);

const char* const kNothingToForget = "消去する履歴はありません。";
const char* const kCountUnread = "履歴を読み込めなかったため、何も消去しませんでした。";
const char* const kNotForgotten = "履歴を消去できませんでした。";

// The question before forgetting: what goes, and that it cannot come back.
std::string forgetQuestion(const HistoryCount& count, bool everything) {
  const std::string what = std::to_string(count.folders) + " 個のフォルダの " + std::to_string(count.measurements) +
                           " 件の測定";
  return (everything ? "すべての履歴 (" + what + ") を消去します。" : what + "を履歴から消去します。") +
         "\n消去した履歴は元に戻せません。よろしいですか?";
}

std::optional<PreviousSize> previousSizeOf(const std::optional<Measurement>& m) {
  // An unreadable earlier measurement gives nothing to compare with.
  if (!m || !m->bytes) return std::nullopt;
  return PreviousSize{m->time.time_since_epoch().count(), *m->bytes};
}

}  // namespace

bool HistoryLink::recordingWanted() { return userSettings().value(kRecordingKey, kRecordingByDefault).toBool(); }

HistoryLink::HistoryLink(RowStore& rows, QTableView* view, QWidget* owner, MessageBoxes& messages,
                         std::function<void(const QString&)> showNotice, HistoryOptions options)
    : QObject(owner), rows_(rows), view_(view), owner_(owner), messages_(messages), showNotice_(std::move(showNotice)) {
  menu_ = new QMenu(QStringLiteral("履歴(&H)"), owner);
  record_ = menu_->addAction(QStringLiteral("サイズを履歴に記録する(&R)"));
  record_->setCheckable(true);
  record_->setChecked(kRecordingByDefault);
  trend_ = menu_->addAction(QStringLiteral("サイズの推移(&T)..."));
  menu_->addSeparator();
  forgetSelected_ = menu_->addAction(QStringLiteral("選択したフォルダの履歴を消去(&S)"));
  forgetAll_ = menu_->addAction(QStringLiteral("すべての履歴を消去(&A)"));
  connect(record_, &QAction::triggered, this, [this](bool on) { setRecording(on); });
  connect(trend_, &QAction::triggered, this, &HistoryLink::showTrend);
  connect(forgetSelected_, &QAction::triggered, this, &HistoryLink::forgetSelected);
  connect(forgetAll_, &QAction::triggered, this, &HistoryLink::forgetAll);

  // The previous size and the change stand after the size columns, before
  // the full path, while keeping their field numbers.
  view_->horizontalHeader()->moveSection(kFieldPrevious, kFieldFullPath);
  view_->horizontalHeader()->moveSection(kFieldChange, kFieldFullPath + 1);
  view_->setContextMenuPolicy(Qt::ActionsContextMenu);
  view_->addAction(trend_);
  view_->addAction(forgetSelected_);

  HistoryRecorder::Callbacks callbacks;
  callbacks.recordingWanted = [this] {
    const bool on = recordingWanted();
    QMetaObject::invokeMethod(this, [this, on] {
      recording_ = on;
      record_->setChecked(on);
    }, Qt::QueuedConnection);
    return on;
  };
  callbacks.opened = [this](HistoryStatus status) {
    const QString notice = QString::fromStdString(historyNotice(status));
    if (notice.isEmpty()) return;
    QMetaObject::invokeMethod(this, [this, notice] { showNotice_(notice); }, Qt::QueuedConnection);
  };
  callbacks.previous = [this](std::vector<HistoryRecorder::Previous> answers) {
    QMetaObject::invokeMethod(this, [this, answers = std::move(answers)]() mutable { takePrevious(std::move(answers)); },
                              Qt::QueuedConnection);
  };
  applyTimer_ = new QTimer(this);
  applyTimer_->setSingleShot(true);
  applyTimer_->setInterval(kApplyDelayMs);
  connect(applyTimer_, &QTimer::timeout, this, &HistoryLink::applyPrevious);
  recorder_ = std::make_unique<HistoryRecorder>(std::move(options), std::move(callbacks));
  rows_.setFinishListener([this](const FolderRow& row) { recordRow(row); });
}

HistoryLink::~HistoryLink() {
  rows_.setFinishListener(nullptr);
  recorder_.reset();  // what is queued is recorded first
}

void HistoryLink::recordRow(const FolderRow& row) { recorder_->record(row.id, row.path, measurementOf(row, historyNow())); }

void HistoryLink::takePrevious(std::vector<HistoryRecorder::Previous> answers) {
  for (const HistoryRecorder::Previous& answer : answers) {
    if (const std::optional<PreviousSize> previous = previousSizeOf(answer.measurement)) {
      waiting_[answer.rowId] = *previous;
    }
  }
  if (!waiting_.empty() && !applyTimer_->isActive()) applyTimer_->start();
}

void HistoryLink::applyPrevious() {
  applyTimer_->stop();
  // A row gone meanwhile (cleared, moved away) has its answer dropped.
  for (std::size_t row = 0; row < rows_.count() && !waiting_.empty(); ++row) {
    const auto found = waiting_.find(rows_.at(row).id);
    if (found == waiting_.end()) continue;
    rows_.setPrevious(row, found->second);
    waiting_.erase(found);
  }
  waiting_.clear();
}

void HistoryLink::setRecording(bool on) {
  recording_ = on;
  record_->setChecked(on);
  recorder_->setRecording(on);
  recorder_->run([on](HistoryStore&) { userSettings().setValue(kRecordingKey, on); });
}

std::vector<std::size_t> HistoryLink::selectedRows() const {
  std::vector<std::size_t> selected;
  if (!view_->selectionModel()) return selected;
  for (const QModelIndex& index : view_->selectionModel()->selectedRows()) {
    selected.push_back(static_cast<std::size_t>(index.row()));
  }
  return selected;
}

void HistoryLink::forgetSelected() {
  Forgetting what;
  for (const std::size_t row : selectedRows()) {
    if (row >= rows_.count() || !rows_.at(row).finished()) continue;
    what.rowIds.push_back(rows_.at(row).id);
    what.paths.push_back(rows_.at(row).path);
  }
  if (what.paths.empty()) return;
  countForForgetting(std::move(what));
}

void HistoryLink::forgetAll() { countForForgetting({true, {}, {}}); }

// Counting reads the file: on the history's thread, after what is queued,
// and the question is asked when the answer is in.
void HistoryLink::countForForgetting(Forgetting what) {
  if (forgetting_) return;
  forgetting_ = true;
  recorder_->run([this, what = std::move(what)](HistoryStore& store) mutable {
    std::optional<HistoryCount> count = what.everything ? store.countAll() : store.count(what.paths);
    QMetaObject::invokeMethod(this, [this, what = std::move(what), count]() mutable {
      askForgetting(std::move(what), count);
    }, Qt::QueuedConnection);
  });
}

void HistoryLink::askForgetting(Forgetting what, std::optional<HistoryCount> count) {
  if (!count || count->measurements == 0) {
    forgetting_ = false;
    messages_.show(count ? kNothingToForget : kCountUnread, count ? MessageStyle::Information : MessageStyle::Critical);
    return;
  }
  if (!messages_.ask(forgetQuestion(*count, what.everything))) {
    forgetting_ = false;
    return;
  }
  recorder_->run([this, what = std::move(what)](HistoryStore& store) mutable {
    const bool done = what.everything ? store.forgetAll() : store.forget(what.paths);
    const HistoryStatus status = store.status();
    QMetaObject::invokeMethod(this, [this, what = std::move(what), done, status] { forgotten(what, done, status); },
                              Qt::QueuedConnection);
  });
}

void HistoryLink::forgotten(const Forgetting& what, bool done, HistoryStatus status) {
  forgetting_ = false;
  if (!done) {
    const std::string notice = historyNotice(status);
    messages_.show(std::string(kNotForgotten) + (notice.empty() ? "" : "\n" + notice), MessageStyle::Critical);
    return;
  }
  // The previous sizes shown, and those still on their way, go with it.
  if (what.everything) {
    waiting_.clear();
    for (std::size_t row = 0; row < rows_.count(); ++row) {
      if (rows_.at(row).previous) rows_.setPrevious(row, std::nullopt);
    }
    return;
  }
  for (const std::uint64_t id : what.rowIds) {
    waiting_.erase(id);
    if (const std::size_t row = rows_.indexOfId(id); row < rows_.count()) rows_.setPrevious(row, std::nullopt);
  }
}

void HistoryLink::showTrend() {
  const QModelIndex current = view_->currentIndex();
  if (!current.isValid()) return;
  const auto row = static_cast<std::size_t>(current.row());
  if (row >= rows_.count() || !rows_.at(row).finished()) return;
  const FolderRow& r = rows_.at(row);
  const QString name = displayText(r.name);
  recorder_->run([this, name, path = r.path](HistoryStore& store) {
    std::vector<Measurement> series = store.series(path);
    QMetaObject::invokeMethod(this, [this, name, path, series = std::move(series)] {
      emit seriesReady(name, path, series);
      showTrendWindow(owner_, name, series);
    }, Qt::QueuedConnection);
  });
}

// For tests and benches only: the window itself never waits for the
// history, it takes the answers as they are posted.
void HistoryLink::settle() {
  // A forgetting goes there and back twice: to count, then to forget.
  do {
    recorder_->wait();
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
  } while (forgetting_);
  applyPrevious();
}

}  // namespace orvane
