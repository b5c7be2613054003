#ifndef MERVANTIC_RUNTIME_FILE_NAME_H
#define MERVANTIC_RUNTIME_FILE_NAME_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "runtime/file_system.h"

namespace mervantic {

/// The longest path a name may resolve to, counted the DOS way (below).
inline constexpr std::size_t kDosPathLimit = 129;
/// Room for the Linux path and its NUL (PATH_MAX).
inline constexpr std::size_t kResolvedPathCapacity = 4096;

/// What a file name resolves to: a device mark, or the path handed to open.
struct ResolvedName {
  bool isDevice = false;     ///< one of the device words with ":"; no path
  bool isAbsolute = false;   ///< the path starts at "/"
  std::uint16_t climbs = 0;  ///< leading "../" of a relative path
  std::uint16_t length = 0;  ///< of `path`, its NUL not counted
  /// The length of the DOS path "C:\" + the components + a closing "\" when
  /// the name ends with one; at most kDosPathLimit.
  std::uint16_t dosLength = 0;
  /// The errno of the first directory that matchFileName could not list, or 0.
  int listingError = 0;
  /// NUL-terminated; the bytes past the NUL are not set (left so: clearing
  /// 4 KB would cost more than all the rest of the resolution).
  char path[kResolvedPathCapacity];

  std::string_view view() const { return {path, length}; }
};

/// Tests the name and brings it into the resolved form, with no directory
/// listed; the first part of resolveFileName, which openFile calls before its
/// number tests. Rules, in order:
///  - an empty name: 52 "Bad file name or number";
///  - KYBD, SCRN, CONS, COM1, COM2, LPT1, LPT2, LPT3 or PIPE (any case) with ":"
///    as the fifth character: the device mark, nothing else tested;
///  - a ":" as second character: a drive; every letter stands for the one
///    Linux file system, any other character names no drive: 68;
///  - a rest beginning with "\" or "/" is absolute from "/"; any other is
///    relative to the current directory, which stands for the drive and its
///    directory: the path is relative too ("SYSTEM.DAT"), so the current
///    directory never counts against the limit;
///  - a-z upper-cased, nothing else changed; a character below 20h or one of
///    "+,:;<=>[]| (the quote included): 64 "Bad file name";
///  - "\" and "/" separate components; empty ones and "." are dropped; ".."
///    drops the component before it; at the start of a relative name it names
///    the current directory's parent ("../"), at most as many times as the
///    current directory has components (getcwd through `fileSystem`, only
///    then; a failure of that is 68); one more, or ".." of an absolute name
///    with none before it: 64; any other component beginning with ".": 64;
///  - 8.3: a second "." in a component: 64; a base name over 8 characters goes
///    on as the extension after a "." put before its ninth; extension
///    characters past the third are dropped, and a "." that ends a component
///    ("A.") is dropped with its empty extension;
///  - "*" or "?" in the last component: 64;
///  - the DOS path ("C:\" and the components the name keeps) growing past 129
///    characters at any component: 64; so does a Linux path past
///    kResolvedPathCapacity (only a name of thousands of ".." can).
/// A name ending in "\" or "/" keeps a closing "/", so it names a directory;
/// a relative name that keeps nothing is ".".
///
/// parsePlainFileName where it applies, parseFileNameInFull otherwise.
ResolvedName parseFileName(std::string_view name, FileSystem& fileSystem);
/// The same into `resolved`, which may live off the stack (it holds 4 KB).
void parseFileName(std::string_view name, FileSystem& fileSystem, ResolvedName& resolved);

/// The rules above, step by step, for any name.
ResolvedName parseFileNameInFull(std::string_view name, FileSystem& fileSystem);

/// The direct path for the common name: one component of letters, digits, "_"
/// and "-", with at most one "." that neither begins nor ends it, a base name
/// of 1 to 8 characters and an extension of at most 3 ("system.dat"). Every
/// rule then comes down to the upper-casing, so the name is upper-cased into
/// `resolved` and true given; for any other name false, with nothing set.
bool parsePlainFileName(std::string_view name, ResolvedName& resolved);

namespace plain_name {

inline constexpr std::size_t kBaseLength = 8;
inline constexpr std::size_t kExtensionLength = 3;
/// The longest plain name: eight characters, a dot and three.
inline constexpr std::size_t kMaxLength = kBaseLength + 1 + kExtensionLength;

/// For each byte, what a plain name holds for it: a letter upper-cased, a
/// digit, "_", "-" or "." as it is, and 0 for any other byte, which no plain
/// name holds. One look-up per character tests it and upper-cases it.
inline constexpr std::array<char, 256> kBytes = [] {
  std::array<char, 256> bytes{};
  for (std::size_t c = 0; c < bytes.size(); ++c) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '-' || c == '.';
    if (plain) bytes[c] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  return bytes;
}();

/// parsePlainFileName's rule: a plain `name` upper-cased into `upper` (room
/// for kMaxLength) and true; false for any other name, `upper` then written in
/// part. Run at compile time for PlainFileName.
constexpr bool form(std::string_view name, char* upper) {
  if (name.empty() || name.size() > kMaxLength) return false;
  std::size_t dot = name.size();
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = kBytes[static_cast<unsigned char>(name[i])];
    if (c == 0) return false;
    if (c == '.') {
      if (dot != name.size()) return false;  // a second dot
      dot = i;
    }
    upper[i] = c;
  }
  const std::size_t extension = dot == name.size() ? 0 : name.size() - dot - 1;
  if (dot == 0 || dot > kBaseLength || extension > kExtensionLength) return false;
  return dot == name.size() || extension != 0;  // "A." is dropped to "A"
}

}  // namespace plain_name

/// A plain name resolved when compiling, for a name the program knows then
/// (its data file's): parseFileName of it sets the ResolvedName with no scan
/// at run time. A name that parsePlainFileName would not take does not compile.
class PlainFileName {
 public:
  /// The upper-cased name's room, NUL bytes after it: copied as one block.
  static constexpr std::size_t kRoom = 16;
  static_assert(kRoom > plain_name::kMaxLength, "the NUL after the longest name");

  consteval explicit PlainFileName(std::string_view name)
      : length_(static_cast<std::uint8_t>(name.size())) {
    // std::abort is no constant expression: a name that is not plain fails to compile.
    if (!plain_name::form(name, upper_)) std::abort();
  }

  const char* upper() const { return upper_; }
  std::size_t length() const { return length_; }

 private:
  char upper_[kRoom] = {};
  std::uint8_t length_;
};

/// parseFileName for a name resolved when compiling: `resolved` as
/// parseFileName gives it for the name's own text.
void parseFileName(const PlainFileName& name, ResolvedName& resolved);

/// How a directory entry's name stands to a component in its upper-case form.
enum class Spelling : std::uint8_t {
  kOther,      ///< another name
  kOtherCase,  ///< the same name but for the case of a-z
  kExact,      ///< byte for byte the component
};

/// The matcher's test of one entry: `name` against `upper` (an upper-case
/// component), both `length` bytes: the same but for the case of a-z in `name`
/// is kOtherCase, byte for byte the same is kExact.
Spelling compareSpelling(const char* name, const char* upper, std::size_t length);

/// Matches each component of `resolved` to the entries of its directory
/// without regard to case (a-z only): an entry spelled exactly as the
/// component wins, otherwise the first matching one in byte order; the entry
/// (file, directory or symbolic link) then stands in the path under its own
/// spelling, and the next component is looked up inside it. A component that
/// no entry matches, or whose directory cannot be listed, keeps its upper-case
/// spelling; the first listing's failure is kept in `listingError`. Raises
/// nothing; a device mark is left alone. Gives true when a component took
/// another spelling.
bool matchFileName(ResolvedName& resolved, FileSystem& fileSystem);

/// parseFileName, then matchFileName: "system.dat" in a directory holding
/// "System.dat" resolves to "System.dat"; in one without it, to "SYSTEM.DAT".
/// Raises 52, 64 or 68. For the tests and the fuzzer: openFile takes the two steps itself.
ResolvedName resolveFileName(std::string_view name, FileSystem& fileSystem);

}  // namespace mervantic

#endif
