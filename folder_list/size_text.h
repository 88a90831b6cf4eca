#pragma once
// The size texts of a row and the icon a size earns.

#include <cstdint>
#include <string>

#include "folder_list/folder_row.h"
#include "platform/byte_count.h"
#include "platform/row_kind.h"

namespace orvane {

inline constexpr std::uint64_t kOneGiB = 1073741824;

// The texts the list shows for a folder of `bytes` bytes.
struct SizeTexts {
  std::string gb;     // "00.0"
  std::string mb;     // "000000.0"
  std::string kb;     // "00000000.0"
  std::string bytes;  // "0000000000#": ten zeros for 0, else at least 11 digits
};

SizeTexts makeSizeTexts(ByteCount bytes);

// One of those texts, that of field kFieldGb, kFieldMb, kFieldKb or
// kFieldBytes, appended to out.
void appendSizeText(ByteCount bytes, int field, std::string& out);

// The count in decimal digits, without leading zeros.
std::string decimalDigits(ByteCount bytes);

// The kind of a measured row of that size: Empty for 0 bytes, Large above
// one GiB, else Ordinary.
RowKind kindOfSize(ByteCount bytes);

// The unreadable row's notice in the "Size GB" column.
inline constexpr const char* kUnreadableNotice =
    "フォルダのサイズを取得できませんでした。アクセス権が無いことなどが考えられます。";

}  // namespace orvane
