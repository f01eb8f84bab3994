// Box<T>: an owning pointer with value semantics (copies are deep), for the
// parts of the drawing model that hold themselves recursively (a group holds
// drawings) or are large and rarely present (shapes, pictures, controls).
#pragma once

#include <memory>
#include <utility>

namespace tabvell::core {

template <class T>
class Box {
 public:
  Box() : p_(std::make_unique<T>()) {}
  Box(T value) : p_(std::make_unique<T>(std::move(value))) {}
  Box(const Box& o) : p_(std::make_unique<T>(*o.p_)) {}
  Box(Box&& o) noexcept = default;
  Box& operator=(const Box& o) {
    if (this != &o) p_ = std::make_unique<T>(*o.p_);
    return *this;
  }
  Box& operator=(Box&& o) noexcept = default;
  ~Box() = default;

  // A moved-from box is empty; every other box holds a value.
  T& operator*() const { return *p_; }
  T* operator->() const { return p_.get(); }
  T* get() const { return p_.get(); }

  friend bool operator==(const Box& a, const Box& b)
    requires requires(const T& t) { t == t; }
  {
    return *a.p_ == *b.p_;
  }

 private:
  std::unique_ptr<T> p_;
};

}  // namespace tabvell::core
