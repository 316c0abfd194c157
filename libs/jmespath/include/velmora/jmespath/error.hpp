// Errors of parsing and evaluation, and the result type that carries them.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace velmora::jmespath {

enum class ErrorKind {
  Parse,               // "Parse error: {message}"
  InvalidSlice,        // "Invalid slice"
  TooManyArguments,    // "Too many arguments: expected {}, found {}"
  NotEnoughArguments,  // "Not enough arguments: expected {}, found {}"
  UnknownFunction,     // "Call to undefined function {}"
  InvalidType,         // "Argument {} expects type {}, given {}"
  InvalidReturnType,   // "Argument {} must return {} but invocation {} returned {}"
  TooDeep,             // nesting beyond the evaluator's depth budget
  TooLarge,            // "Search builds too many values": more than kMaxSearchValues
  Interrupted,         // "Search interrupted": the host's interrupt hook asked to stop
  Other,               // any other runtime failure, with its own message
};

// A failure at a place in the source text. Offsets, lines and columns count
// code points from 0.
class Error {
 public:
  // offset_bytes is a byte offset into source; it is turned into code points.
  Error(ErrorKind kind, std::string_view source, std::size_t offset_bytes, std::string message);

  static Error parse(std::string_view source, std::size_t offset_bytes, std::string message) {
    return Error(ErrorKind::Parse, source, offset_bytes, std::move(message));
  }

  ErrorKind kind() const noexcept { return data_->kind; }
  bool is_parse_error() const noexcept { return data_->kind == ErrorKind::Parse; }
  const std::string& source() const noexcept { return data_->source; }
  std::size_t offset() const noexcept { return data_->offset; }
  std::size_t line() const noexcept { return data_->line; }
  std::size_t column() const noexcept { return data_->column; }
  // The parser's or the runtime failure's own message.
  const std::string& message() const noexcept { return data_->message; }
  // "Parse error: {message}" or "Runtime error: {message}".
  std::string reason() const;
  // "{reason} (line {line}, column {column})\n{source with a caret line}".
  std::string to_string() const;

 private:
  struct Data {
    ErrorKind kind;
    std::string source;
    std::size_t offset;
    std::size_t line;
    std::size_t column;
    std::string message;
  };
  std::shared_ptr<const Data> data_;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const noexcept { return v_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

}  // namespace velmora::jmespath
