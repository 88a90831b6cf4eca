#pragma once
// The CSV export as a job of the window: the dialog and the lines on the
// window's thread, the file written on a thread of the job's own.

#include <QObject>
#include <memory>

#include "folder_list/csv_export.h"
#include "folder_list/job_stack.h"

namespace orvane {

class ExportJob : public WindowJob {
 public:
  ExportJob(const RowStore& rows, ExportSeams seams);
  ~ExportJob() override;

  Next step() override;
  bool cancel() override;

 private:
  const RowStore& rows_;
  ExportSeams seams_;
  QObject answers_;  // the written file's outcome comes back here
  bool writing_ = false;
  std::string report_;  // shown once the file is written
};

}  // namespace orvane
