// Test entry for the tests without a QApplication: a session of the
// process's own (private_session.h) before the first test.
#include <gtest/gtest.h>

#include "private_session.h"

int main(int argc, char** argv) {
  const orvane::test::PrivateSession session;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
