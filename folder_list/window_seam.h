#pragma once
// One of the window's seams, as start-up (or a test) hands it over: given as
// it is, or made by the window for itself.

#include <functional>
#include <memory>
#include <type_traits>

namespace orvane {

class MainWindow;

template <class Seam>
class WindowSeam {
 public:
  // Makes the seam for the window that will own it; dialogs it shows take
  // the window as their owner, so they are centred over it and modal to it.
  using Maker = std::function<std::unique_ptr<Seam>(MainWindow& window)>;

  WindowSeam() = default;
  // Given as it is, e.g. a test's fake: whoever gives it keeps it alive
  // while the window lives.
  WindowSeam(Seam* given) : given_(given) {}
  template <class F>
    requires std::is_invocable_r_v<std::unique_ptr<Seam>, F&, MainWindow&>
  WindowSeam(F make) : make_(std::move(make)) {}

  // The seam for `window`: the one given, which the pointer does not own,
  // or one made now, which it does. A seam neither given nor made throws
  // std::bad_function_call.
  std::shared_ptr<Seam> in(MainWindow& window) const {
    if (given_) return std::shared_ptr<Seam>(std::shared_ptr<Seam>(), given_);
    return make_(window);
  }

 private:
  Seam* given_ = nullptr;
  Maker make_;
};

}  // namespace orvane
