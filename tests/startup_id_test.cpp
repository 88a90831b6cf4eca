// What a later start's startup id tells the running list: the X server time
// a window manager judges the activation by, and the message that ends the
// launcher's busy feedback, quoted as the startup notification rules ask.
#include <gtest/gtest.h>

#include "app/window_front.h"

namespace orvane {
namespace {

TEST(StartupId, TimeIsTheNumberAfterTheLastTimeMark) {
  const std::vector<std::pair<QByteArray, std::uint32_t>> cases = {
      {"launcher-7_TIME4242", 4242},
      {"a_TIME1_TIME99", 99},
      {"gnome-shell/orvane/1234-0-host_TIME4294967295", 4294967295u},
      {"no-time", 0},
      {"bad_TIME12x", 0},
      {"", 0},
  };
  for (const auto& [id, time] : cases) EXPECT_EQ(startupIdTime(id), time) << id.constData();
}

TEST(StartupId, RemoveMessageQuotesWhatNeedsIt) {
  const std::vector<std::pair<QByteArray, QByteArray>> cases = {
      {"launcher-7_TIME4242", "remove: ID=launcher-7_TIME4242"},
      {"with space", "remove: ID=\"with space\""},
      {"q\"uote", "remove: ID=\"q\\\"uote\""},
      {"back\\slash", "remove: ID=\"back\\\\slash\""},
  };
  for (const auto& [id, message] : cases) EXPECT_EQ(startupRemoveMessage(id), message) << id.constData();
}

}  // namespace
}  // namespace orvane
