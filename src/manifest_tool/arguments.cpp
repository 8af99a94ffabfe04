/*
 * Turns the tool's arguments into a ToolRequest, or into a Failure whose text tells the user what
 * was wrong, and supplies the help texts. The first argument picks a parser; that parser runs
 * CommandLine::read with two callbacks, one telling which options take a value and one storing
 * what was read. Checks that concern several options together wait until reading has ended, so
 * options may come in any order. A request for help is answered after reading but before those
 * checks, so it needs none of the required arguments.
 */
#include "manifest_tool/arguments.h"

#include <charconv>

#include <fmt/format.h>

#include "common/utf8_path.h"
#include "manifest_tool/name_filter.h"
#include "manifest_tool/shown_name.h"

namespace drovanta {
namespace {

// Shown alone by usage_text() and between kToolIntro and kToolHelp by help_text(""). It is not
// used as a format string, so braces in it would be printed as they stand. An option added to a
// parser below has to be added here by hand.
constexpr const char* kUsage =
    "Usage:\n"
    "  drovanta-manifest build DIR --base-url URL [--output FILE] [--exclude GLOB]...\n"
    "                          [--blocks OUTDIR [--block-threshold MIB]]\n"
    "  drovanta-manifest check MANIFEST DIR [--key KEY] [--url] [--url-timeout SECONDS]\n"
    "                          [--exclude GLOB]... [--blocks OUTDIR [--block-threshold MIB]]\n"
    "                          [--mirrors FILE [--deep] [--base-url URL]]\n"
    "  drovanta-manifest mirrors --base URL [--base URL]... --output FILE\n"
    "  drovanta-manifest release --version V (--windows EXE | --linux BIN)...\n"
    "                            --base-url URL [--page URL] --output FILE\n"
    "  drovanta-manifest check --release FILE [--key KEY] [--windows EXE] [--linux BIN]\n"
    "                          [--url] [--url-timeout SECONDS]\n"
    "  drovanta-manifest help [build | check | mirrors | release]\n"
    "  drovanta-manifest --version\n";

// Ends with an empty line because kUsage is joined straight onto it.
constexpr const char* kToolIntro =
    "drovanta-manifest builds and checks the file manifest of a Drovanta Launcher game server\n"
    "(tre/required-files.json): the list of every file a player's installation holds; and the\n"
    "release document the launcher updates itself from.\n"
    "\n";

// Begins with an empty line because kUsage, which comes before it, ends with a single line end.
constexpr const char* kToolHelp =
    "\n"
    "Commands:\n"
    "  build   hash every file under DIR and write the manifest the launcher reads\n"
    "  check   verify DIR, and with --url the file server and with --mirrors its mirrors,\n"
    "          against a manifest; or with --release the launcher's executables against a\n"
    "          release document\n"
    "  mirrors write the list of mirrors the launcher reads beside the manifest\n"
    "  release write the release document that names the launcher's executables\n"
    "\n"
    "Run 'drovanta-manifest COMMAND --help' (build, check, mirrors, release) for a command's\n"
    "options and exit statuses. Exit status 2 always means a usage error.\n"
    "\n"
    "Example:\n"
    "  drovanta-manifest build /srv/game --base-url https://files.example.org/game \\\n"
    "      --output /srv/www/tre/required-files.json\n"
    "  drovanta-manifest check /srv/www/tre/required-files.json /srv/game --url \\\n"
    "      --key minisign.pub\n"
    "  drovanta-manifest release --version 0.2.0 --windows drovanta-launcher.exe \\\n"
    "      --base-url https://files.example.org/launcher --output /srv/www/launcher/release.json\n";

// Shared by both commands' help: what --exclude takes and what is left out anyway.
constexpr const char* kExcludeHelp =
    "  --exclude GLOB   leave out every file and folder the pattern matches (repeatable), a\n"
    "                   folder with everything in it. Patterns are matched against the name\n"
    "                   relative to DIR with '/' between folders, letter case counting:\n"
    "                   '*' matches any characters but '/', '?' one character, and a part\n"
    "                   '**' any number of folders. A pattern without '/' matches a file or\n"
    "                   folder of that name at any depth ('*.bak', 'cache'); one with '/' the\n"
    "                   whole name ('data/*.tmp', 'logs/**/*.txt'; a leading '/' anchors a\n"
    "                   single name: '/notes.txt'). A trailing '/' matches folders only.\n"
    "                   Version-control folders (.git, .svn, .hg) are always left out.\n";

// Shared by both commands' help: the block indexes.
constexpr const char* kBlocksHelp =
    "  --blocks OUTDIR  {}\n"
    "  --block-threshold MIB\n"
    "                   files of at least MIB mebibytes (a whole number, 0 to 1048576; default\n"
    "                   4) have a block index; only with --blocks\n";

// Fills the "{}" of kBlocksHelp in build's help. The first line has no indent since it continues
// the "--blocks OUTDIR" line; the later ones carry 19 blanks to stay in the same column. There is
// no line end at the close, as kBlocksHelp has one after its "{}".
constexpr const char* kBuildBlocksText =
    "also write a block index for every file of at least the threshold\n"
    "                   to OUTDIR/NAME.blocks, from the same read as its MD5, each file replaced\n"
    "                   whole as the manifest is (docs/block-index.md has the format). Publish\n"
    "                   OUTDIR so that an entry's index is at its url followed by \".blocks\".\n"
    "                   OUTDIR is made when missing and never listed. Indexes of files now\n"
    "                   below the threshold or gone are left as they are: remove them, or empty\n"
    "                   OUTDIR before the build";

// Fills the same place in kBlocksHelp for check's help, so it follows the same layout: no indent
// on the first line and no line end at the close.
constexpr const char* kCheckBlocksText =
    "also check the block indexes in OUTDIR: each NAME.blocks found must\n"
    "                   match its entry (size, MD5) and its file block by block, and a file of\n"
    "                   at least the threshold must have one";

// A format string: help_text() puts kExcludeHelp in the first "{}" and the finished block options
// in the second, so their order matters. Both inserted texts end with their own line end, which is
// why none follows the braces here. A literal brace added to this text would have to be doubled.
constexpr const char* kBuildHelp =
    "Usage: drovanta-manifest build DIR --base-url URL [--output FILE] [--exclude GLOB]...\n"
    "                                [--blocks OUTDIR [--block-threshold MIB]]\n"
    "\n"
    "Hashes every file under DIR on all processor cores and writes the manifest the launcher\n"
    "reads: a JSON array with one object per file, sorted by name (byte order), with the keys\n"
    "  name  the path relative to DIR, '/' between folders\n"
    "  url   URL, one '/', then the name with each part percent-encoded (RFC 3986)\n"
    "  md5   the MD5 digest, 32 lower-case hexadecimal digits\n"
    "  size  the length in bytes\n"
    "indented by two blanks, non-ASCII characters as UTF-8, ending with a line end. The same\n"
    "files always give the same bytes. Progress and notes go to standard error: what was left\n"
    "out, and one warning line naming the files and folders listed whose names begin with a\n"
    "dot (.env, .cache/), which are published unless an --exclude pattern leaves them out.\n"
    "Block indexes beside their files (NAME.blocks beside NAME, as --blocks DIR writes them)\n"
    "are never listed, with or without --blocks, and said so.\n"
    "\n"
    "Options:\n"
    "  --base-url URL   where DIR is served; http:// or https://\n"
    "  -o, --output FILE\n"
    "                   write the manifest to FILE: after hashing, to a temporary file beside it\n"
    "                   (FILE.<hex>.tmp), flushed to the disk and then renamed over FILE, so FILE\n"
    "                   is replaced whole or not at all; the temporary file is removed when the\n"
    "                   tool is interrupted (Ctrl+C, SIGTERM). Without it the manifest goes to\n"
    "                   standard output. FILE, FILE.minisig and the temporary file are not listed\n"
    "                   when they lie inside DIR. FILE's folder must exist.\n"
    "{}"
    "{}"
    "  -h, --help       show this help\n"
    "\n"
    "A manifest larger than the launcher reads (64 MiB) is refused and not written.\n"
    "Links are followed when they stay inside DIR; each folder is listed once, under its own\n"
    "name: a link to a folder listed already is not followed, and named (\"not followed:\").\n"
    "Refused, each named, and nothing written:\n"
    "names the launcher would refuse or change (a \"..\" part, a drive letter, white space at\n"
    "either end, a '\\'), names a player's Windows cannot store (< > : \" | ? *, control\n"
    "characters, a part ending in a dot or a blank, CON, PRN, AUX, NUL, COM1-9, LPT1-9 with or\n"
    "without an extension), names that are not valid Unicode, names that differ only in letter\n"
    "case, links leading outside DIR or to a folder that holds them, and anything that is\n"
    "neither a file nor a folder.\n"
    "\n"
    "Exit status:\n"
    "  0  the manifest was written\n"
    "  1  names were refused, a file could not be read, the manifest or a block index could\n"
    "     not be written, or the manifest would be too large\n"
    "  2  usage error: bad arguments, a bad base URL, DIR missing or not a folder\n"
    "\n"
    "Example:\n"
    "  drovanta-manifest build ./game --base-url https://files.example.org/game \\\n"
    "      --output ./www/tre/required-files.json\n";

// Also a format string, with the same two places in the same order as kBuildHelp, and the same
// need to double literal braces. The range of 1 to 300 seconds given here is enforced by
// url_time_limit(), so the two must be changed together.
constexpr const char* kCheckHelp =
    "Usage: drovanta-manifest check MANIFEST DIR [--key KEY] [--url] [--url-timeout SECONDS]\n"
    "                                [--exclude GLOB]... [--blocks OUTDIR [--block-threshold "
    "MIB]]\n"
    "       drovanta-manifest check --release FILE [--key KEY] [--windows EXE] [--linux BIN]\n"
    "                                [--url] [--url-timeout SECONDS]\n"
    "\n"
    "Reads MANIFEST as the launcher reads the server's document (a byte-order mark decides the\n"
    "encoding, else UTF-8; at most 64 MiB) and checks DIR against it as the launcher does,\n"
    "all processor cores hashing. Prints one line per problem, then a summary:\n"
    "  twice: NAME (entries N and M)       one name in two entries: fetched twice\n"
    "  not an MD5: NAME (TEXT)             the md5 is not 32 hexadecimal digits\n"
    "  missing: NAME                       nothing at the entry's path\n"
    "  cannot read: NAME (REASON)          it cannot be hashed (a folder, no permission)\n"
    "  wrong digest: NAME (manifest MD5, file MD5)\n"
    "  wrong size: NAME (manifest N bytes, file M bytes)\n"
    "  extra file: NAME                    a file under DIR that no entry names\n"
    "  url unreachable|url status|url size: NAME (...)   with --url; a URL that gives no\n"
    "                                      answer in time is \"no answer within N s\"\n"
    "  missing block index: NAME           with --blocks; a file of at least the threshold\n"
    "  bad block index: NAME (REASON)      with --blocks; the index is not one the launcher\n"
    "                                      takes for the entry (format, size, MD5)\n"
    "  wrong block index: NAME (block N of M does not match the file)\n"
    "  missing signature: MANIFEST.minisig  with --key\n"
    "  bad signature: MANIFEST.minisig: REASON   with --key; malformed, made by another key,\n"
    "                                      or not over these bytes: the launcher refuses it\n"
    "  mirror missing|mirror status|mirror unreachable|mirror wrong size: NAME (... from URL)\n"
    "                                      with --mirrors; URL is the entry's URL on a mirror\n"
    "  mirror wrong MD5: NAME (manifest MD5, MD5 from URL)   with --mirrors --deep\n"
    "Digests are compared as the launcher compares them: trimmed and lower-cased. Links leading\n"
    "outside DIR are not followed in the search for extra files; MANIFEST itself, its\n"
    ".minisig, what --exclude leaves out and block indexes beside their files\n"
    "(NAME.blocks beside NAME) are not extra files.\n"
    "\n"
    "Options:\n"
    "  --key KEY        also verify MANIFEST.minisig as the launcher does, with KEY: the\n"
    "                   public key the launcher is built with, a file (minisign.pub) or its\n"
    "                   \"RW...\" line. A verified signature is named on standard output with\n"
    "                   its key id and trusted comment. Without --key, a MANIFEST.minisig that\n"
    "                   is there is only noted on standard error, not verified.\n"
    "  --url            also send a HEAD request for each entry's URL (16 at a time, redirects\n"
    "                   followed): it must answer 2xx with a Content-Length equal to the size\n"
    "  --url-timeout SECONDS\n"
    "                   how long each HEAD request may take, 1 to 300 (default 5); with\n"
    "                   --deep, how long each GET may wait for a byte\n"
    "  --mirrors FILE   also check each mirror of the mirror list FILE (as 'mirrors' writes\n"
    "                   it): every entry whose URL lies under the origin's base must answer a\n"
    "                   HEAD request at the mirror's base plus the same rest, 2xx with a\n"
    "                   Content-Length equal to the size (8 requests at a time across all\n"
    "                   mirrors). One line per mirror tells how many entries differ. With --key,\n"
    "                   FILE.minisig is verified too, as the launcher verifies it\n"
    "  --deep           with --mirrors, also download each entry from each mirror and compare\n"
    "                   its MD5\n"
    "  --base-url URL   with --mirrors, the origin's base URL the manifest was built with;\n"
    "                   without it, the base most entries' URLs begin with, as build writes them\n"
    "{}"
    "{}"
    "  -h, --help       show this help\n"
    "\n"
    "Exit status:\n"
    "  0  no problem\n"
    "  1  problems were found\n"
    "  2  usage error, or MANIFEST cannot be read or is not a valid manifest, or DIR is missing\n"
    "     or not a folder\n"
    "\n"
    "With --release, reads FILE as the launcher reads the release document and compares each\n"
    "executable given with its system's entry:\n"
    "  size differs: SYSTEM (document N bytes, FILE M bytes)\n"
    "  SHA-256 differs: SYSTEM (document DIGEST, FILE DIGEST)\n"
    "  url unreachable|url status|url size: SYSTEM (...)   with --url, as above\n"
    "A warning, not a problem, tells of an executable given for a system the document does not\n"
    "name, and of an entry no executable was given for.\n"
    "\n"
    "Options with --release (--key, --url and --url-timeout as above; --key checks\n"
    "FILE.minisig with the launcher's release key):\n"
    "  --release FILE   the release document to check instead of a manifest and DIR\n"
    "  --windows EXE, --linux BIN\n"
    "                   the executable to compare with the document's entry for that system\n"
    "Exit statuses as above; 2 also when FILE is not a valid release document or an executable\n"
    "given cannot be read.\n"
    "\n"
    "Example:\n"
    "  drovanta-manifest check ./www/tre/required-files.json ./game --url\n"
    "  drovanta-manifest check --release ./www/launcher/release.json \\\n"
    "      --windows drovanta-launcher.exe --url\n";

// Returned as it stands, without formatting. Of what it describes, parse_mirrors() itself checks
// that at least one --base and an --output were given; it passes the bases on as typed.
constexpr const char* kMirrorsHelp =
    "Usage: drovanta-manifest mirrors --base URL [--base URL]... --output FILE\n"
    "\n"
    "Writes the mirror list the launcher reads beside the manifest: hosts that serve the same\n"
    "tree of files as the file server, each under its own base URL. The launcher fetches an\n"
    "entry whose URL begins with the file server's base from each mirror's base followed by the\n"
    "same rest. docs/mirrors.md describes the format. Publish FILE as tre/mirrors.json beside\n"
    "the manifest; when the launcher is built with a manifest key, sign it with the same key\n"
    "(minisign -Sm FILE) and publish FILE.minisig beside it, or the launcher ignores the list.\n"
    "\n"
    "Options:\n"
    "  --base URL       a mirror's base URL (repeatable, up to 32): http:// or https://, a\n"
    "                   host, no query (?) or fragment (#); trailing slashes are dropped\n"
    "  -o, --output FILE\n"
    "                   write the list to FILE, replaced whole or not at all as by build\n"
    "  -h, --help       show this help\n"
    "\n"
    "Exit status:\n"
    "  0  the list was written\n"
    "  1  the list could not be written\n"
    "  2  usage error: bad arguments, a bad base URL, a base given twice\n"
    "\n"
    "Example:\n"
    "  drovanta-manifest mirrors --base https://mirror-1.example.org/game \\\n"
    "      --base http://203.0.113.7:8080 --output /srv/www/tre/mirrors.json\n"
    "  minisign -Sm /srv/www/tre/mirrors.json\n";

// Must not be passed through fmt::format as the build and check texts are: the braces around
// "url", "size" and "sha256" are literal, and formatting would take them for a replacement field
// and fail.
constexpr const char* kReleaseHelp =
    "Usage: drovanta-manifest release --version V (--windows EXE | --linux BIN)...\n"
    "                                 --base-url URL [--page URL] --output FILE\n"
    "\n"
    "Writes the release document the launcher updates itself from: a JSON object with the keys\n"
    "  version   V\n"
    "  page      the --page URL, when given\n"
    "  windows   for --windows: {\"url\", \"size\", \"sha256\"}\n"
    "  linux     for --linux: the same\n"
    "where url is URL, one '/', then the executable's own file name percent-encoded (RFC 3986),\n"
    "size its length in bytes and sha256 its SHA-256 digest in 64 lower-case hexadecimal\n"
    "digits. Sign the document with minisign (minisign -Sm FILE) and publish FILE and\n"
    "FILE.minisig side by side, with the executables under URL.\n"
    "\n"
    "Options:\n"
    "  --version V      the launcher's version: 1 to 4 numbers from 0 to 999999 joined by dots\n"
    "                   (0.2.0); the launcher updates when it is newer than its own\n"
    "  --windows EXE    the Windows launcher executable\n"
    "  --linux BIN      the Linux launcher executable\n"
    "  --base-url URL   where the executables are served; http:// or https://\n"
    "  --page URL       a page where players can download the launcher by hand\n"
    "  -o, --output FILE\n"
    "                   write the document to FILE, replaced whole or not at all as by build\n"
    "  -h, --help       show this help\n"
    "\n"
    "Exit status:\n"
    "  0  the document was written\n"
    "  1  an executable could not be read, or the document could not be written\n"
    "  2  usage error: bad arguments, a version or URL that is not valid, an executable that\n"
    "     is missing, not a file or empty\n"
    "\n"
    "Example:\n"
    "  drovanta-manifest release --version 0.2.0 --windows drovanta-launcher.exe \\\n"
    "      --linux drovanta-launcher --base-url https://files.example.org/launcher \\\n"
    "      --output ./www/launcher/release.json\n"
    "  minisign -Sm ./www/launcher/release.json\n";

// 1048576 MiB, the upper limit that kBlocksHelp also states as a number. It keeps the conversion
// to bytes in block_threshold() within 64 bits: 2^20 MiB times 2^20 bytes is 2^40.
constexpr std::uint64_t kMaxThresholdMiB = 1024 * 1024;

// The topic is the command's name, or empty for an error that belongs to none. With topic "check"
// and message "--exclude needs a DIR" the text is "drovanta-manifest check: --exclude needs a
// DIR", then on a second line "Run 'drovanta-manifest check --help' for usage." With an empty
// topic both places name the tool alone. The message is passed as an argument and not as the
// format, so braces typed by the user do no harm to the formatting.
Failure usage_error(const std::string& topic, const std::string& message) {
  std::string prefix = "drovanta-manifest";
  if (!topic.empty()) prefix += " " + topic;
  return fail(fmt::format("{}: {}\nRun '{} --help' for usage.", prefix, message, prefix));
}

// A command that takes options only, given an argument.
Failure unexpected_argument(const std::string& topic, const std::string& argument) {
  return usage_error(topic, fmt::format("unexpected argument {}", shown_name(argument)));
}

// Help and the version need nothing but their topic.
ToolRequest simple_request(ToolRequest::Action action, const std::string& help_topic) {
  // Starts from a fresh request, so values a parser stored before it met --help do not travel
  // along: "build --output x --help" gives a request with its action and topic set and no output
  // from the command line.
  ToolRequest request;
  request.action = action;
  request.help_topic = help_topic;
  return request;
}

// Compares the whole argument. The parsers do not list these two among the options with a value,
// so read() hands them on with an empty value and refuses "--help=x".
bool is_help(const std::string& argument) {
  return argument == "-h" || argument == "--help";
}

// Splits a command's arguments into options and positional ones. An option that takes a value
// gets it from the next argument or after '='; "--" ends the options.
class CommandLine {
 public:
  // Keeps a reference to the arguments and not a copy, so the vector must outlive this object. The
  // parsers meet this by using it as a local while their caller holds the vector.
  CommandLine(std::string topic, const std::vector<std::string>& arguments)
      : topic_(std::move(topic)), arguments_(arguments) {}

  // Reads every argument; `option` is told each option with its value (when it takes one).
  template <typename OnOption, typename TakesValue>
  Expected<std::vector<std::string>> read(TakesValue takes_value, OnOption option) {
    // Collects in the order given, with options allowed in between: "check m.json --url game"
    // gives "m.json" and "game".
    std::vector<std::string> positional;
    bool options_ended = false;
    // Starts at 1 because element 0 is the command's own name, which parse_arguments() has already
    // used.
    for (std::size_t i = 1; i < arguments_.size(); ++i) {
      const std::string& argument = arguments_[i];
      // An empty argument and a lone "-" are too short to be options and count as positional, as
      // does everything after "--". This is how a folder whose name begins with a dash can be
      // given: "build --base-url URL -- -game".
      if (options_ended || argument.size() < 2 || argument[0] != '-') {
        positional.push_back(argument);
        continue;
      }
      // The first "--" is dropped. A second one no longer gets here, since options_ended sends it
      // to the positional arguments above.
      if (argument == "--") {
        options_ended = true;
        continue;
      }
      // The whole argument is the key unless it is split below. Short options are not taken apart,
      // so "-ofile" is looked up as "-ofile" and not as "-o" with a value.
      std::string key = argument;
      std::optional<std::string> value;
      if (auto equals = argument.find('='); argument.starts_with("--") && equals != argument.npos) {
        key = argument.substr(0, equals);
        value = argument.substr(equals + 1);
      }
      // Asked before the callback sees the key, because the answer decides whether the next
      // argument belongs to this option. An unknown option therefore does not swallow the argument
      // after it.
      if (!takes_value(key)) {
        if (value) return usage_error(topic_, fmt::format("{} takes no value", key));
        // The empty string merely fills the parameter for an option without a value. A failure
        // from the callback ends the reading at once, so the user is told of the first problem in
        // the order of the arguments.
        if (auto known = option(key, std::string()); !known) return known.failure();
        continue;
      }
      if (!value) {
        // An option that needs a value and stands last has no next argument; without this test the
        // line below would read past the end of the vector.
        if (i + 1 == arguments_.size()) {
          return usage_error(topic_, fmt::format("{} needs a value", key));
        }
        // Moving i on keeps the value from being read a second time as an argument of its own.
        // Whatever comes next is taken, even when it looks like an option: "--output --url" makes
        // "--url" the value of --output.
        value = arguments_[++i];
      }
      if (auto known = option(key, *value); !known) return known.failure();
    }
    return positional;
  }

  // Called from the parsers' callbacks and not by read(), which does not know the names of a
  // command's options; it lends them the topic for the message.
  Failure unknown(const std::string& option) const {
    return usage_error(topic_, fmt::format("unknown option {}", shown_name(option)));
  }

 private:
  std::string topic_;
  // Not owned; see the constructor.
  const std::vector<std::string>& arguments_;
};

// Tests the pattern while the arguments are being read, so a bad one is reported with its reason
// as a usage error and is not stored. Accepted patterns are appended in the order given, and
// repeating --exclude adds to the list.
Expected<void> add_pattern(const std::string& topic, const std::string& pattern,
                           std::vector<std::string>& patterns) {
  if (auto usable = check_glob(pattern); !usable) {
    return usage_error(topic, fmt::format("--exclude {}: {}", shown_name(pattern), usable.error()));
  }
  patterns.push_back(pattern);
  return {};
}

// std::from_chars skips no blanks and takes no '+', so " 5" and "+5" are refused. An empty value
// or a number too large for an int sets the error, and the comparison with the end of the text
// refuses leftovers such as the "s" of "5s". "-5" does parse and is then caught by the lower
// limit.
Expected<std::chrono::seconds> url_time_limit(const std::string& value) {
  int seconds = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
  if (error != std::errc() || end != value.data() + value.size() || seconds < 1 || seconds > 300) {
    return usage_error("check", "--url-timeout takes a whole number of seconds from 1 to 300");
  }
  return std::chrono::seconds(seconds);
}

// Takes the threshold in mebibytes and returns it in bytes: "4" gives 4194304. Zero is allowed.
// The number is read as unsigned, for which std::from_chars accepts no minus sign, so "-1" is an
// error and does not wrap round to a huge value.
Expected<std::uint64_t> block_threshold(const std::string& topic, const std::string& value) {
  std::uint64_t mebibytes = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), mebibytes);
  // The upper limit has to be tested before the multiplication below, which could otherwise
  // overflow and turn a huge value into a small threshold.
  if (error != std::errc() || end != value.data() + value.size() || mebibytes > kMaxThresholdMiB) {
    return usage_error(topic, fmt::format("--block-threshold takes a whole number of mebibytes "
                                          "from 0 to {}",
                                          kMaxThresholdMiB));
  }
  return mebibytes * 1024 * 1024;
}

// The block options both commands share; false when the key is none of them.
class BlockOptions {
 public:
  // The topic serves the error messages alone, so that they name the command the user typed.
  explicit BlockOptions(std::string topic) : topic_(std::move(topic)) {}

  // Static because the parsers call it from callbacks that capture nothing and so have no
  // BlockOptions object at hand. It must name the same keys as take().
  static bool takes_value(const std::string& key) {
    return key == "--blocks" || key == "--block-threshold";
  }

  // The result has three states. An empty optional means the key is not a block option and the
  // caller should try its own; an optional holding success means the value was stored; one holding
  // a failure means the key was right but its value was not. When an option is repeated, the last
  // value replaces the earlier one.
  std::optional<Expected<void>> take(const std::string& key, const std::string& value) {
    if (key == "--blocks") {
      dir_ = path_from_utf8(value);
    } else if (key == "--block-threshold") {
      auto bytes = block_threshold(topic_, value);
      // The failure is wrapped so that it arrives as "mine, but wrong". An empty optional here
      // would make the parser report a known option as unknown.
      if (!bytes) return Expected<void>(bytes.failure());
      threshold_ = *bytes;
    } else {
      return std::nullopt;
    }
    return Expected<void>();
  }

  // Puts them into the options; a threshold without --blocks is an error.
  Expected<void> apply(std::optional<std::filesystem::path>& dir, std::uint64_t& threshold) const {
    // Can be decided only once all arguments are read, since --block-threshold may come before
    // --blocks.
    if (threshold_ && !dir_) return usage_error(topic_, "--block-threshold needs --blocks");
    dir = dir_;
    // Written only when the option was given, so that otherwise the caller's threshold keeps the
    // value it already had.
    if (threshold_) threshold = *threshold_;
    return {};
  }

 private:
  std::string topic_;
  std::optional<std::filesystem::path> dir_;
  // In bytes. Optional because 0 is a valid threshold and could not also stand for "not given":
  // "--block-threshold 0" without --blocks must still be refused.
  std::optional<std::uint64_t> threshold_;
};

// Options are stored as they are read and the required ones checked afterwards. The base URL waits
// in an optional, so that a missing one can be told from one given as an empty text.
Expected<ToolRequest> parse_build(const std::vector<std::string>& arguments) {
  ToolRequest request;
  request.action = ToolRequest::Action::Build;
  bool help = false;
  std::optional<std::string> base_url;
  CommandLine line("build", arguments);
  BlockOptions blocks("build");
  auto positional = line.read(
      [](const std::string& key) {
        // Has to agree with the callback below: an option handled there but not named here would
        // arrive with an empty value, and its real value would become a positional argument.
        return key == "--base-url" || key == "--output" || key == "-o" || key == "--exclude" ||
               BlockOptions::takes_value(key);
      },
      [&](const std::string& key, const std::string& value) -> Expected<void> {
        // The condition tests the optional and not the result inside it, so a failed block option
        // is returned here too and does not fall through to the names below.
        if (auto taken = blocks.take(key, value)) return *taken;
        if (is_help(key)) {
          help = true;
        } else if (key == "--base-url") {
          base_url = value;
        } else if (key == "--output" || key == "-o") {
          request.build.output = path_from_utf8(value);
        } else if (key == "--exclude") {
          return add_pattern("build", value, request.build.exclude);
        } else {
          return line.unknown(key);
        }
        return {};
      });
  // Comes before the help test, so a faulty option wins over --help: "build --help --nonsense"
  // reports the unknown option.
  if (!positional) return positional.failure();
  // Must stay ahead of the checks below, or "build --help" would complain that DIR is missing.
  if (help) return simple_request(ToolRequest::Action::Help, "build");
  if (positional->size() != 1) {
    return usage_error("build", positional->empty() ? "DIR is missing" : "only one DIR is taken");
  }
  if (!base_url) return usage_error("build", "--base-url is missing");
  // Also hands the block options over to the request; until this call they are held in blocks
  // alone.
  if (auto applied = blocks.apply(request.build.blocks_dir, request.build.block_threshold);
      !applied) {
    return applied.failure();
  }
  request.build.dir = path_from_utf8((*positional)[0]);
  request.build.base_url = *base_url;
  return request;
}

// check --release takes no MANIFEST, DIR or --exclude.
Expected<ToolRequest> checked_release_check(ToolRequest request,
                                            const std::vector<std::string>& positional) {
  // Expects a request to which the block options have been applied and in which --deep and
  // --base-url were accepted because --mirrors was given. Refusing --mirrors here therefore rules
  // out those two as well. What may remain beside --release is --key, --url, --url-timeout,
  // --windows and --linux; neither executable is required.
  if (!positional.empty()) {
    return usage_error("check",
                       "--release takes no MANIFEST or DIR: give the executables with "
                       "--windows and --linux");
  }
  if (!request.check.exclude.empty()) return usage_error("check", "--exclude needs a DIR");
  if (request.check.mirrors) return usage_error("check", "--mirrors needs a MANIFEST");
  // Testing the folder is enough: a threshold without --blocks was already refused by
  // BlockOptions::apply().
  if (request.check.blocks_dir) return usage_error("check", "--blocks needs a DIR");
  return request;
}

// Serves two forms of the command, MANIFEST with DIR and --release FILE. Both share one set of
// options while reading; which form is meant, and whether the options suit it, is settled
// afterwards.
Expected<ToolRequest> parse_check(const std::vector<std::string>& arguments) {
  ToolRequest request;
  request.action = ToolRequest::Action::Check;
  bool help = false;
  CommandLine line("check", arguments);
  BlockOptions blocks("check");
  auto positional = line.read(
      [](const std::string& key) {
        return key == "--exclude" || key == "--url-timeout" || key == "--release" ||
               key == "--key" || key == "--windows" || key == "--linux" || key == "--mirrors" ||
               key == "--base-url" || BlockOptions::takes_value(key);
      },
      [&](const std::string& key, const std::string& value) -> Expected<void> {
        if (auto taken = blocks.take(key, value)) return *taken;
        if (is_help(key)) {
          help = true;
        } else if (key == "--release") {
          request.check.release = path_from_utf8(value);
        } else if (key == "--windows") {
          request.check.windows = path_from_utf8(value);
        } else if (key == "--linux") {
          request.check.linux_executable = path_from_utf8(value);
        } else if (key == "--key") {
          // Kept as the text typed and not turned into a path, since by the help it may be either
          // a file or the key line itself.
          request.check.key = value;
        } else if (key == "--url") {
          request.check.urls = true;
        } else if (key == "--mirrors") {
          request.check.mirrors = path_from_utf8(value);
        } else if (key == "--deep") {
          request.check.deep = true;
        } else if (key == "--base-url") {
          request.check.base_url = value;
        } else if (key == "--url-timeout") {
          // Converted while reading, so a bad number is refused even when --url is not given.
          // Without the option the request keeps its own default.
          auto seconds = url_time_limit(value);
          if (!seconds) return seconds.failure();
          request.check.url_time_limit = *seconds;
        } else if (key == "--exclude") {
          return add_pattern("check", value, request.check.exclude);
        } else {
          return line.unknown(key);
        }
        return {};
      });
  if (!positional) return positional.failure();
  if (help) return simple_request(ToolRequest::Action::Help, "check");
  // Has to run before the --release branch, because checked_release_check() looks at
  // request.check.blocks_dir, which is set here.
  if (auto applied = blocks.apply(request.check.blocks_dir, request.check.block_threshold);
      !applied) {
    return applied.failure();
  }
  // Placed ahead of the --release branch so that it holds for both forms: "check --release FILE
  // --deep" is refused here.
  if (!request.check.mirrors && (request.check.deep || request.check.base_url)) {
    return usage_error("check", "--deep and --base-url go with --mirrors");
  }
  // The positional arguments are passed along because they have not been put into the request yet;
  // in this form there must be none.
  if (request.check.release) return checked_release_check(std::move(request), *positional);
  // Reached only without --release. The executables are compared with a release document, so a
  // manifest check would have no use for them.
  if (request.check.windows || request.check.linux_executable) {
    return usage_error("check", "--windows and --linux go with --release");
  }
  // Fewer than two and more than two get different messages; the order decides the meaning,
  // MANIFEST first and DIR second.
  if (positional->size() != 2) {
    return usage_error("check", positional->size() < 2 ? "MANIFEST and DIR are needed"
                                                       : "only MANIFEST and DIR are taken");
  }
  request.check.manifest = path_from_utf8((*positional)[0]);
  request.check.dir = path_from_utf8((*positional)[1]);
  return request;
}

// Takes options only. The required ones are checked in a fixed order, so with both missing the
// user is told of --base first.
Expected<ToolRequest> parse_mirrors(const std::vector<std::string>& arguments) {
  ToolRequest request;
  request.action = ToolRequest::Action::Mirrors;
  bool help = false;
  std::optional<std::filesystem::path> output;
  CommandLine line("mirrors", arguments);
  auto positional = line.read(
      [](const std::string& key) { return key == "--base" || key == "--output" || key == "-o"; },
      [&](const std::string& key, const std::string& value) -> Expected<void> {
        if (is_help(key)) {
          help = true;
        } else if (key == "--base") {
          // Repeating --base adds to the list in the order given, whereas a repeated --output
          // replaces the earlier one.
          request.mirrors.bases.push_back(value);
        } else if (key == "--output" || key == "-o") {
          output = path_from_utf8(value);
        } else {
          return line.unknown(key);
        }
        return {};
      });
  if (!positional) return positional.failure();
  if (help) return simple_request(ToolRequest::Action::Help, "mirrors");
  if (!positional->empty()) return unexpected_argument("mirrors", positional->front());
  if (request.mirrors.bases.empty()) return usage_error("mirrors", "--base is missing");
  if (!output) return usage_error("mirrors", "--output is missing");
  request.mirrors.output = *output;
  return request;
}

Expected<ToolRequest> parse_release(const std::vector<std::string>& arguments) {
  ToolRequest request;
  request.action = ToolRequest::Action::Release;
  // Refers into request, so what the callback stores through it is already part of the request
  // returned at the end.
  ReleaseOptions& release = request.release;
  bool help = false;
  // These three are required and held as optionals until that is checked. The executables go
  // straight into the request, whose own fields can tell whether they were given.
  std::optional<std::string> version;
  std::optional<std::string> base_url;
  std::optional<std::filesystem::path> output;
  CommandLine line("release", arguments);
  auto positional = line.read(
      [](const std::string& key) {
        // --version takes a value here: "release --version 0.2.0". As the first argument of the
        // tool it is a command of its own and is handled in parse_arguments().
        return key == "--version" || key == "--windows" || key == "--linux" ||
               key == "--base-url" || key == "--page" || key == "--output" || key == "-o";
      },
      [&](const std::string& key, const std::string& value) -> Expected<void> {
        if (is_help(key)) {
          help = true;
        } else if (key == "--version") {
          version = value;
        } else if (key == "--windows") {
          release.windows = path_from_utf8(value);
        } else if (key == "--linux") {
          release.linux_executable = path_from_utf8(value);
        } else if (key == "--base-url") {
          base_url = value;
        } else if (key == "--page") {
          release.page = value;
        } else if (key == "--output" || key == "-o") {
          output = path_from_utf8(value);
        } else {
          return line.unknown(key);
        }
        return {};
      });
  if (!positional) return positional.failure();
  if (help) return simple_request(ToolRequest::Action::Help, "release");
  if (!positional->empty()) return unexpected_argument("release", positional->front());
  if (!version) return usage_error("release", "--version is missing");
  // One executable is enough and both may be given; a document without any would have no entry.
  if (!release.windows && !release.linux_executable) {
    return usage_error("release", "give an executable with --windows or --linux");
  }
  if (!base_url) return usage_error("release", "--base-url is missing");
  if (!output) return usage_error("release", "--output is missing");
  release.version = *version;
  release.base_url = *base_url;
  release.output = *output;
  return request;
}

}  // namespace

// Expects the arguments without the program's own name, so that element 0 is the command. The
// whole vector goes to the chosen parser, and CommandLine skips that element itself.
Expected<ToolRequest> parse_arguments(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return usage_error("", "no command given");
  const std::string& command = arguments[0];
  if (command == "build") return parse_build(arguments);
  if (command == "check") return parse_check(arguments);
  if (command == "release") return parse_release(arguments);
  if (command == "mirrors") return parse_mirrors(arguments);
  if (command == "--version") return simple_request(ToolRequest::Action::Version, "");
  // "help", "-h" and "--help" alone ask for the general help. "help check" gives the same request
  // as "check --help", while "--help check" is refused, because a topic is accepted only after the
  // word "help".
  if (is_help(command) || command == "help") {
    if (arguments.size() == 1) return simple_request(ToolRequest::Action::Help, "");
    const std::string& topic = arguments[1];
    // A topic is let through only if it is one of the four commands. help_text() reports no error
    // for others and would answer a misspelt name with the general help. A new command has to be
    // added here, in the dispatch above and in help_text().
    if (arguments.size() == 2 && command == "help" &&
        (topic == "build" || topic == "check" || topic == "release" || topic == "mirrors")) {
      return simple_request(ToolRequest::Action::Help, topic);
    }
    return usage_error("", "help takes one command name: build, check, mirrors or release");
  }
  return usage_error("", fmt::format("unknown command {}", shown_name(command)));
}

// An empty or unknown topic gets the general help.
std::string help_text(const std::string& topic) {
  if (topic == "build") {
    // The inner call runs first: it puts build's wording into kBlocksHelp, and the result then
    // fills the second "{}" of kBuildHelp. Inserted text is not searched for braces again.
    // fmt::runtime leaves the checking of the format to run time, so a stray brace in these texts
    // shows up as an exception when the help is asked for and not as a compile error.
    return fmt::format(fmt::runtime(kBuildHelp), kExcludeHelp,
                       fmt::format(fmt::runtime(kBlocksHelp), kBuildBlocksText));
  }
  if (topic == "check") {
    // The same two steps with check's wording of --blocks; the --exclude text is shared unchanged.
    return fmt::format(fmt::runtime(kCheckHelp), kExcludeHelp,
                       fmt::format(fmt::runtime(kBlocksHelp), kCheckBlocksText));
  }
  // Not formatted, because its text holds literal braces.
  if (topic == "release") return kReleaseHelp;
  if (topic == "mirrors") return kMirrorsHelp;
  // The first part is made a std::string because two plain character pointers cannot be joined
  // with '+'.
  return std::string(kToolIntro) + kUsage + kToolHelp;
}

// The synopsis without the introduction and the list of commands, for callers that want the short
// form.
std::string usage_text() {
  return kUsage;
}

}  // namespace drovanta
