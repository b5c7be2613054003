#ifndef MERVANTIC_RUNTIME_FILE_NAME_H
#define MERVANTIC_RUNTIME_FILE_NAME_H

#include <cstddef>
#include <cstdint>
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

/// How a directory entry's name stands to a component in its upper-case form.
enum class Spelling : std::uint8_t {
  kOther,      ///< another name
  kOtherCase,  ///< the same name but for the case of a-z
  kExact,      ///< byte for byte the component
};

/// The matcher's test of one entry: `name` against `upper` (an upper-case
/// component), both `length` bytes, at most 16 (a component has 12). The plain rule
/// is a byte loop, upperAscii(name[i]) == upper[i] for each byte and a memcmp
/// for kExact; this tests eight bytes at a time in two overlapping words (four
/// below eight bytes) and reads no byte outside the two names.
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
/// Raises 52, 64 or 68.
ResolvedName resolveFileName(std::string_view name, FileSystem& fileSystem);

}  // namespace mervantic

#endif
