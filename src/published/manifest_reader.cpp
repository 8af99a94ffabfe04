/*
 * Turns a list of file entries into FileManifest values, from raw text or from JSON that is
 * already parsed. Raw text passes through nlohmann's SAX events into DocumentSax, whose faults
 * name a line and column; parsed JSON is walked element by element, and its faults name the
 * entry's index. Both paths reduce values to a Scalar and feed an EntryReader, so the field rules
 * are the same. An entry is started, fed its values and then finished; the first fault ends the
 * read.
 */
#include <bitset>
#include <iterator>
#include <optional>

#include <fmt/format.h>

#include "published/file_manifest.h"

namespace drovanta {
namespace {

// The order is also that of the values in the array form, of kFieldNames and of the bits in
// EntryReader::seen_, so the three change together. kFieldCount must stay last.
enum Field { kName, kUrl, kMd5, kSize, kFieldCount };
constexpr const char* kFieldNames[kFieldCount] = {"name", "url", "md5", "size"};

std::optional<Field> field_of(std::string_view key) {
  for (int field = 0; field < kFieldCount; ++field) {
    if (key == kFieldNames[field]) return Field(field);
  }
  return std::nullopt;
}

// One JSON value as the reader sees it, before it is checked against the field it fills.
struct Scalar {
  enum Kind { Null, Boolean, Negative, Unsigned, Float, String, Object, Array } kind;
  std::uint64_t unsigned_value = 0;
  // Borrowed from the parser's buffer or the Json value, so a Scalar must be used up before either
  // changes. Null for a Float from parsed JSON, whose spelling is gone.
  const std::string* text = nullptr;  // the string, or the number as written for a Float
};

const char* kind_name(Scalar::Kind kind) {
  switch (kind) {
    case Scalar::Null:
      return "null";
    case Scalar::Boolean:
      return "a boolean";
    case Scalar::Negative:
      return "a negative number";
    case Scalar::Unsigned:
      return "an integer";
    case Scalar::Float:
      return "a number";
    case Scalar::String:
      return "a string";
    case Scalar::Object:
      return "an object";
    case Scalar::Array:
      return "an array";
  }
  return "a value";
}

// Fills one field of an entry, or says why the value does not fit it.
Expected<void> fill_field(FileManifest& entry, Field field, const Scalar& value) {
  if (field != kSize) {
    if (value.kind != Scalar::String) {
      return fail(fmt::format("`{}` must be a string, found {}", kFieldNames[field],
                              kind_name(value.kind)));
    }
    std::string& target = field == kName ? entry.name : field == kUrl ? entry.url : entry.md5;
    target = *value.text;
    return {};
  }
  switch (value.kind) {
    case Scalar::Unsigned:
      entry.size = value.unsigned_value;
      return {};
    case Scalar::Negative:
      return fail("`size` must not be negative");
    case Scalar::Float: {
      if (!value.text) {
        return fail("`size` must be an unsigned 64-bit integer, found a floating-point number");
      }
      // The reader turns integers beyond 64 bits into floating-point numbers.
      bool written_as_integer = value.text->find_first_of(".eE") == std::string::npos;
      // 18446744073709551616, one above the 64-bit maximum, has none of these characters and is
      // reported as out of range, while 1.5 and 1e3 are refused for their form.
      return fail(written_as_integer ? "`size` is out of range for an unsigned 64-bit integer"
                                     : "`size` must be an integer without fraction or exponent");
    }
    default:
      return fail(
          fmt::format("`size` must be an unsigned integer, found {}", kind_name(value.kind)));
  }
}

// Checks one element's values as they arrive, object form or four-value array form.
class EntryReader {
 public:
  // The reset clears the fields, seen bits and count of the previous entry, so one reader can
  // serve a whole document. The form is set after it, or it would be wiped.
  void start_object() {
    *this = EntryReader();
    as_array_ = false;
  }
  void start_array() {
    *this = EntryReader();
    as_array_ = true;
  }
  bool as_array() const { return as_array_; }

  // Object form: the key of the next value. Unknown keys are skipped by the caller.
  Expected<void> key(std::string_view key, bool reject_duplicates) {
    current_ = field_of(key);
    // A bit in seen_ means a value was accepted, so a second `name` fails at its key, before its
    // value is read.
    if (current_ && reject_duplicates && seen_[*current_]) {
      return fail(fmt::format("duplicate field `{}`", kFieldNames[*current_]));
    }
    return {};
  }
  bool wants_value() const { return as_array_ || current_.has_value(); }

  // In object form the caller must have passed a key and found wants_value() true, since current_
  // is dereferenced here without a test.
  Expected<void> value(const Scalar& value) {
    Field field;
    if (as_array_) {
      // Tested before the cast and the increment, so a fifth value fails here; Field(4) would
      // index past the end of kFieldNames.
      if (count_ == kFieldCount) {
        return fail("an entry written as an array must hold exactly 4 values, found more");
      }
      field = Field(count_++);
    } else {
      field = *current_;
    }
    if (auto filled = fill_field(entry_, field, value); !filled) return filled;
    seen_.set(field);
    return {};
  }

  // Call it at the entry's closing bracket. An array of three values is refused by its count; an
  // object is checked in Field order, so one holding just `size` is told that `name` is missing.
  Expected<FileManifest> finish() const {
    if (as_array_ && count_ != kFieldCount) {
      return fail(
          fmt::format("an entry written as an array must hold exactly 4 values, found {}", count_));
    }
    for (int field = 0; field < kFieldCount; ++field) {
      if (!seen_[field]) return fail(fmt::format("missing field `{}`", kFieldNames[field]));
    }
    return entry_;
  }

 private:
  FileManifest entry_;
  std::bitset<kFieldCount> seen_;
  std::optional<Field> current_;
  int count_ = 0;
  bool as_array_ = false;
};

// ---- The server's document: nlohmann's SAX events, with the position of every fault. ----

struct TextPosition {
  std::size_t line = 1;
  std::size_t column = 0;  // characters read on the current line, as nlohmann counts them
};

// A character iterator that keeps the line and column of the last character the parser read.
class PositionIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  // The parser copies its iterators, so the count lives outside them and the copies advance one
  // shared TextPosition, which must outlive them.
  PositionIterator(const char* at, TextPosition* position) : at_(at), position_(position) {}
  reference operator*() const { return *at_; }
  PositionIterator& operator++() {
    if (*at_ == '\n') {
      ++position_->line;
      position_->column = 0;
    } else {
      ++position_->column;
    }
    ++at_;
    return *this;
  }
  PositionIterator operator++(int) {
    auto before = *this;
    ++*this;
    return before;
  }
  bool operator==(const PositionIterator& other) const { return at_ == other.at_; }

 private:
  const char* at_;
  TextPosition* position_;
};

std::string with_position(const std::string& reason, std::size_t line, std::size_t column) {
  return fmt::format("{} at line {}, column {}", reason, line, column);
}

// Reads the decimal number at the front of `text` and drops it; nullopt when there is none.
std::optional<std::size_t> take_number(std::string_view& text) {
  std::size_t digits = 0;
  std::size_t number = 0;
  // Eighteen digits stay below 10^18, which fits in 64 bits. A longer run leaves its remaining
  // digits in `text`, so the caller's next take_prefix fails.
  while (digits < text.size() && digits < 18 && text[digits] >= '0' && text[digits] <= '9') {
    number = number * 10 + std::size_t(text[digits] - '0');
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  text.remove_prefix(digits);
  return number;
}

bool take_prefix(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// nlohmann says "[json.exception.parse_error.101] parse error at line 1, column 2: <reason>";
// the description puts the position at the end like every other fault of the reader.
std::string describe_syntax_error(std::string_view what, const TextPosition& fallback) {
  auto at = what.find(" at line ");
  if (at != std::string_view::npos) {
    // 9 is the length of " at line ". For the message above, rest starts as "1, column 2:
    // <reason>" and is eaten from the front until the reason is left.
    auto rest = what.substr(at + 9);
    auto line = take_number(rest);
    auto column = take_prefix(rest, ", column ") ? take_number(rest) : std::nullopt;
    if (line && column && take_prefix(rest, ": ")) {
      return with_position(std::string(rest), *line, *column);
    }
  }
  // Messages without a position end here, such as the one for 1e999, which overflows a double.
  // They keep nlohmann's full text and take the iterator's position.
  return with_position(std::string(what), fallback.line, fallback.column);
}

// Gets the events in document order; returning false stops the parse. where_ goes from Top to List
// at the outer bracket, to Entry and back for an element, and to Done at the end. A fault is
// placed at the last character read, which can be one past a number, as the lexer looks ahead to
// find its end.
class DocumentSax {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  explicit DocumentSax(const TextPosition& position) : position_(position) {}

  bool null() { return value({Scalar::Null}); }
  bool boolean(bool) { return value({Scalar::Boolean}); }
  bool number_integer(number_integer_t number) {
    // Only negative integers arrive here; "-0" is zero.
    if (number == 0) return value({Scalar::Unsigned, 0});
    return value({Scalar::Negative});
  }
  bool number_unsigned(number_unsigned_t number) { return value({Scalar::Unsigned, number}); }
  bool number_float(number_float_t, const string_t& written) {
    return value({Scalar::Float, 0, &written});
  }
  bool string(string_t& text) { return value({Scalar::String, 0, &text}); }
  bool binary(binary_t&) { return value({Scalar::Null}); }  // not produced by text input

  bool start_object(std::size_t) {
    // The value of an unknown key is swallowed to its full depth. For the entry {"x": {"y": [1]}},
    // skip_depth_ goes 1, 2, 1, 0 and the entry sees none of it.
    if (skip_depth_ > 0 || skipping_value()) return enter_skipped();
    if (where_ == Where::List) {
      entry_.start_object();
      where_ = Where::Entry;
      return true;
    }
    return value({Scalar::Object});
  }
  bool start_array(std::size_t) {
    if (skip_depth_ > 0 || skipping_value()) return enter_skipped();
    if (where_ == Where::Top) {
      where_ = Where::List;
      return true;
    }
    if (where_ == Where::List) {
      entry_.start_array();
      where_ = Where::Entry;
      return true;
    }
    return value({Scalar::Array});
  }
  bool key(string_t& key) {
    // Keys inside a skipped container are not the entry's own, so they may repeat or be called
    // `name` without effect.
    if (skip_depth_ > 0) return true;
    auto known = entry_.key(key, true);
    if (!known) return fault(known.error());
    skip_next_ = !entry_.wants_value();
    return true;
  }
  bool end_object() { return end_container(); }
  bool end_array() { return end_container(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    if (!error_) error_ = describe_syntax_error(error.what(), position_);
    return false;
  }

  Expected<Manifest> result() {
    // A recorded fault outweighs the entries gathered before it. The manifest is moved out, so
    // call this once, after the parse.
    if (error_) return fail(*error_);
    return std::move(manifest_);
  }

 private:
  enum class Where { Top, List, Entry, Done };

  bool skipping_value() const { return where_ == Where::Entry && skip_next_; }

  bool enter_skipped() {
    ++skip_depth_;
    return true;
  }

  bool end_container() {
    if (skip_depth_ > 0) {
      // If the unknown key is the entry's last and the next entry is an array, no key() call would
      // reset skip_next_, and that entry's first value would be dropped. So it is cleared here.
      if (--skip_depth_ == 0) skip_next_ = false;
      return true;
    }
    if (where_ == Where::Entry) {
      auto entry = entry_.finish();
      if (!entry) return fault(entry.error());
      manifest_.push_back(std::move(*entry));
      where_ = Where::List;
      return true;
    }
    where_ = Where::Done;  // the end of the list itself
    return true;
  }

  bool value(const Scalar& scalar) {
    if (skip_depth_ > 0) return true;
    switch (where_) {
      case Where::Top:
        return fault(
            fmt::format("expected an array of file entries, found {}", kind_name(scalar.kind)));
      case Where::List:
        return fault(
            fmt::format("expected a file entry (an object or an array of 4 values), "
                        "found {}",
                        kind_name(scalar.kind)));
      case Where::Entry:
        if (skip_next_) {
          skip_next_ = false;
          return true;
        }
        if (auto filled = entry_.value(scalar); !filled) return fault(filled.error());
        return true;
      case Where::Done:
        break;
    }
    return fault("unexpected value after the manifest");
  }

  bool fault(const std::string& reason) {
    error_ = with_position(reason, position_.line, position_.column);
    return false;
  }

  const TextPosition& position_;
  Where where_ = Where::Top;
  EntryReader entry_;
  bool skip_next_ = false;  // the value of an unknown key comes next
  int skip_depth_ = 0;      // depth inside a skipped object or array
  Manifest manifest_;
  std::optional<std::string> error_;
};

// ---- An already parsed value (the command argument). ----

Scalar scalar_of(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string:
      return {Scalar::String, 0, value.get_ptr<const std::string*>()};
    case Json::value_t::number_unsigned:
      return {Scalar::Unsigned, value.get<std::uint64_t>()};
    case Json::value_t::number_integer: {
      // Json built in code from a signed integer can hold a non-negative number under this type,
      // so 5 becomes Unsigned and is accepted as a size.
      auto number = value.get<std::int64_t>();
      if (number >= 0) return {Scalar::Unsigned, std::uint64_t(number)};
      return {Scalar::Negative};
    }
    case Json::value_t::number_float:
      return {Scalar::Float};
    case Json::value_t::boolean:
      return {Scalar::Boolean};
    case Json::value_t::object:
      return {Scalar::Object};
    case Json::value_t::array:
      return {Scalar::Array};
    default:
      return {Scalar::Null};
  }
}

Expected<FileManifest> read_entry(const Json& element) {
  EntryReader entry;
  if (element.is_object()) {
    entry.start_object();
    for (const auto& [key, value] : element.items()) {
      // A parsed object holds a key once, so there are no duplicates left to reject.
      if (auto known = entry.key(key, false); !known) return known.failure();
      if (!entry.wants_value()) continue;
      if (auto filled = entry.value(scalar_of(value)); !filled) return filled.failure();
    }
  } else if (element.is_array()) {
    entry.start_array();
    for (const auto& value : element) {
      if (auto filled = entry.value(scalar_of(value)); !filled) return filled.failure();
    }
  } else {
    return fail(fmt::format("expected a file entry (an object or an array of 4 values), found {}",
                            kind_name(scalar_of(element).kind)));
  }
  return entry.finish();
}

}  // namespace

Expected<Manifest> read_manifest_document(std::string_view text) {
  TextPosition position;
  DocumentSax sax(position);
  PositionIterator begin(text.data(), &position);
  PositionIterator end(text.data() + text.size(), &position);
  // sax_parse is strict by default, so text after the closing bracket is a syntax error too.
  bool accepted = Json::sax_parse(begin, end, &sax);
  auto manifest = sax.result();
  // When the parser stops without a recorded fault, the entries read so far must not pass for a
  // whole manifest.
  if (!accepted && manifest.ok()) return fail(with_position("invalid manifest", 1, 0));
  return manifest;
}

Expected<Manifest> read_manifest_json(const Json& value) {
  if (!value.is_array()) {
    return fail(fmt::format("expected an array of file entries, found {}",
                            kind_name(scalar_of(value).kind)));
  }
  Manifest manifest;
  manifest.reserve(value.size());
  // An empty array gives an empty manifest. The index counts from 0, so "entry 2: missing field
  // `md5`" is about the third element.
  for (std::size_t index = 0; index < value.size(); ++index) {
    auto entry = read_entry(value[index]);
    if (!entry) return fail(fmt::format("entry {}: {}", index, entry.error()));
    manifest.push_back(std::move(*entry));
  }
  return manifest;
}

}  // namespace drovanta
