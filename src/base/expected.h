#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace tolvi {

/// Why a step failed, in words for the one place that reports it.
struct Unexpected {
  std::string error;
};

inline Unexpected unexpected(std::string error) { return {std::move(error)}; }

/// The one shape of "a value or the text of why there is none" that the
/// adapters hand up: a small stand-in for C++23's std::expected with a text
/// error, spelled the same way (has_value, value, error, *, ->) so that it can
/// give way to the standard type. Expected<void> says only whether a step
/// worked.
template <typename T>
class [[nodiscard]] Expected {
 public:
  Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Expected(Unexpected failure) : state_(std::in_place_index<1>, std::move(failure.error)) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const std::string& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, std::string> state_;
};

template <>
class [[nodiscard]] Expected<void> {
 public:
  Expected() = default;
  Expected(Unexpected failure) : error_(std::move(failure.error)), has_value_(false) {}

  bool has_value() const { return has_value_; }
  explicit operator bool() const { return has_value_; }
  const std::string& error() const { return error_; }

 private:
  std::string error_;
  bool has_value_ = true;
};

}  // namespace tolvi
