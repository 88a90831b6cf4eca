#include "platform/qt_collation.h"

#include <QCollator>
#include <QLocale>
#include <algorithm>
#include <functional>
#include <system_error>
#include <thread>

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

// Runs job(0) .. job(count - 1), each on a thread of its own but the first,
// which runs here; a job that gets no thread runs here too.
void runInParallel(std::size_t count, const std::function<void(std::size_t)>& job) {
  std::vector<std::thread> helpers;
  for (std::size_t i = 1; i < count; ++i) {
    try {
      helpers.emplace_back(job, i);
    } catch (const std::system_error&) {
      job(i);
    }
  }
  if (count > 0) job(0);
  for (std::thread& t : helpers) t.join();
}

// A text's sort key and its place among the texts. Sorting and merging
// these moves two words, never the keys.
struct KeyRef {
  const QCollatorSortKey* key;
  std::uint32_t index;
};

class QtCollation : public BatchCollation {
 public:
  int compare(std::string_view a, std::string_view b) const override {
    return collator_.compare(decode(a), decode(b));
  }

  std::vector<std::uint32_t> ranks(const std::vector<std::string_view>& texts) const override {
    // A sort key costs about half a microsecond a text, and sorting the
    // keys about as much again: a large list is cut into parts whose keys
    // are made and sorted on threads of their own, each with a collator of
    // its own (a QCollator is not to be shared by threads); the sorted
    // parts are then merged pairwise, the merges of one round in parallel.
    const std::size_t n = texts.size();
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t parts = std::clamp<std::size_t>(n / kTextsPerPart, 1, cores);
    const std::size_t chunk = (n + parts - 1) / parts;
    const auto bound = [&](std::size_t part) { return std::min(n, part * chunk); };
    const auto before = [](const KeyRef& x, const KeyRef& y) { return x.key->compare(*y.key) < 0; };

    std::vector<std::vector<QCollatorSortKey>> keys(parts);
    std::vector<KeyRef> order(n);
    runInParallel(parts, [&](std::size_t part) {
      const QCollator collator = makeCollator();
      const std::size_t begin = bound(part);
      const std::size_t end = bound(part + 1);
      keys[part].reserve(end - begin);
      for (std::size_t i = begin; i < end; ++i) keys[part].push_back(collator.sortKey(decode(texts[i])));
      for (std::size_t i = begin; i < end; ++i) order[i] = {&keys[part][i - begin], static_cast<std::uint32_t>(i)};
      std::sort(order.begin() + static_cast<std::ptrdiff_t>(begin), order.begin() + static_cast<std::ptrdiff_t>(end),
                before);
    });

    std::vector<KeyRef> merged(n);
    for (std::size_t width = 1; width < parts; width *= 2) {
      const std::size_t merges = (parts + 2 * width - 1) / (2 * width);
      runInParallel(merges, [&](std::size_t m) {
        const auto at = [&](std::vector<KeyRef>& v, std::size_t part) {
          return v.begin() + static_cast<std::ptrdiff_t>(bound(std::min(part, parts)));
        };
        const std::size_t left = m * 2 * width;
        std::merge(at(order, left), at(order, left + width), at(order, left + width), at(order, left + 2 * width),
                   at(merged, left), before);
      });
      order.swap(merged);
    }

    std::vector<std::uint32_t> ranks(n);
    std::uint32_t rank = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0 && order[i - 1].key->compare(*order[i].key) != 0) ++rank;
      ranks[order[i].index] = rank;
    }
    return ranks;
  }

 private:
  static constexpr std::size_t kTextsPerPart = 5000;

  QCollator collator_ = makeCollator();
};

}  // namespace

TextCollator qtTextCollator() { return batchCollator(std::make_shared<const QtCollation>()); }

}  // namespace orvane
