#include "runtime/file_name.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/run_time_error.h"
#include "tests/support/fake_file_system.h"

namespace mervantic {
namespace {

using Call = FakeFileSystem::Call;

/// The resolved path, or "#N" when error N is raised, or "<device>".
std::string outcome(std::string_view name, FakeFileSystem& fs) {
  try {
    const ResolvedName resolved = resolveFileName(name, fs);
    if (resolved.isDevice) return "<device>";
    return std::string(resolved.view());
  } catch (const RunTimeError& error) {
    return "#" + std::to_string(error.code());
  }
}

struct Case {
  std::string_view name;
  const char* expected;
};

TEST(FileNameTest, FormsNamesByTheResolutionRules) {
  static const Case kCases[] = {
      {"system.dat", "SYSTEM.DAT"},
      {"C:system.dat", "SYSTEM.DAT"},
      {"d:\\data\\system.dat", "/DATA/SYSTEM.DAT"},
      {"\\system.dat", "/SYSTEM.DAT"},
      {"/etc/x", "/ETC/X"},
      {"C:\\", "/"},
      {"C:", "."},
      {"sub\\", "SUB/"},
      {"sub/x", "SUB/X"},
      {"", "#52"},
      // Devices: the nine words with ":" as the fifth character, in any case.
      {"CONS:", "<device>"},
      {"kybd:", "<device>"},
      {"Lpt3:file", "<device>"},
      {"pipe:x<", "<device>"},
      {"COM3:", "#64"},
      {"CON:", "#64"},
      {"PIPE", "PIPE"},
      {"1:x", "#68"},
      // Upper-casing touches a-z only.
      {"aZ09 !#$%&'()-@^_`{}~\x7f", "AZ09 !#$.%&'"},
      {"\xe9t\xe9", "\xe9T\xe9"},
      {"a<b", "#64"},
      {std::string_view("a\0b", 3), "#64"},
      {"a\x1f", "#64"},
      // Components: ".", "..", dots.
      {"a\\.\\b", "A/B"},
      {"a\\\\b", "A/B"},
      {"a\\..\\b", "B"},
      {"a\\b\\..\\..\\c", "C"},
      {"x\\..", "."},
      {"\\..", "#64"},
      {"\\a\\..\\..\\b", "#64"},
      {".profile", "#64"},
      {"...", "#64"},
      {"a\\...\\b", "#64"},
      // 8.3.
      {"abcdefghij", "ABCDEFGH.IJ"},
      {"abcdefghijklmn", "ABCDEFGH.IJK"},
      {"abcdefgh.txt", "ABCDEFGH.TXT"},
      {"abcdefghi.txt", "#64"},
      {"a.txtx", "A.TXT"},
      {"a.b.c", "#64"},
      {"a.", "A"},
      {"a.txt.", "#64"},
      // Wild cards only in the last component.
      {"*.dat", "#64"},
      {"data\\a?", "#64"},
      {"dir*\\x", "DIR*/X"},
  };
  FakeFileSystem fs("/fake");
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(outcome(c.name, fs), c.expected);
  }
}

TEST(FileNameTest, EachOfTheElevenCharactersIsABadFileName) {
  FakeFileSystem fs;
  for (char bad : std::string_view("\"+,:;<=>[]|")) {
    const std::string name = std::string("ab") + bad + "c";
    SCOPED_TRACE(name);
    EXPECT_EQ(outcome(name, fs), "#64");
  }
}

TEST(FileNameTest, DotDotClimbsAsFarAsTheCurrentDirectoryGoes) {
  struct ClimbCase {
    const char* cwd;
    std::string_view name;
    const char* expected;
  };
  static const ClimbCase kCases[] = {
      {"/fake/sub", "..\\x", "../X"},
      {"/fake/sub", "..\\..\\x", "../../X"},
      {"/fake/sub", "..\\..\\..\\x", "#64"},
      {"/fake", "a\\..\\..\\x", "../X"},
      {"/fake", "data\\sub\\..\\x", "DATA/X"},  // back to a directory part
      {"/fake", "a\\b\\..\\..\\x", "X"},
      {"/fake", "..", "../"},
      {"/", "..\\x", "#64"},
      {"/", "\\a\\..\\x", "/X"},
  };
  for (const ClimbCase& c : kCases) {
    SCOPED_TRACE(std::string(c.cwd) + " " + std::string(c.name));
    FakeFileSystem fs(c.cwd);
    EXPECT_EQ(outcome(c.name, fs), c.expected);
  }
}

TEST(FileNameTest, AsksForTheCurrentDirectoryOnlyToClimbAndAFailureIs68) {
  FakeFileSystem fs("/fake/sub");
  fs.failNext(Call::kCurrentDirectoryDepth, ENOENT);
  EXPECT_EQ(outcome("system.dat", fs), "SYSTEM.DAT");
  EXPECT_EQ(fs.countOf(Call::kCurrentDirectoryDepth), 0u);
  EXPECT_EQ(outcome("..\\system.dat", fs), "#68");
}

TEST(FileNameTest, LimitsTheDosPathTo129CharactersWhateverTheCurrentDirectory) {
  // "C:\" and thirteen "AAAAAAAA\" make 120 characters.
  std::string thirteen;
  for (int i = 0; i < 13; ++i) thirteen += "aaaaaaaa\\";
  struct LengthCase {
    std::string name;
    bool fits;
  };
  const LengthCase kCases[] = {
      {"\\" + thirteen + "aaaaaaa.a", true},    // 129
      {"\\" + thirteen + "aaaaaaaa.a", false},  // 130
      {thirteen + "aaaaaaa.a", true},           // relative: the same count
      {thirteen + "aaaaaaaaa", false},          // "AAAAAAAA.A": 130
      {thirteen + "aaaaaaa.a\\", false},        // the closing "\": 130
      {thirteen + "aaaaa.abcdef", true},        // "AAAAA.ABC": the extension counts as cut
      {thirteen + "b\\..\\aaaaaaa.a", true},    // "B\.." after a directory part counts not
  };
  std::string deep = "/fake";
  for (int i = 0; i < 60; ++i) deep += "/directory";
  FakeFileSystem fs(deep);
  for (const LengthCase& c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.fits) {
      const ResolvedName resolved = resolveFileName(c.name, fs);
      EXPECT_EQ(resolved.dosLength, 129);
    } else {
      EXPECT_EQ(outcome(c.name, fs), "#64");
    }
  }
  // What ".." takes back does not count.
  std::string winding;
  for (int i = 0; i < 40; ++i) winding += "abcdefgh\\..\\";
  EXPECT_EQ(outcome(winding + "x", fs), "X");
}

TEST(FileNameTest, MatchesEachComponentToAnEntryRegardlessOfCase) {
  struct MatchCase {
    std::vector<std::string> entries;  // made in this order under /fake; "/" ends a directory
    std::string_view name;
    const char* expected;
  };
  static const MatchCase kCases[] = {
      {{}, "system.dat", "SYSTEM.DAT"},
      {{"System.Dat"}, "system.dat", "System.Dat"},
      {{"system.dat", "SYSTEM.DAT"}, "system.dat", "SYSTEM.DAT"},
      {{"system.dat", "sYSTEM.DAT", "System.dat"}, "SYSTEM.dat", "System.dat"},
      {{"SYSTEM.DA", "SYSTEM.DATA"}, "system.dat", "SYSTEM.DAT"},
      {{"Data/", "Data/system.Dat"}, "data\\system.dat", "Data/system.Dat"},
      {{"Data/", "DATA/"}, "data\\x", "DATA/X"},
      {{"data"}, "DATA\\x", "data/X"},            // a file, used as its own spelling all the same
      {{"\xe9t\xe9"}, "\xe9T\xc9", "\xe9T\xc9"},  // no case outside a-z
      {{"\xe9t\xe9"}, "\xe9T\xe9", "\xe9t\xe9"},
      {{"abcdefgh.ijk"}, "abcdefghijk", "abcdefgh.ijk"},
  };
  for (const MatchCase& c : kCases) {
    SCOPED_TRACE(std::string(c.name));
    FakeFileSystem fs("/fake");
    for (const std::string& entry : c.entries) {
      if (entry.back() == '/') {
        fs.addDirectory("/fake/" + entry);
      } else {
        fs.addFile("/fake/" + entry);
      }
    }
    EXPECT_EQ(outcome(c.name, fs), c.expected);
  }
}

TEST(FileNameTest, MatchesInTheParentAndFromTheRoot) {
  FakeFileSystem fs("/fake/sub");
  fs.addFile("/fake/Other.txt");
  fs.addFile("/Etc/Conf");
  EXPECT_EQ(outcome("..\\other.txt", fs), "../Other.txt");
  EXPECT_EQ(outcome("\\etc\\conf", fs), "/Etc/Conf");
}

TEST(FileNameTest, ProgramsNameListsTheCurrentDirectoryOnce) {
  FakeFileSystem fs("/fake");
  fs.addFile("/fake/system.dat");
  EXPECT_EQ(outcome("system.dat", fs), "system.dat");
  ASSERT_EQ(fs.calls().size(), 1u);
  EXPECT_EQ(fs.calls()[0].call, Call::kListDirectory);
  EXPECT_EQ(fs.calls()[0].path, ".");
}

TEST(FileNameTest, AnUnlistableDirectoryKeepsTheUpperCaseSpelling) {
  FakeFileSystem fs("/fake");
  fs.addFile("/fake/system.dat");
  fs.failNext(Call::kListDirectory, EACCES);
  EXPECT_EQ(outcome("system.dat", fs), "SYSTEM.DAT");
}

TEST(FileNameTest, ParsingAloneListsNothingAndADeviceIsNeverMatched) {
  FakeFileSystem fs("/fake");
  ResolvedName resolved = parseFileName("data\\system.dat", fs);
  EXPECT_EQ(resolved.view(), "DATA/SYSTEM.DAT");
  resolved = parseFileName("SCRN:", fs);
  matchFileName(resolved, fs);
  EXPECT_TRUE(resolved.isDevice);
  EXPECT_TRUE(fs.calls().empty());
}

// Resolved when compiling, a plain name sets the ResolvedName as parseFileName
// sets it at run time from the name's text, whatever the ResolvedName held.
TEST(FileNameTest, APlainNameResolvedWhenCompilingIsTheRunTimesResolution) {
  struct PlainCase {
    PlainFileName plain;
    std::string_view text;
  };
  static constexpr PlainCase kCases[] = {
      {PlainFileName("system.dat"), "system.dat"},
      {PlainFileName("SYSTEM.DAT"), "SYSTEM.DAT"},
      {PlainFileName("a"), "a"},
      {PlainFileName("abcdefgh.ijk"), "abcdefgh.ijk"},
      {PlainFileName("x_y-z.0"), "x_y-z.0"},
      {PlainFileName("Ab9.c"), "Ab9.c"},
  };
  FakeFileSystem fs;
  for (const PlainCase& c : kCases) {
    SCOPED_TRACE(std::string(c.text));
    ResolvedName early;
    early.isDevice = early.isAbsolute = true;
    early.climbs = 7;
    early.listingError = EIO;
    std::memset(early.path, 'x', sizeof early.path);
    parseFileName(c.plain, early);
    const ResolvedName late = parseFileName(c.text, fs);
    EXPECT_EQ(early.view(), late.view());
    EXPECT_EQ(early.path[early.length], '\0');
    EXPECT_EQ(early.dosLength, late.dosLength);
    EXPECT_EQ(early.isDevice, late.isDevice);
    EXPECT_EQ(early.isAbsolute, late.isAbsolute);
    EXPECT_EQ(early.climbs, late.climbs);
    EXPECT_EQ(early.listingError, late.listingError);
  }
  EXPECT_TRUE(fs.calls().empty());
}

/// The spelling rule written another way: a byte loop, and memcmp for the exact spelling.
Spelling spellingByteByByte(const char* name, const char* upper, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    const char c =
        name[i] >= 'a' && name[i] <= 'z' ? static_cast<char>(name[i] - 'a' + 'A') : name[i];
    if (c != upper[i]) return Spelling::kOther;
  }
  return std::memcmp(name, upper, length) == 0 ? Spelling::kExact : Spelling::kOtherCase;
}

// The entry's test gives what the rule gives: for every
// length up to 16, on random bytes (the component upper-cased from a variant
// of the name, or changed in one byte), and for every byte value at each
// place. Each name is copied into a buffer of its own length, so that a read
// past it shows under the sanitizers.
TEST(FileNameTest, TheSpellingTestFollowsTheCaseRule) {
  std::mt19937 random(2026);
  const auto check = [](const std::string& name, const std::string& upper) {
    ASSERT_EQ(name.size(), upper.size());
    const std::vector<char> nameCopy(name.begin(), name.end());
    const std::vector<char> upperCopy(upper.begin(), upper.end());
    EXPECT_EQ(compareSpelling(nameCopy.data(), upperCopy.data(), name.size()),
              spellingByteByByte(name.data(), upper.data(), name.size()))
        << testing::PrintToString(name) << " against " << testing::PrintToString(upper);
  };
  const auto upperOf = [](std::string text) {
    for (char& c : text) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    return text;
  };
  int kinds[3] = {};
  for (std::size_t length = 0; length <= 16; ++length) {
    for (int round = 0; round < 4000; ++round) {
      std::string name(length, ' ');
      for (char& c : name) {
        // Mostly the bytes around the letters, where the case rule has its edges.
        const unsigned pick = random() % 4;
        c = static_cast<char>(pick == 0 ? random() % 256
                                        : 0x3F + random() % 0x40 + (pick == 3) * 0x80);
      }
      std::string upper = upperOf(name);
      if (length > 0 && round % 3 == 0)
        upper[random() % length] = static_cast<char>(random() % 256);
      const Spelling expected = spellingByteByByte(name.data(), upper.data(), length);
      ++kinds[static_cast<int>(expected)];
      check(name, upper);
    }
    for (std::size_t at = 0; at < length; ++at) {
      for (int byte = 0; byte < 256; ++byte) {
        std::string name(length, 'q');
        name[at] = static_cast<char>(byte);
        check(name, upperOf(name));
        check(name, std::string(length, 'Q'));
      }
    }
  }
  // Each outcome drawn often.
  for (int count : kinds) EXPECT_GT(count, 1000);
}

// The direct path for plain names resolves each name it takes exactly as the
// rules in full do, and takes the common names; names near its edges (dots,
// lengths, other characters) are drawn at random and compared field by field.
TEST(FileNameTest, PlainNamesResolveAsTheFullRulesResolveThem) {
  FakeFileSystem fs;
  const char alphabet[] = "aZ09_-.x/\\:*?+ .";
  std::mt19937 random(77);
  int taken = 0;
  const auto check = [&](const std::string& name) {
    ResolvedName plain;
    if (!parsePlainFileName(name, plain)) return;
    ++taken;
    const ResolvedName full = parseFileNameInFull(name, fs);
    EXPECT_EQ(plain.view(), full.view()) << name;
    EXPECT_EQ(plain.path[plain.length], '\0') << name;
    EXPECT_EQ(plain.dosLength, full.dosLength) << name;
    EXPECT_EQ(plain.isDevice, full.isDevice) << name;
    EXPECT_EQ(plain.isAbsolute, full.isAbsolute) << name;
    EXPECT_EQ(plain.climbs, full.climbs) << name;
  };
  for (const char* name : {"system.dat", "SYSTEM.DAT", "a", "abcdefgh.ijk", "a.b", "x_y-z.0"}) {
    check(name);
  }
  EXPECT_EQ(taken, 6);
  for (int round = 0; round < 50000; ++round) {
    std::string name(1 + random() % 14, ' ');
    for (char& c : name) c = alphabet[random() % (sizeof alphabet - 1)];
    check(name);
  }
  // Every byte in a plain name: taken for the letters, digits, "_" and "-"
  // alone, and then resolved as the full rules resolve it.
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    const std::string name = std::string("sy") + c + "s.dat";
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '-';
    ResolvedName resolved;
    EXPECT_EQ(parsePlainFileName(name, resolved), plain) << byte;
    check(name);
  }
  // Names the direct path must leave to the full rules.
  for (const char* name : {"", ".a", "a.", "a..b", "abcdefghi", "a.bcde", "a/b", "lpt1:", "a:b",
                           "a*", "a b", "\xE9"}) {
    ResolvedName plain;
    EXPECT_FALSE(parsePlainFileName(name, plain)) << name;
  }
}

}  // namespace
}  // namespace mervantic
