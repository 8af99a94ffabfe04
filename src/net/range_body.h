#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/expected.h"
#include "net/http_client.h"

namespace drovanta {

// Bytes of a file at their offset in it, as a response to a Range request carries them.
using PlacedBytes = std::function<HttpStep(std::uint64_t offset, std::string_view bytes)>;

// Reads the body of an answer to a Range request as it streams in: a 200 (the whole file), a 206
// with one range, or a 206 multipart/byteranges with several. Each part is checked against the
// file's size and handed on with its offset; the parts' own headers never reach the caller.
class RangeBody {
 public:
  // Fails when the head does not describe bytes of a file of `file_size` bytes.
  static Expected<RangeBody> from_head(const HttpHead& head, std::uint64_t file_size);

  HttpStep add(std::string_view piece, const PlacedBytes& out);

  // The server sent the whole file rather than ranges of it.
  bool whole_file() const { return kind_ == Kind::Whole; }
  // Every part announced arrived whole, and a multipart body had parts and its closing line.
  bool complete() const;
  // How many parts the body has begun.
  int parts() const { return parts_; }

 private:
  enum class Kind { Whole, Single, Multipart };
  enum class State { Delimiter, Headers, Data, End };

  RangeBody(Kind kind, std::uint64_t file_size) : kind_(kind), file_size_(file_size) {}
  HttpStep begin_part(std::string_view headers);
  // Moves past delimiters and part headers as far as the pending text allows; returns the bytes
  // after a part's headers, which are its data.
  Expected<std::string> advance_markup();
  HttpStep take_data(std::string_view& piece, const PlacedBytes& out);

  Kind kind_;
  std::uint64_t file_size_;
  std::string boundary_;  // "--" and the boundary, multipart only
  State state_ = State::Data;
  std::string pending_;  // delimiter and header text not yet understood
  std::uint64_t offset_ = 0;
  std::uint64_t remaining_ = 0;
  int parts_ = 0;
};

}  // namespace drovanta
