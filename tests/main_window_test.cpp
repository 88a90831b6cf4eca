#include "folder_list/main_window.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {
TEST(MainWindowTest, Placeholder) { FrmM w; }
}  // namespace
}  // namespace orvane
