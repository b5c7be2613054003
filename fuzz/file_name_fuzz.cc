// resolveFileName on any name over a directory of any entries. Input: one
// byte for the depth of the current directory (0 to 3), then directory entries
// each ended by "\n", then the name (the bytes after the last "\n").
// Checks: only errors 52, 64 and 68; a DOS path of at most 129 characters; the
// 8.3 form; a relative name without ".." stays inside the current directory;
// ".." never climbs above the root; matching only changes the case of a-z.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "base/run_time_error.h"
#include "runtime/file_name.h"

namespace {

using mervantic::FileResult;

/// Every directory holds the same entries; nothing else is there.
class FuzzDirectory final : public mervantic::FileSystem {
 public:
  FuzzDirectory(std::int64_t depth, std::vector<std::string_view> entries)
      : depth_(depth), entries_(std::move(entries)) {}

  FileResult open(const char*, mervantic::OpenAccess) override { return {0, ENOSYS}; }
  FileResult create(const char*, mervantic::OpenAccess) override { return {0, ENOSYS}; }
  int close(int) override { return ENOSYS; }
  FileResult seek(int, std::int64_t, mervantic::Whence) override { return {0, ENOSYS}; }
  FileResult regularFileLength(int) override { return {0, ENOSYS}; }
  FileResult read(int, std::uint8_t*, std::size_t, std::int64_t) override { return {0, ENOSYS}; }
  FileResult write(int, const std::uint8_t*, std::size_t, std::int64_t) override {
    return {0, ENOSYS};
  }
  int flush(int) override { return ENOSYS; }
  int listDirectory(const char*, mervantic::DirectoryVisitor& visitor) override {
    for (std::string_view entry : entries_) {
      // A real directory never holds an empty name or one with "/" or NUL.
      if (entry.empty() || entry.find('/') != entry.npos || entry.find('\0') != entry.npos) {
        continue;
      }
      visitor.visitEntry(entry.data(), entry.size());
    }
    return 0;
  }
  FileResult currentDirectoryDepth() override { return {depth_, 0}; }

 private:
  std::int64_t depth_;
  std::vector<std::string_view> entries_;
};

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

void check(bool condition) {
  if (!condition) std::abort();
}

/// Checks the components after the prefix: each in upper-case 8.3 form, none
/// empty but after a closing "/"; "." only as the whole of a relative path.
void checkComponents(std::string_view rest) {
  if (rest == ".") return;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    check(!part.empty());
    check(part.front() != '.');
    const std::size_t dot = part.find('.');
    check((dot == part.npos ? part.size() : dot) <= 8);
    if (dot != part.npos) {
      check(part.find('.', dot + 1) == part.npos);
      check(part.size() - dot - 1 >= 1 && part.size() - dot - 1 <= 3);
    }
    for (char c : part) {
      check(static_cast<unsigned char>(c) >= 0x20);
      check(std::strchr("\"+,:;<=>[]|\\", c) == nullptr);
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::int64_t depth = data[0] % 4;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::string_view> entries;
  std::size_t at = 0;
  for (std::size_t end; (end = input.find('\n', at)) != input.npos; at = end + 1) {
    entries.push_back(input.substr(at, end - at));
  }
  const std::string_view name = input.substr(at);

  FuzzDirectory full(depth, entries);
  FuzzDirectory empty(depth, {});
  try {
    const mervantic::ResolvedName matched = mervantic::resolveFileName(name, full);
    const mervantic::ResolvedName plain = mervantic::resolveFileName(name, empty);
    check(matched.isDevice == plain.isDevice);
    if (matched.isDevice) return 0;
    check(matched.dosLength <= mervantic::kDosPathLimit);
    check(matched.length < mervantic::kResolvedPathCapacity);
    check(std::strlen(matched.path) == matched.length);
    // Matching changes only the case of a-z, and the plain form is upper case.
    check(matched.length == plain.length);
    for (std::size_t i = 0; i < matched.length; ++i) {
      check(upper(matched.path[i]) == plain.path[i]);
      check(upper(plain.path[i]) == plain.path[i]);
    }
    const std::string_view path = matched.view();
    if (matched.isAbsolute) {
      check(path.front() == '/');
      checkComponents(path.substr(1));
    } else {
      check(path.front() != '/');
      check(matched.climbs <= depth);
      if (name.find("..") == name.npos) check(matched.climbs == 0);
      std::string_view rest = path;
      for (int i = 0; i < matched.climbs; ++i) {
        check(rest.substr(0, 3) == "../");
        rest.remove_prefix(3);
      }
      checkComponents(rest);
      // Within 129 characters counted from "C:\", the relative path itself too.
      check(rest.size() <= mervantic::kDosPathLimit - 3 || rest == ".");
    }
  } catch (const mervantic::RunTimeError& error) {
    const std::uint16_t code = error.code();
    check(code == 52 || code == 64 ||  // Bad file name or number, Bad file name
          code == 68);                 // Device unavailable
  }
  return 0;
}
