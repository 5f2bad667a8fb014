// pp::Result<T>: the value a reader produced, or the one-line reason it could not.
//
// Readers never throw and keep no global error state: every failure travels back as an
// Error whose message starts lower-case and says what is wrong, with the offsets involved.
#pragma once

#include <cstdlib>
#include <string>
#include <utility>
#include <variant>

namespace pp {

struct Error {
  std::string message;
};

template <class T>
class Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Asking for the value of a failed result (or the error of a good one) is a bug in the
  // caller, not a property of the input: it stops the program rather than reading garbage.
  const T& value() const& { return *checked(std::get_if<0>(&state_)); }
  T& value() & { return *checked(std::get_if<0>(&state_)); }
  T&& value() && { return std::move(*checked(std::get_if<0>(&state_))); }
  const Error& error() const { return *checked(std::get_if<1>(&state_)); }

 private:
  template <class P>
  static P* checked(P* p) {
    if (p == nullptr) std::abort();
    return p;
  }

  std::variant<T, Error> state_;
};

// Result of a step that produces nothing but can fail.
struct Done {};
using Status = Result<Done>;

inline Status ok_status() { return Done{}; }

}  // namespace pp
