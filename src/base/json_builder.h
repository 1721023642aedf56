// Reading JSON that may hold very long strings (a model's whole answer)
// without the parser's buffers holding each of them twice more: long string
// literals are decoded here and taken out of the text before the parse, and
// the builder puts them back, moved, where the parser meets their places.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvra::json_detail {

bool IsHighSurrogate(unsigned unit);
bool IsLowSurrogate(unsigned unit);

// A string literal taken out of a JSON text: which one it was, counting
// every string literal (member names too) from 0 in text order, its decoded
// value, where its quotes now stand empty and how many bytes went.
struct LiftedString {
  size_t ordinal;
  std::string value;
  size_t at;  // offset of the closing quote in the shortened text
  size_t removed;
};

// Takes each string literal of at least `minBytes` between its quotes out
// of `text`, leaving its quotes, an empty literal; nothing else moves but
// the text after it. (Blanks in its place would cost as much again: the
// parser keeps every byte it reads for its error messages.) A literal the
// parser would refuse (a control character, a bad escape, ill-formed
// UTF-8) stays, for the parser to report.
std::vector<LiftedString> LiftLongStrings(std::string& text, size_t minBytes);

// The column of an error message from a parse of the shortened `text` at
// byte `at`, as it was in the text before: literals taken out earlier on
// that line count again.
size_t OriginalColumn(std::string_view text, const std::vector<LiftedString>& lifted, size_t at,
                      size_t column);

// Builds the parsed value from the parser's events as the library's own
// builder does, except that strings are moved rather than copied and the
// lifted literals are put back in their places.
class MovingBuilder {
 public:
  using Json = nlohmann::json;

  MovingBuilder(Json& root, std::vector<LiftedString>& lifted) : root_(root), lifted_(lifted) {}

  bool null() { return Add(nullptr); }
  bool boolean(bool value) { return Add(value); }
  bool number_integer(Json::number_integer_t value) { return Add(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return Add(value); }
  bool number_float(Json::number_float_t value, const Json::string_t&) { return Add(value); }
  bool string(Json::string_t& value) { return Add(Take(value)); }
  bool binary(Json::binary_t& value) { return Add(Json::binary(std::move(value))); }
  bool start_object(std::size_t) { return Open(Json::object()); }
  bool start_array(std::size_t) { return Open(Json::array()); }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }
  // A repeated member name replaces the earlier value.
  bool key(Json::string_t& name) {
    key_ = Take(name);
    return true;
  }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& error) {
    throw error;
  }

 private:
  // The string the parser read, or the lifted one whose place it was.
  std::string Take(std::string& read);
  // Places `value` in the innermost open array or object, or as the root;
  // returns where it went. Only the innermost open container grows, so the
  // open ones never move.
  Json* Place(Json value);
  bool Add(Json value) {
    Place(std::move(value));
    return true;
  }
  bool Open(Json container) {
    open_.push_back(Place(std::move(container)));
    return true;
  }
  bool Close() {
    open_.pop_back();
    return true;
  }

  Json& root_;
  std::vector<LiftedString>& lifted_;
  size_t nextLifted_ = 0;
  size_t strings_ = 0;  // string literals met so far
  std::vector<Json*> open_;
  std::string key_;
};

}  // namespace kelvra::json_detail
