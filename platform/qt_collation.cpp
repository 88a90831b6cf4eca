#include "platform/qt_collation.h"

#include <QCollator>
#include <QLocale>
#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

#include "folder_list/sort_order.h"

namespace orvane {

namespace {

QCollator makeCollator() {
  QCollator collator(QLocale(QLocale::Japanese, QLocale::Japan));
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  return collator;
}

// As the list shows them: bytes that are not UTF-8 become U+FFFD.
QString decode(std::string_view bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

class QtCollation : public BatchCollation {
 public:
  int compare(std::string_view a, std::string_view b) const override {
    return collator_.compare(decode(a), decode(b));
  }

  std::vector<std::uint32_t> ranks(const std::vector<std::string_view>& texts) const override {
    // A sort key costs about half a microsecond a text, and sorting the
    // keys about as much again: large lists spread both over threads, each
    // with a collator of its own (one QCollator is not to be shared by
    // threads), and the sorted parts are merged.
    using Keyed = std::pair<QCollatorSortKey, std::uint32_t>;
    const auto before = [](const Keyed& x, const Keyed& y) { return x.first.compare(y.first) < 0; };
    const std::size_t n = texts.size();
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t threads = std::clamp<std::size_t>(n / kTextsPerThread, 1, cores);
    const std::size_t chunk = (n + threads - 1) / threads;
    std::vector<std::vector<Keyed>> parts(threads);
    const auto makeKeys = [&](std::size_t part) {
      const QCollator collator = makeCollator();
      const std::size_t begin = part * chunk;
      const std::size_t end = std::min(n, begin + chunk);
      parts[part].reserve(end > begin ? end - begin : 0);
      for (std::size_t i = begin; i < end; ++i) {
        parts[part].emplace_back(collator.sortKey(decode(texts[i])), static_cast<std::uint32_t>(i));
      }
      std::sort(parts[part].begin(), parts[part].end(), before);
    };
    std::vector<std::thread> helpers;
    for (std::size_t part = 1; part < threads; ++part) {
      try {
        helpers.emplace_back(makeKeys, part);
      } catch (const std::system_error&) {
        makeKeys(part);  // no thread to be had: do it here
      }
    }
    makeKeys(0);
    for (std::thread& t : helpers) t.join();

    std::vector<Keyed> keys;
    keys.reserve(n);
    std::vector<std::size_t> bounds;  // where each sorted part begins, then n
    for (auto& part : parts) {
      bounds.push_back(keys.size());
      std::move(part.begin(), part.end(), std::back_inserter(keys));
    }
    bounds.push_back(n);
    for (std::size_t width = 1; width < threads; width *= 2) {
      for (std::size_t p = 0; p + width < threads; p += 2 * width) {
        const auto at = [&](std::size_t b) { return keys.begin() + static_cast<std::ptrdiff_t>(bounds[b]); };
        std::inplace_merge(at(p), at(p + width), at(std::min(p + 2 * width, threads)), before);
      }
    }

    std::vector<std::uint32_t> ranks(n);
    std::uint32_t rank = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (i > 0 && keys[i - 1].first.compare(keys[i].first) != 0) ++rank;
      ranks[keys[i].second] = rank;
    }
    return ranks;
  }

 private:
  static constexpr std::size_t kTextsPerThread = 5000;

  QCollator collator_ = makeCollator();
};

}  // namespace

TextCollator qtTextCollator() { return batchCollator(std::make_shared<const QtCollation>()); }

}  // namespace orvane
