// OptionalBox<T>: an optional value held behind one owning pointer, with
// value semantics (copies are deep) and the interface of std::optional. A
// record that a workbook holds by the million (a run of text, a note's
// metadata) pays one pointer for a field that is mostly absent, where
// std::optional would pay the whole value inline.
#pragma once

#include <concepts>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace tabvell::core {

template <class T>
class OptionalBox {
 public:
  using value_type = T;

  OptionalBox() noexcept = default;
  OptionalBox(std::nullopt_t) noexcept {}
  OptionalBox(const std::optional<T>& v) : p_(v ? std::make_unique<T>(*v) : nullptr) {}
  OptionalBox(std::optional<T>&& v) : p_(v ? std::make_unique<T>(std::move(*v)) : nullptr) {}
  // From anything a T is made of, as std::optional converts.
  template <class U = T>
    requires(std::is_constructible_v<T, U &&> && !std::same_as<std::remove_cvref_t<U>, OptionalBox> &&
             !std::same_as<std::remove_cvref_t<U>, std::optional<T>> &&
             !std::same_as<std::remove_cvref_t<U>, std::nullopt_t>)
  OptionalBox(U&& v) : p_(std::make_unique<T>(std::forward<U>(v))) {}
  OptionalBox(const OptionalBox& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
  OptionalBox(OptionalBox&& o) noexcept = default;
  OptionalBox& operator=(const OptionalBox& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
    return *this;
  }
  OptionalBox& operator=(OptionalBox&& o) noexcept = default;
  OptionalBox& operator=(std::nullopt_t) noexcept {
    p_.reset();
    return *this;
  }
  ~OptionalBox() = default;

  bool has_value() const noexcept { return p_ != nullptr; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  T& operator*() const { return *p_; }
  T* operator->() const { return p_.get(); }
  T& value() const {
    if (!p_) throw std::bad_optional_access();
    return *p_;
  }
  template <class U>
  T value_or(U&& fallback) const {
    return p_ ? *p_ : static_cast<T>(std::forward<U>(fallback));
  }
  template <class... Args>
  T& emplace(Args&&... args) {
    p_ = std::make_unique<T>(std::forward<Args>(args)...);
    return *p_;
  }
  void reset() noexcept { p_.reset(); }
  // The value as a std::optional (a copy).
  std::optional<T> optional() const { return p_ ? std::optional<T>(*p_) : std::nullopt; }
  operator std::optional<T>() const { return optional(); }

  friend bool operator==(const OptionalBox& a, const OptionalBox& b) {
    return a.p_ && b.p_ ? *a.p_ == *b.p_ : !a.p_ && !b.p_;
  }
  friend bool operator==(const OptionalBox& a, std::nullopt_t) noexcept { return !a.p_; }
  friend bool operator==(const OptionalBox& a, const std::optional<T>& b) {
    return a.p_ && b ? *a.p_ == *b : !a.p_ && !b;
  }
  template <class U>
    requires(!std::same_as<U, OptionalBox> && !std::same_as<U, std::optional<T>> &&
             !std::same_as<U, std::nullopt_t> && requires(const T& t, const U& u) { { t == u } -> std::convertible_to<bool>; })
  friend bool operator==(const OptionalBox& a, const U& b) {
    return a.p_ && *a.p_ == b;
  }

 private:
  std::unique_ptr<T> p_;
};

}  // namespace tabvell::core
