#include "folder_list/drop_ingestion.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {
TEST(DropIngestionTest, Placeholder) {}
}  // namespace
}  // namespace orvane
