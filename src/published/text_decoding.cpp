/*
 * Turns a response body into UTF-8 with ICU. decode_body_text chooses the source converter, trying
 * the byte-order mark, then the charset from charset_of, then UTF-8, and passes the rest of the
 * body to convert. That function works in rounds through a UTF-16 buffer, with callbacks that
 * replace bad sequences so that they do not end the conversion.
 */
#include "published/text_decoding.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <array>
#include <memory>

#include "common/ascii_text.h"

namespace drovanta {
namespace {

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

std::string_view trim_spaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The table gives each mark's length explicitly because the UTF-32 marks contain zero bytes, which
// would cut a plain C string short.
struct Bom {
  std::string_view bytes;
  const char* encoding;
};

// Longest marks first: the UTF-32LE mark begins with the UTF-16LE one.
constexpr std::array<Bom, 5> kBoms = {{
    {std::string_view("\xFF\xFE\x00\x00", 4), "UTF-32LE"},
    {std::string_view("\x00\x00\xFE\xFF", 4), "UTF-32BE"},
    {std::string_view("\xEF\xBB\xBF", 3), "UTF-8"},
    {std::string_view("\xFF\xFE", 2), "UTF-16LE"},
    {std::string_view("\xFE\xFF", 2), "UTF-16BE"},
}};

// Every malformed or unmappable sequence becomes U+FFFD, whatever the converter's own habit.
void replace_bad_input(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                       UConverterCallbackReason reason, UErrorCode* error) {
  // ICU also calls this on reset, close and clone, where there is no bad input and nothing may be
  // written.
  if (reason != UCNV_UNASSIGNED && reason != UCNV_ILLEGAL && reason != UCNV_IRREGULAR) return;
  static const UChar kReplacement = 0xFFFD;
  *error = U_ZERO_ERROR;
  // ICU's write functions do nothing while an error is set, so it has to be cleared before this
  // call.
  ucnv_cbToUWriteUChars(args, &kReplacement, 1, 0, error);
}

// An unpaired surrogate (from broken UTF-16 input) is written as U+FFFD.
void replace_bad_output(const void*, UConverterFromUnicodeArgs* args, const UChar*, int32_t,
                        UChar32, UConverterCallbackReason reason, UErrorCode* error) {
  if (reason != UCNV_UNASSIGNED && reason != UCNV_ILLEGAL && reason != UCNV_IRREGULAR) return;
  // These are the UTF-8 bytes of U+FFFD, written without conversion, so this callback fits only a
  // UTF-8 target.
  static const char kReplacement[] = "\xEF\xBF\xBD";
  *error = U_ZERO_ERROR;
  ucnv_cbFromUWriteBytes(args, kReplacement, 3, 0, error);
}

Converter open_converter(const std::string& name) {
  if (name.empty()) return nullptr;  // ICU would open the platform's default
  UErrorCode error = U_ZERO_ERROR;
  Converter converter(ucnv_open(name.c_str(), &error));
  // An unknown name gives an empty converter, not an error, so decode_body_text can move on to its
  // next choice.
  if (U_FAILURE(error)) return nullptr;
  return converter;
}

Expected<std::string> convert(std::string_view bytes, UConverter* source, UConverter* target) {
  UErrorCode error = U_ZERO_ERROR;
  ucnv_setToUCallBack(source, &replace_bad_input, nullptr, nullptr, nullptr, &error);
  ucnv_setFromUCallBack(target, &replace_bad_output, nullptr, nullptr, nullptr, &error);
  if (U_FAILURE(error)) return fail(u_errorName(error));

  std::string text;
  text.reserve(bytes.size());
  std::array<UChar, 4096> pivot;
  // Both pointers live outside the loop: after a full output buffer they mark the UTF-16 units
  // already decoded but not yet written, which the next round picks up.
  UChar* pivot_source = pivot.data();
  UChar* pivot_target = pivot.data();
  std::array<char, 16384> buffer;
  const char* next = bytes.data();
  bool reset = true;
  for (;;) {
    char* out = buffer.data();
    error = U_ZERO_ERROR;
    // Only the first round resets the converters; a later reset would lose what they hold between
    // rounds. The flush argument is true throughout because the whole body is present, so a
    // sequence cut off at its end is treated as malformed.
    ucnv_convertEx(target, source, &out, buffer.data() + buffer.size(), &next,
                   bytes.data() + bytes.size(), pivot.data(), &pivot_source, &pivot_target,
                   pivot.data() + pivot.size(), reset, true, &error);
    reset = false;
    text.append(buffer.data(), std::size_t(out - buffer.data()));
    // A full buffer only means another round: 40000 ASCII bytes come out as 16384, 16384 and 7232.
    if (error == U_BUFFER_OVERFLOW_ERROR) continue;
    if (U_FAILURE(error)) return fail(std::string("text decoding failed: ") + u_errorName(error));
    return text;
  }
}

}  // namespace

std::string charset_of(std::string_view content_type) {
  std::size_t start = content_type.find(';');
  while (start != std::string_view::npos) {
    std::size_t end = content_type.find(';', start + 1);
    auto parameter = content_type.substr(
        start + 1, end == std::string_view::npos ? std::string_view::npos : end - start - 1);
    // Moved on before the `continue` lines below, so that a skipped parameter cannot be examined
    // forever.
    start = end;
    auto equals = parameter.find('=');
    if (equals == std::string_view::npos) continue;
    if (!equals_ignoring_case(trim_spaces(parameter.substr(0, equals)), "charset")) continue;
    auto value = trim_spaces(parameter.substr(equals + 1));
    // The length test keeps a lone quote from counting as a pair, which would make size() - 2 wrap
    // around.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
  }
  return {};
}

Expected<std::string> decode_body_text(std::string_view body, std::string_view content_type) {
  Converter source;
  for (const auto& bom : kBoms) {
    if (body.starts_with(bom.bytes)) {
      body.remove_prefix(bom.bytes.size());
      source = open_converter(bom.encoding);
      break;
    }
  }
  // A missing charset gives an empty name, for which open_converter returns nothing, so the UTF-8
  // line below takes over.
  if (!source) source = open_converter(charset_of(content_type));
  if (!source) source = open_converter("UTF-8");
  Converter target = open_converter("UTF-8");
  if (!source || !target) return fail("the text decoder is not available");
  return convert(body, source.get(), target.get());
}

}  // namespace drovanta
