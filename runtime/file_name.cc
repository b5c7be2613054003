#include "runtime/file_name.h"

#include <array>
#include <cstring>

#include "base/run_time_error.h"

namespace mervantic {

namespace {

using plain_name::kBaseLength;
using plain_name::kExtensionLength;
constexpr std::size_t kComponentLength = plain_name::kMaxLength;
constexpr std::size_t kDrivePrefixLength = 3;  // "C:\"

constexpr char kDeviceWords[][5] = {"KYBD", "SCRN", "CONS", "COM1", "COM2",
                                    "LPT1", "LPT2", "LPT3", "PIPE"};

constexpr char upperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// The control characters, and those the rule lists.
bool isBadCharacter(char c) {
  return static_cast<unsigned char>(c) < 0x20 || std::strchr("\"+,:;<=>[]|", c) != nullptr;
}

bool isDeviceName(std::string_view name) {
  if (name.size() < 5 || name[4] != ':') return false;
  for (const char* word : kDeviceWords) {
    bool same = true;
    for (std::size_t i = 0; i < 4; ++i) same = same && upperAscii(name[i]) == word[i];
    if (same) return true;
  }
  return false;
}

/// Brings one component into its upper-case 8.3 form; gives its length.
/// `out` has room for kComponentLength characters. A "*" or "?" in the last
/// component is refused here too, in the same pass (64, as for a second dot).
std::size_t formComponent(std::string_view text, bool last, char* out) {
  std::size_t length = 0;
  std::size_t base = 0;
  std::size_t extension = 0;
  bool inExtension = false;
  for (char c : text) {
    if (last && (c == '*' || c == '?')) raiseRunTimeError(kBadFileName);
    if (c == '.') {
      if (inExtension) raiseRunTimeError(kBadFileName);  // a second dot
      inExtension = true;
      out[length++] = '.';
      continue;
    }
    if (!inExtension && base == kBaseLength) {
      // A ninth base character begins the extension.
      inExtension = true;
      out[length++] = '.';
    }
    if (!inExtension) {
      out[length++] = upperAscii(c);
      ++base;
    } else if (extension < kExtensionLength) {
      out[length++] = upperAscii(c);
      ++extension;
    }  // else: past the third extension character, dropped
  }
  if (length > 0 && out[length - 1] == '.') --length;  // "A." names the file A
  return length;
}

/// Builds the path: a prefix ("/", or one "../" for each climb), then the kept
/// components joined by "/".
class PathBuilder {
 public:
  PathBuilder(ResolvedName& resolved, FileSystem& fileSystem)
      : resolved_(resolved), fileSystem_(fileSystem) {
    if (resolved_.isAbsolute) append("/", 1);
  }

  void addComponent(const char* text, std::size_t length) {
    if (kept_ > 0) {
      append("/", 1);
      ++dosLength_;
    }
    if (kept_ == kMaxKept) raiseRunTimeError(kBadFileName);
    starts_[kept_++] = resolved_.length;
    append(text, length);
    dosLength_ += length;
    checkDosLength();
  }

  void climb() {
    if (kept_ > 0) {
      // Drop the last component and the "/" before it.
      const std::uint16_t start = starts_[--kept_];
      dosLength_ -= resolved_.length - start;
      resolved_.length = start;
      if (kept_ > 0) {
        --resolved_.length;
        --dosLength_;
      }
      return;
    }
    if (resolved_.isAbsolute) raiseRunTimeError(kBadFileName);
    if (climbsAllowed_ < 0) {
      const FileResult depth = fileSystem_.currentDirectoryDepth();
      if (!depth.ok()) raiseRunTimeError(kDeviceUnavailable);
      climbsAllowed_ = depth.value;
    }
    if (resolved_.climbs >= climbsAllowed_) raiseRunTimeError(kBadFileName);
    ++resolved_.climbs;
    append("../", 3);
  }

  void finish(bool closingSeparator) {
    if (closingSeparator && kept_ > 0) {
      append("/", 1);
      ++dosLength_;
      checkDosLength();
    }
    if (resolved_.length == 0) append(".", 1);
    resolved_.path[resolved_.length] = '\0';
    resolved_.dosLength = static_cast<std::uint16_t>(dosLength_);
  }

 private:
  static constexpr std::size_t kMaxKept = kDosPathLimit / 2;

  void append(const char* text, std::size_t length) {
    if (resolved_.length + length >= kResolvedPathCapacity) raiseRunTimeError(kBadFileName);
    std::memcpy(resolved_.path + resolved_.length, text, length);
    resolved_.length = static_cast<std::uint16_t>(resolved_.length + length);
  }

  void checkDosLength() const {
    if (dosLength_ > kDosPathLimit) raiseRunTimeError(kBadFileName);
  }

  ResolvedName& resolved_;
  FileSystem& fileSystem_;
  std::size_t dosLength_ = kDrivePrefixLength;
  std::int64_t climbsAllowed_ = -1;  // the current directory's depth, once asked
  std::size_t kept_ = 0;
  std::uint16_t starts_[kMaxKept];  // set below kept_ only
};

/// Finds the directory entry a component stands for.
class ComponentMatcher final : public DirectoryVisitor {
 public:
  /// Copies the component: the path it lies in is cut short while listing.
  ComponentMatcher(const char* component, std::size_t length) : length_(length) {
    std::memcpy(component_, component, length);
  }

  void visitEntry(const char* name, std::size_t length) override {
    if (exact_ || length != length_) return;
    const Spelling spelling = compareSpelling(name, component_, length);
    if (spelling == Spelling::kOther) return;
    if (spelling == Spelling::kExact) {
      exact_ = true;
      found_ = false;  // the component's own spelling stands
      return;
    }
    if (!found_ || std::memcmp(name, best_, length) < 0) {
      std::memcpy(best_, name, length);
      found_ = true;
    }
  }

  /// The entry's spelling when one other than the component's own matched.
  const char* replacement() const { return found_ ? best_ : nullptr; }

 private:
  char component_[kComponentLength];
  std::size_t length_;
  bool exact_ = false;
  bool found_ = false;
  char best_[kComponentLength] = {};
};

/// The rules in full into `resolved`, whose members are as a new ResolvedName's.
void parseInFull(std::string_view name, FileSystem& fileSystem, ResolvedName& resolved) {
  if (name.empty()) raiseRunTimeError(kBadFileNameOrNumber);
  resolved.path[0] = '\0';
  if (isDeviceName(name)) {
    resolved.isDevice = true;
    return;
  }

  std::string_view rest = name;
  if (name.size() >= 2 && name[1] == ':') {
    const char drive = upperAscii(name[0]);
    if (drive < 'A' || drive > 'Z') raiseRunTimeError(kDeviceUnavailable);
    rest.remove_prefix(2);
  }
  if (!rest.empty() && isSeparator(rest.front())) {
    resolved.isAbsolute = true;
    rest.remove_prefix(1);
  }
  for (char c : rest) {
    if (isBadCharacter(c)) raiseRunTimeError(kBadFileName);
  }

  PathBuilder builder(resolved, fileSystem);
  std::size_t at = 0;
  for (;;) {
    std::size_t end = at;
    while (end < rest.size() && !isSeparator(rest[end])) ++end;
    const std::string_view text(rest.data() + at, end - at);
    const bool last = end == rest.size();
    if (text == "..") {
      builder.climb();
    } else if (!text.empty() && text != ".") {
      if (text.front() == '.') raiseRunTimeError(kBadFileName);
      char formed[kComponentLength];
      const std::size_t length = formComponent(text, last, formed);
      builder.addComponent(formed, length);
    }
    if (last) break;
    at = end + 1;
  }
  builder.finish(!rest.empty() && isSeparator(rest.back()));
}

}  // namespace

Spelling compareSpelling(const char* name, const char* upper, std::size_t length) {
  bool exact = true;
  for (std::size_t i = 0; i < length; ++i) {
    if (upperAscii(name[i]) != upper[i]) return Spelling::kOther;
    exact = exact && name[i] == upper[i];
  }
  return exact ? Spelling::kExact : Spelling::kOtherCase;
}

bool parsePlainFileName(std::string_view name, ResolvedName& resolved) {
  char upper[plain_name::kMaxLength];
  if (!plain_name::form(name, upper)) return false;
  std::memcpy(resolved.path, upper, name.size());
  resolved.path[name.size()] = '\0';
  resolved.length = static_cast<std::uint16_t>(name.size());
  resolved.dosLength = static_cast<std::uint16_t>(kDrivePrefixLength + name.size());
  return true;
}

void parseFileName(const PlainFileName& name, ResolvedName& resolved) {
  resolved.isDevice = false;
  resolved.isAbsolute = false;
  resolved.climbs = 0;
  resolved.length = static_cast<std::uint16_t>(name.length());
  resolved.dosLength = static_cast<std::uint16_t>(kDrivePrefixLength + name.length());
  resolved.listingError = 0;
  std::memcpy(resolved.path, name.upper(), PlainFileName::kRoom);  // the NUL with it
}

ResolvedName parseFileName(std::string_view name, FileSystem& fileSystem) {
  ResolvedName resolved;
  parseFileName(name, fileSystem, resolved);
  return resolved;
}

void parseFileName(std::string_view name, FileSystem& fileSystem, ResolvedName& resolved) {
  // Every member but the path's bytes past its NUL, which are never read.
  resolved.isDevice = false;
  resolved.isAbsolute = false;
  resolved.climbs = 0;
  resolved.length = 0;
  resolved.dosLength = 0;
  resolved.listingError = 0;
  if (!parsePlainFileName(name, resolved)) parseInFull(name, fileSystem, resolved);
}

ResolvedName parseFileNameInFull(std::string_view name, FileSystem& fileSystem) {
  ResolvedName resolved;
  parseInFull(name, fileSystem, resolved);
  return resolved;
}

bool matchFileName(ResolvedName& resolved, FileSystem& fileSystem) {
  if (resolved.isDevice) return false;
  bool respelled = false;
  std::size_t at = resolved.isAbsolute ? 1 : 3u * resolved.climbs;
  while (at < resolved.length) {
    const void* slash = std::memchr(resolved.path + at, '/', resolved.length - at);
    const std::size_t end =
        slash == nullptr
            ? resolved.length
            : static_cast<std::size_t>(static_cast<const char*>(slash) - resolved.path);
    if (end > at && end - at <= kComponentLength && !(end - at == 1 && resolved.path[at] == '.')) {
      ComponentMatcher matcher(resolved.path + at, end - at);
      // List the directory the component lies in: the path before it, its
      // closing "/" kept, or "." for the first component of a relative name.
      int listed;
      if (at == 0) {
        listed = fileSystem.listDirectory(".", matcher);
      } else {
        const char saved = resolved.path[at];
        resolved.path[at] = '\0';
        listed = fileSystem.listDirectory(resolved.path, matcher);
        resolved.path[at] = saved;
      }
      if (listed != 0 && resolved.listingError == 0) resolved.listingError = listed;
      if (const char* spelling = matcher.replacement()) {
        std::memcpy(resolved.path + at, spelling, end - at);
        respelled = true;
      }
    }
    at = end + 1;
  }
  return respelled;
}

ResolvedName resolveFileName(std::string_view name, FileSystem& fileSystem) {
  ResolvedName resolved = parseFileName(name, fileSystem);
  matchFileName(resolved, fileSystem);
  return resolved;
}

}  // namespace mervantic
