#include "platform/qt_collation.h"

#include <QCollator>
#include <QLocale>
#include <algorithm>
#include <numeric>

#include "folder_list/sort_order.h"

namespace orvane {

namespace {

class QtCollation : public BatchCollation {
 public:
  QtCollation() : collator_(QLocale(QLocale::Japanese, QLocale::Japan)) {
    collator_.setCaseSensitivity(Qt::CaseInsensitive);
  }

  int compare(std::string_view a, std::string_view b) const override {
    return collator_.compare(decode(a), decode(b));
  }

  std::vector<std::uint32_t> ranks(const std::vector<std::string_view>& texts) const override {
    // One sort key per text; comparing keys is a plain byte comparison,
    // far cheaper than collating two decoded texts.
    std::vector<QCollatorSortKey> keys;
    keys.reserve(texts.size());
    for (std::string_view t : texts) keys.push_back(collator_.sortKey(decode(t)));
    std::vector<std::uint32_t> order(texts.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](std::uint32_t x, std::uint32_t y) { return keys[x].compare(keys[y]) < 0; });
    std::vector<std::uint32_t> ranks(texts.size());
    std::uint32_t rank = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (i > 0 && keys[order[i - 1]].compare(keys[order[i]]) != 0) ++rank;
      ranks[order[i]] = rank;
    }
    return ranks;
  }

 private:
  // As the list shows them: bytes that are not UTF-8 become U+FFFD.
  static QString decode(std::string_view bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
  }

  QCollator collator_;
};

}  // namespace

TextCollator qtTextCollator() { return batchCollator(std::make_shared<const QtCollation>()); }

}  // namespace orvane
