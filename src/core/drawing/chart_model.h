// ChartModel: the core's handle on a chart. The chart component defines the
// model and derives it from ChartModel; the core moves, copies and drops
// charts (in chartsheets and drawings) and never reads them.
#pragma once

#include <memory>

namespace tabvell::core {

class ChartModel {
 public:
  virtual ~ChartModel() = default;
  virtual std::unique_ptr<ChartModel> clone() const = 0;
};

// An owning pointer to a chart that copies by cloning; may be empty.
class ChartBox {
 public:
  ChartBox() = default;
  explicit ChartBox(std::unique_ptr<ChartModel> chart) : chart_(std::move(chart)) {}
  ChartBox(const ChartBox& o) : chart_(o.chart_ ? o.chart_->clone() : nullptr) {}
  ChartBox(ChartBox&&) noexcept = default;
  ChartBox& operator=(const ChartBox& o) {
    if (this != &o) chart_ = o.chart_ ? o.chart_->clone() : nullptr;
    return *this;
  }
  ChartBox& operator=(ChartBox&&) noexcept = default;

  explicit operator bool() const { return chart_ != nullptr; }
  ChartModel* get() const { return chart_.get(); }
  // The chart as the chart component's own type, or null for another type.
  template <class T>
  T* as() const {
    return dynamic_cast<T*>(chart_.get());
  }

 private:
  std::unique_ptr<ChartModel> chart_;
};

}  // namespace tabvell::core
