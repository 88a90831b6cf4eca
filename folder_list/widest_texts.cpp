#include "folder_list/widest_texts.h"

#include <cstdint>

#include "folder_list/folder_row.h"
#include "folder_list/size_change.h"
#include "folder_list/size_text.h"

namespace orvane {

namespace {

constexpr ByteCount kLargestFolder = ByteCount::fromHalves(1, 0);

}  // namespace

std::string widestFieldText(int field) {
  std::string text;
  switch (field) {
    case kFieldGb:
    case kFieldMb:
    case kFieldKb:
    case kFieldBytes:
      appendSizeText(kLargestFolder, field, text);
      break;
    case kFieldPrevious:
      appendSizeText(kLargestFolder, kFieldMb, text);
      break;
    case kFieldChange: {
      // Grown by the largest size to a thousand times what it was before:
      // "+17592186044416.0 (+99900.0%)".
      const ByteCount before(UINT64_MAX / 999);
      appendChangeText(before, {false, kLargestFolder}, text);
      break;
    }
    default:
      break;
  }
  return text;
}

}  // namespace orvane
