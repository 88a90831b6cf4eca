#include "folder_list/export_job.h"

#include <cerrno>

#include "platform/qt/job_thread.h"

namespace orvane {

ExportJob::ExportJob(const RowStore& rows, ExportSeams seams) : rows_(rows), seams_(seams) {}

ExportJob::~ExportJob() = default;

WindowJob::Next ExportJob::step() {
  if (writing_) return Next::Done;  // the outcome is in and reported
  auto file = beginExport(rows_, seams_);
  if (!file) return Next::Done;
  writing_ = true;
  report_ = std::move(file->report);
  auto written = [file = std::move(*file)] { return writeExport(file); };
  const bool started = JobThread::runDetached(&answers_, std::move(written), [this](Result<void> outcome) {
    endExport(outcome, seams_, report_);
    resume();
  });
  if (!started) {
    endExport(Error::fromErrno(EAGAIN), seams_);
    return Next::Done;
  }
  return Next::Wait;
}

bool ExportJob::cancel() {
  // A file half written is left as the writing leaves it when the process
  // ends; the writing is not waited for, as it may never end.
  return true;
}

}  // namespace orvane
