/*
 * Sorts a file into one of four verdicts by checking existence first, then the digest, then
 * comparing text. judge_file passes file_md5 as a callback to judge_file_digest, so both follow
 * the same rules and hashing is put off until the path is known to exist.
 */
#include "digest/file_verdict.h"

#include <system_error>

#include "common/utf8_text.h"
#include "digest/file_md5.h"

namespace drovanta {

FileVerdict judge_file(std::string_view expected_md5, const std::filesystem::path& path,
                       const PieceListener& on_read) {
  return judge_file_digest(expected_md5, path, [&] { return file_md5(path, on_read); });
}

FileVerdict judge_file_digest(std::string_view expected_md5, const std::filesystem::path& path,
                              const std::function<Expected<std::string>()>& digest_of_file) {
  FileVerdict verdict;
  // Any error reading the metadata counts as "nothing there", as the page sees it.
  std::error_code error;
  // The verdict still holds its default kind, Missing, with all its strings empty.
  if (!std::filesystem::exists(path, error)) return verdict;
  auto digest = digest_of_file();
  if (!digest) {
    verdict.kind = FileVerdict::Kind::Unreadable;
    verdict.error = digest.error();
    return verdict;
  }
  // An expected " 9AF0 " becomes "9af0" before the comparison.
  verdict.expected = lower_case(trim_white_space(expected_md5));
  verdict.actual = lower_case(trim_white_space(*digest));
  verdict.kind =
      verdict.expected == verdict.actual ? FileVerdict::Kind::Valid : FileVerdict::Kind::Mismatch;
  return verdict;
}

}  // namespace drovanta
