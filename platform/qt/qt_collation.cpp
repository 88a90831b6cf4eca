#include "platform/qt/qt_collation.h"

#include <unicode/ucol.h>

#include <QString>
#include <cstdint>
#include <memory>

namespace orvane {

namespace {

// ICU itself, as QCollator uses it, because QCollator's sort keys hide
// their bytes and the list keeps the keys of its rows as bytes.
class IcuCollation {
 public:
  IcuCollation() {
    // QCollator's settings for QLocale(Japanese, Japan) and
    // Qt::CaseInsensitive: ignoring case is comparing to the secondary
    // strength (letters and accents).
    UErrorCode status = U_ZERO_ERROR;
    collator_ = ucol_open("ja_JP", &status);
    if (U_FAILURE(status)) collator_ = nullptr;
    if (!collator_) return;
    ucol_setAttribute(collator_, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    ucol_setAttribute(collator_, UCOL_STRENGTH, UCOL_SECONDARY, &status);
    ucol_setAttribute(collator_, UCOL_NUMERIC_COLLATION, UCOL_OFF, &status);
    ucol_setAttribute(collator_, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
  }
  ~IcuCollation() {
    if (collator_) ucol_close(collator_);
  }
  IcuCollation(const IcuCollation&) = delete;
  IcuCollation& operator=(const IcuCollation&) = delete;

  void appendKey(std::string_view text, std::string& key) const {
    // As the list shows them: bytes that are not UTF-8 become U+FFFD.
    const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    if (!collator_) {  // no ICU data: at least letter case is ignored
      key.append(s.toCaseFolded().toUtf8().toStdString());
      return;
    }
    const auto* chars = reinterpret_cast<const UChar*>(s.constData());
    const auto length = static_cast<std::int32_t>(s.size());
    // Room for most keys at the first try; ICU reports the size it needs,
    // its closing zero byte included, which the key leaves out.
    const std::size_t start = key.size();
    std::int32_t room = 4 * length + 16;
    key.resize(start + static_cast<std::size_t>(room));
    std::int32_t needed = ucol_getSortKey(collator_, chars, length, bytesAt(key, start), room);
    if (needed > room) {
      room = needed;
      key.resize(start + static_cast<std::size_t>(room));
      needed = ucol_getSortKey(collator_, chars, length, bytesAt(key, start), room);
    }
    key.resize(start + static_cast<std::size_t>(needed > 0 ? needed - 1 : 0));
  }

 private:
  static std::uint8_t* bytesAt(std::string& s, std::size_t at) { return reinterpret_cast<std::uint8_t*>(s.data() + at); }

  UCollator* collator_ = nullptr;
};

}  // namespace

TextCollator qtTextCollator() {
  auto collation = std::make_shared<const IcuCollation>();
  return [collation](std::string_view text, std::string& key) { collation->appendKey(text, key); };
}

}  // namespace orvane
