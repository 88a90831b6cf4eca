// The history's own thread when the system refuses it: the user's process
// limit reached (another program of the user holding the rest) means no
// history for that recorder, said once, and nothing waits or ends for it.
#include "history/history_recorder.h"

#include <gtest/gtest.h>

#include "history_fixture.h"
#include "process_limit.h"

namespace orvane {
namespace {

using test::readable;
using test::utc;

TEST(HistoryRecorder, AThreadTheSystemRefusesMeansNoHistoryAndOneWord) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: only a user of its own can be held at its process limit";
  const struct {
    const char* name;
    int spare;             // processes the user may still start
    std::string opened;    // what `opened` is told, once
    bool stored;
  } cases[] = {
      {"at the limit", 0, "None/NoThread", false},
      {"one below it", 1, "ReadWrite/None", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const uid_t user = test::userOfItsOwn();
    test::chownTree(dir.path(), user);
    const std::string file = dir / "history.sqlite3";
    const int rc = test::atProcessLimit(user, 6, c.spare, [&] {
      std::vector<std::string> opened;
      int batches = 0;
      bool ran = false;
      HistoryRecorder::Callbacks callbacks;
      callbacks.opened = [&](HistoryStatus s) {
        opened.push_back(std::string(test::accessName(s.access)) + "/" + test::problemName(s.problem));
      };
      callbacks.recorded = [&](bool) { ++batches; };
      {
        HistoryRecorder recorder(test::at(file), callbacks);
        recorder.record(1, "/a", readable(utc(2024, 5, 1), 1));
        recorder.run([&](HistoryStore&) { ran = true; });
        recorder.wait();
        if (opened != std::vector<std::string>{c.opened}) return 3;
        if (recorder.notStarted().empty() == !c.stored) return 4;
        if (ran != c.stored || (batches == 1) != c.stored) return 5;
      }  // and the recorder goes without waiting for anything
      const bool recorded = test::rawQuery(file, "SELECT count(*) FROM measurement") == "1";
      return recorded == c.stored ? 0 : 6;
    });
    EXPECT_EQ(rc, 0) << "134: ended by SIGABRT (an uncaught exception); 120: no user of its own or no limit; 3: opened "
                        "told otherwise; 4: notStarted() wrong; 5: the job or the batch ran otherwise; 6: the file "
                        "holds otherwise";
  }
}

}  // namespace
}  // namespace orvane
