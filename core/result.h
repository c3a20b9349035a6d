#pragma once
// A value or the reason there is none, as one value: how a call that can fail answers.
// Result<T, E> holds a T or an E; Result<void, E> holds nothing or an E. Either is
// made from what it holds (return value; return error; return {} for void's success),
// and tested with ok() or as a condition. Asking value() or error() of the side that is
// not held is a fault of the caller's and throws.
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace core {

template <typename T, typename E>
class Result {
  static_assert(!std::is_same_v<T, E>, "a value and its failure must be told apart by their type");

 public:
  Result(T value) : held_(std::in_place_index<0>, std::move(value)) {}
  Result(E error) : held_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return held_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() { return std::get<0>(held_); }
  const T& value() const { return std::get<0>(held_); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  // The value, or fallback when there is none.
  T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }
  T value_or(T fallback) && { return ok() ? std::move(value()) : std::move(fallback); }

  const E& error() const { return std::get<1>(held_); }

 private:
  std::variant<T, E> held_;
};

template <typename E>
class Result<void, E> {
 public:
  Result() = default;
  Result(E error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }

  const E& error() const { return error_.value(); }

 private:
  std::optional<E> error_;
};

}  // namespace core
