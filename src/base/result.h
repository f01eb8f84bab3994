// Result<T, E>: a value or an error, shaped like std::expected so that it can
// become one later. Failures in tabvell are values; no exception crosses a
// component boundary.
#pragma once

#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace tabvell {

// Wraps an error so that it converts into any Result with that error type.
template <class E>
class Unexpected {
 public:
  constexpr explicit Unexpected(E e) : error_(std::move(e)) {}
  constexpr const E& error() const& { return error_; }
  constexpr E& error() & { return error_; }
  constexpr E&& error() && { return std::move(error_); }

 private:
  E error_;
};

template <class E>
Unexpected(E) -> Unexpected<E>;

// Shorthand: `return Err(MyError::kBad);`
template <class E>
constexpr Unexpected<std::decay_t<E>> Err(E&& e) {
  return Unexpected<std::decay_t<E>>(std::forward<E>(e));
}

template <class T, class E>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  template <class U = T,
            class = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                     !std::is_same_v<std::decay_t<U>, Result> &&
                                     !std::is_same_v<std::decay_t<U>, Unexpected<E>>>>
  constexpr Result(U&& v) : data_(std::in_place_index<0>, std::forward<U>(v)) {}
  template <class G>
  constexpr Result(const Unexpected<G>& u) : data_(std::in_place_index<1>, u.error()) {}
  template <class G>
  constexpr Result(Unexpected<G>&& u) : data_(std::in_place_index<1>, std::move(u).error()) {}
  // The result of a lower layer whose error converts into this one's (a
  // package error into a reader's error, say).
  template <class G, class = std::enable_if_t<!std::is_same_v<G, E> && std::is_constructible_v<E, G&&>>>
  constexpr Result(Result<T, G>&& other)
      : data_(other ? std::variant<T, E>(std::in_place_index<0>, std::move(other).value())
                    : std::variant<T, E>(std::in_place_index<1>, std::move(other).error())) {}

  constexpr bool has_value() const noexcept { return data_.index() == 0; }
  constexpr explicit operator bool() const noexcept { return has_value(); }

  constexpr T& value() & { assert(has_value()); return std::get<0>(data_); }
  constexpr const T& value() const& { assert(has_value()); return std::get<0>(data_); }
  constexpr T&& value() && { assert(has_value()); return std::get<0>(std::move(data_)); }
  constexpr T& operator*() & { return value(); }
  constexpr const T& operator*() const& { return value(); }
  constexpr T&& operator*() && { return std::move(*this).value(); }
  constexpr T* operator->() { return &value(); }
  constexpr const T* operator->() const { return &value(); }

  constexpr E& error() & { assert(!has_value()); return std::get<1>(data_); }
  constexpr const E& error() const& { assert(!has_value()); return std::get<1>(data_); }
  constexpr E&& error() && { assert(!has_value()); return std::get<1>(std::move(data_)); }

  template <class U>
  constexpr T value_or(U&& fallback) const& {
    return has_value() ? value() : static_cast<T>(std::forward<U>(fallback));
  }

 private:
  std::variant<T, E> data_;
};

// Result<void, E>: success carries nothing.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  constexpr Result() = default;
  template <class G>
  constexpr Result(const Unexpected<G>& u) : error_(u.error()) {}
  template <class G>
  constexpr Result(Unexpected<G>&& u) : error_(std::move(u).error()) {}
  template <class G, class = std::enable_if_t<!std::is_same_v<G, E> && std::is_constructible_v<E, G&&>>>
  constexpr Result(Result<void, G>&& other) {
    if (!other) error_.emplace(std::move(other).error());
  }

  constexpr bool has_value() const noexcept { return !error_.has_value(); }
  constexpr explicit operator bool() const noexcept { return has_value(); }
  constexpr void value() const { assert(has_value()); }
  constexpr E& error() & { assert(!has_value()); return *error_; }
  constexpr const E& error() const& { assert(!has_value()); return *error_; }
  constexpr E&& error() && { assert(!has_value()); return std::move(*error_); }

 private:
  std::optional<E> error_;
};

}  // namespace tabvell

// Propagate an error: `TABVELL_TRY(x, parse(text));` declares x or returns the
// error to the caller (whose Result must accept the same error type).
#define TABVELL_CONCAT_INNER(a, b) a##b
#define TABVELL_CONCAT(a, b) TABVELL_CONCAT_INNER(a, b)
#define TABVELL_TRY(var, expr) TABVELL_TRY_IMPL(var, expr, TABVELL_CONCAT(tabvell_try_, __LINE__))
#define TABVELL_TRY_IMPL(var, expr, tmp)                      \
  auto tmp = (expr);                                          \
  if (!tmp) return ::tabvell::Err(std::move(tmp).error());    \
  auto var = std::move(tmp).value()
#define TABVELL_TRY_VOID(expr)                                             \
  do {                                                                     \
    auto tabvell_try_v = (expr);                                           \
    if (!tabvell_try_v) return ::tabvell::Err(std::move(tabvell_try_v).error()); \
  } while (0)
