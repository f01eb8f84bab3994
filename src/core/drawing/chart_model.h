// The core's handles on the chart and chartEx models. The chart components
// define the models and derive them from ChartModel and ChartExModel; the
// core moves, copies and drops charts (in chartsheets and drawings) and never
// reads them.
#pragma once

#include <memory>

namespace tabvell::core {

class ChartModel {
 public:
  virtual ~ChartModel() = default;
  virtual std::unique_ptr<ChartModel> clone() const = 0;
};

class ChartExModel {
 public:
  virtual ~ChartExModel() = default;
  virtual std::unique_ptr<ChartExModel> clone() const = 0;
};

// An owning pointer to a model that copies by cloning; may be empty.
template <class Model>
class ModelBox {
 public:
  ModelBox() = default;
  explicit ModelBox(std::unique_ptr<Model> model) : model_(std::move(model)) {}
  ModelBox(const ModelBox& o) : model_(o.model_ ? o.model_->clone() : nullptr) {}
  ModelBox(ModelBox&&) noexcept = default;
  ModelBox& operator=(const ModelBox& o) {
    if (this != &o) model_ = o.model_ ? o.model_->clone() : nullptr;
    return *this;
  }
  ModelBox& operator=(ModelBox&&) noexcept = default;

  explicit operator bool() const { return model_ != nullptr; }
  Model* get() const { return model_.get(); }
  // The model as the chart component's own type, or null for another type.
  template <class T>
  T* as() const {
    return dynamic_cast<T*>(model_.get());
  }

 private:
  std::unique_ptr<Model> model_;
};

using ChartBox = ModelBox<ChartModel>;
using ChartExBox = ModelBox<ChartExModel>;

}  // namespace tabvell::core
