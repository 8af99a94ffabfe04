/*
 * Turns the streamed body of a 200 or 206 answer into file bytes with their offsets. from_head
 * settles the kind: a whole file or single range knows its offset and length at once, while a
 * multipart body learns them part by part. add() then passes data through take_data to the
 * caller's callback, and gathers anything else in pending_ for advance_markup, which opens each
 * part through begin_part. A body that stops short is no error to add(), so complete() has to be
 * asked once the stream has ended.
 */
#include "net/range_body.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "common/ascii_text.h"

namespace drovanta {
namespace {

// Part headers are a few short lines; more than this is no multipart body of ours.
constexpr std::size_t kMaxPartHeaderBytes = 8 * 1024;

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The boundary parameter of "multipart/byteranges; boundary=...", quoted or not.
std::optional<std::string> byteranges_boundary(std::string_view content_type) {
  const auto semicolon = content_type.find(';');
  if (!equals_ignoring_case(trimmed(content_type.substr(0, semicolon)), "multipart/byteranges")) {
    return std::nullopt;
  }
  std::string_view rest =
      semicolon == std::string_view::npos ? std::string_view() : content_type.substr(semicolon + 1);
  while (!rest.empty()) {
    const auto end = rest.find(';');
    std::string_view parameter = trimmed(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!starts_with_ignoring_case(parameter, "boundary=")) continue;
    // Nine is the length of "boundary=".
    std::string_view value = parameter.substr(9);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    // MIME allows a boundary at most 70 characters. An empty one would make every "--" a
    // delimiter.
    if (value.empty() || value.size() > 70) return std::nullopt;
    return std::string(value);
  }
  return std::nullopt;
}

Expected<ContentRange> checked_range(const std::optional<ContentRange>& range,
                                     std::uint64_t file_size) {
  if (!range) return fail("a part names no valid Content-Range");
  // `last` is inclusive, so a file of 100 bytes takes ranges up to 99. A range that gives no
  // complete length is held to this bound alone.
  if (range->last >= file_size || (range->complete && *range->complete != file_size)) {
    return fail(fmt::format("a part's range {}-{} is not one of a file of {} bytes", range->first,
                            range->last, file_size));
  }
  return *range;
}

}  // namespace

Expected<RangeBody> RangeBody::from_head(const HttpHead& head, std::uint64_t file_size) {
  if (head.status == 200) {
    // A 200 without a length is let through here; take_data then fails on a byte too many, and
    // complete() stays false on one too few.
    if (head.content_length && *head.content_length != file_size) {
      return fail(fmt::format("the server sent {} bytes for a file of {}", *head.content_length,
                              file_size));
    }
    RangeBody body(Kind::Whole, file_size);
    body.remaining_ = file_size;
    return body;
  }
  if (head.status != 206) return fail("the server answered " + status_text(head.status));
  if (auto boundary = byteranges_boundary(head.content_type)) {
    RangeBody body(Kind::Multipart, file_size);
    // The first delimiter may come without the line break that precedes the others.
    body.boundary_ = "--" + *boundary;
    body.pending_ = "\r\n";
    body.state_ = State::Delimiter;
    return body;
  }
  auto range = checked_range(head.content_range, file_size);
  if (!range) return range.failure();
  RangeBody body(Kind::Single, file_size);
  body.offset_ = range->first;
  // Both ends are included: 0-499 is 500 bytes.
  body.remaining_ = range->last - range->first + 1;
  body.parts_ = 1;
  return body;
}

// The closing delimiter can only be reached after the last part's data has run out, so the state
// alone shows that the parts are whole. The other kinds just count down, and an empty file is
// complete at once.
bool RangeBody::complete() const {
  return kind_ == Kind::Multipart ? state_ == State::End && parts_ > 0 : remaining_ == 0;
}

// Consumes from the front of `piece` and leaves what lies beyond the range. The counters move only
// after the callback has succeeded.
HttpStep RangeBody::take_data(std::string_view& piece, const PlacedBytes& out) {
  const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, piece.size()));
  if (length > 0) {
    if (auto placed = out(offset_, piece.substr(0, length)); !placed) return placed;
  }
  offset_ += length;
  remaining_ -= length;
  piece.remove_prefix(length);
  // In a multipart body the leftover is the next delimiter, which add() hands to the markup
  // reader. In the other kinds nothing may follow.
  if (remaining_ == 0 && kind_ == Kind::Multipart) {
    state_ = State::Delimiter;
  } else if (!piece.empty()) {
    return fail("the server sent more bytes than the range it named");
  }
  return {};
}

HttpStep RangeBody::begin_part(std::string_view headers) {
  std::optional<ContentRange> range;
  while (!headers.empty()) {
    const auto end = headers.find("\r\n");
    const std::string_view line = headers.substr(0, end);
    headers = end == std::string_view::npos ? std::string_view() : headers.substr(end + 2);
    const auto colon = line.find(':');
    // Lines without a colon are skipped. Should Content-Range come twice, the later line replaces
    // the earlier, even when it does not parse.
    if (colon == std::string_view::npos) continue;
    if (equals_ignoring_case(trimmed(line.substr(0, colon)), "content-range")) {
      range = parse_content_range(trimmed(line.substr(colon + 1)));
    }
  }
  auto checked = checked_range(range, file_size_);
  if (!checked) return checked.failure();
  offset_ = checked->first;
  remaining_ = checked->last - checked->first + 1;
  ++parts_;
  state_ = State::Data;
  return {};
}

Expected<std::string> RangeBody::advance_markup() {
  for (;;) {
    if (state_ == State::Delimiter) {
      // The first delimiter may follow a preamble; the others follow their part's data at once.
      const std::string delimiter = parts_ == 0 ? boundary_ : "\r\n" + boundary_;
      const auto at = parts_ == 0 ? pending_.find(delimiter) : 0;
      // The two bytes after the delimiter tell a closing "--" from another part, so both must be
      // there first. With boundary "abc" a later delimiter is "\r\n--abc", 7 bytes, and the check
      // waits for 9.
      if (at == std::string::npos || pending_.size() < at + delimiter.size() + 2) {
        if (pending_.size() > kMaxPartHeaderBytes) return fail("no part delimiter where expected");
        return std::string();
      }
      if (pending_.compare(at, delimiter.size(), delimiter) != 0) {
        return fail("a part does not end at its delimiter");
      }
      if (pending_.compare(at + delimiter.size(), 2, "--") == 0) {
        state_ = State::End;  // what follows the closing delimiter carries nothing
        pending_.clear();
        return std::string();
      }
      pending_.erase(0, at + delimiter.size());
      state_ = State::Headers;
    }
    // The rest of the delimiter line, the part's header lines, a blank line.
    const auto line_end = pending_.find("\r\n");
    const auto headers_end = pending_.find("\r\n\r\n");
    if (line_end == std::string::npos || headers_end == std::string::npos) {
      if (pending_.size() > kMaxPartHeaderBytes) return fail("a part's headers do not end");
      return std::string();
    }
    const std::string_view text(pending_);
    // The length keeps the last header's line break. In "\r\nA: b\r\n\r\n" the breaks are found at
    // 0 and 6, so six characters from 2 on give "A: b\r\n". Without header lines both are equal,
    // the text is empty, and begin_part fails for want of a range.
    auto begun = begin_part(text.substr(line_end + 2, headers_end - line_end));
    if (!begun) return begun.failure();
    // `text` looks into pending_, so the headers are read and the data copied out before the
    // clear.
    std::string data = pending_.substr(headers_end + 4);
    pending_.clear();
    return data;
  }
}

HttpStep RangeBody::add(std::string_view piece, const PlacedBytes& out) {
  // Lives outside the loop because `piece` comes to point into it.
  std::string carried;  // bytes that went through the markup and turned out to be data
  while (!piece.empty()) {
    if (state_ == State::End) return {};
    if (state_ == State::Data) {
      if (auto taken = take_data(piece, out); !taken) return taken;
      continue;
    }
    pending_.append(piece);
    auto data = advance_markup();
    if (!data) return data.failure();
    // The old `carried` may be overwritten now, as its bytes are already in pending_. An empty
    // result means that more input is needed, and it ends the loop.
    carried = std::move(*data);
    piece = carried;
  }
  return {};
}

}  // namespace drovanta
