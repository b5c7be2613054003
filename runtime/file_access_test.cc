#include "runtime/file_access.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "base/run_time_error.h"
#include "runtime/os_error.h"
#include "tests/support/expected_os_errors.h"
#include "tests/support/fake_file_system.h"
#include "tests/support/raised_error.h"

namespace mervantic {
namespace {

using Call = FakeFileSystem::Call;
using Bytes = std::vector<std::uint8_t>;

// Tests open "system.dat", but the name is resolved to upper case first, so a file stored under
// this path is the one the exact open finds.
constexpr const char* kPath = "/fake/SYSTEM.DAT";
// Shorter than the 1000 bytes of kOld, so a record written at position 1 leaves 592 old bytes
// behind it, and a write that touched too much would show there.
constexpr std::uint16_t kRecord = 408;

// Byte i is seed + 7i modulo 256: pattern(3, 1) gives 1, 8, 15. As 7 is odd, the values repeat
// only after 256 bytes, so data read or written a few bytes off its place does not compare equal.
Bytes pattern(std::size_t size, std::uint8_t seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
  return bytes;
}

// The order of the members matters: files_ keeps a reference to fs_ and closes what is open in its
// destructor, so fs_ must be declared first to be destroyed last.
class FileAccessTest : public ::testing::Test {
 protected:
  // Works with or without the file being there, since a missing one is created empty. A test that
  // needs contents adds the file before calling this.
  void openProgramFile(FileNumber number = 1, const char* name = "system.dat") {
    files_.openFile(name, number, kDefaultRecordLength, kBinaryReadWriteDenyNone);
  }

  FakeFileSystem fs_{"/fake"};
  FileAccess files_{fs_};
};

// ---- Each call made to fail, through the fake file system. ----

enum class Op { kOpen, kLength, kGet, kPut, kClose };
// kNew is the whole of kOld with its first 408 bytes replaced, still 1000 bytes long, and not
// kNew's bytes alone. kNone means that no such file exists.
enum class After { kOld, kNew, kEmpty, kNone };  // SYSTEM.DAT afterwards

// With seeds 1 and 0x80 the two patterns differ by 127 at every index, so a single byte written or
// not put back makes a comparison fail.
const Bytes kOld = pattern(1000, 1);
const Bytes kNew = pattern(kRecord, 0x80);

// `code` is 0 when nothing was raised. `open` is what the FileAccess believes and `descriptors`
// what the file system still holds; both are kept because an entry could be removed while its
// descriptor stays open, or the reverse.
struct Outcome {
  std::uint16_t code;
  bool open;
  std::size_t descriptors;
  After after;
};

/// Opens SYSTEM.DAT as the program does (for every operation but the open),
/// makes the nth `call` fail with `error`, then runs `op` on file number 1.
/// Only a file that is not a regular one has its length from the seeks: for
/// a failing seek SYSTEM.DAT is such a file.
Outcome runFailing(Op op, bool fileExists, Call call, int nth, int error) {
  FakeFileSystem fs("/fake");
  FileAccess files(fs);
  if (fileExists && call == Call::kSeek) {
    fs.addSpecialFile(kPath, kOld);
  } else if (fileExists) {
    fs.addFile(kPath, kOld);
  }
  // Done before the failure is armed, so the setup opens the file undisturbed and only the
  // operation under test can meet the error.
  if (op != Op::kOpen) files.openFile("system.dat", 1, -1, kBinaryReadWriteDenyNone);
  // The second open comes only when the file appears between the first open
  // and the create: the first open finds nothing, the create finds the name.
  if (op == Op::kOpen && call == Call::kOpen && nth == 2) fs.failNext(Call::kOpen, ENOENT);
  fs.failNth(call, nth, error);
  const std::uint16_t code = raised([&] {
    Bytes buffer(kRecord);
    switch (op) {
      case Op::kOpen:
        files.openFile("system.dat", 1, -1, kBinaryReadWriteDenyNone);
        break;
      case Op::kLength:
        files.fileLength(1);
        break;
      case Op::kGet:
        files.getRecord(1, 1, buffer.data(), kRecord);
        break;
      case Op::kPut:
        files.putRecord(1, 1, kNew.data(), kRecord);
        break;
      case Op::kClose:
        files.closeFile({1});
        break;
    }
  });
  // What a complete put at position 1 leaves: 408 new bytes, then bytes 408 to 999 of the old
  // contents. A flush that fails for a reason other than space is expected to leave exactly this.
  Bytes changed = kOld;
  std::copy(kNew.begin(), kNew.end(), changed.begin());
  const auto bytes = fs.fileBytes(kPath);
  After after = After::kNone;
  // No bytes at all means the file does not exist, which is different from an existing file of
  // length 0 (kEmpty).
  if (bytes) {
    after = *bytes == kOld      ? After::kOld
            : *bytes == changed ? After::kNew
            : bytes->empty()    ? After::kEmpty
                                : After::kNone;
    // Contents that match none of the three known states also end as kNone; without this failure a
    // damaged file would pass for a missing one.
    if (after == After::kNone) ADD_FAILURE() << "SYSTEM.DAT holds other bytes";
  }
  // Taken while `files` is still alive: its destructor closes what is open, so a descriptor count
  // taken after that could no longer show what the operation itself left behind.
  return Outcome{code, files.isOpen(1), fs.openDescriptors().size(), after};
}

// One row: the operation, whether SYSTEM.DAT exists beforehand, which call fails (`nth` counts
// from 1) and with which errno, then the expected result. `openAfter` also fixes the expected
// number of descriptors, 1 or 0.
struct FailureCase {
  Op op;
  bool fileExists;
  Call call;
  int nth;
  int error;
  int expected;  // 0: no error; kAsTable: the expected table's number for the call
  bool openAfter;
  After after;
};

// Negative so that it cannot be mistaken for an error number or for 0, which stands for success in
// the same field.
constexpr int kAsTable = -1;

/// The call of the expected table that a case makes fail.
FileCall fileCallOf(Call call, int nth) {
  // An open is two different calls to the errno table, told apart by `nth`: ENOENT at the first
  // leads to a create, at the second it is an error. The status and the seeks share one entry
  // because fileLength reports a failure of either in the same way. The directory depth has no
  // entry, so a case naming it ends in the failure below.
  switch (call) {
    case Call::kOpen:
      return nth == 1 ? FileCall::kOpen : FileCall::kOpenAgain;
    case Call::kCreate:
      return FileCall::kCreate;
    case Call::kSeek:
    case Call::kRegularFileLength:
      return FileCall::kSeek;
    case Call::kRead:
      return FileCall::kRead;
    case Call::kWrite:
      return FileCall::kWrite;
    case Call::kFlush:
      return FileCall::kFlush;
    case Call::kClose:
      return FileCall::kClose;
    case Call::kListDirectory:
      return FileCall::kList;
    case Call::kCurrentDirectoryDepth:
      break;
  }
  // ADD_FAILURE marks the test as failed but does not leave the function, so a value must still be
  // returned; which one no longer matters.
  ADD_FAILURE() << "no file call for the fake's call " << static_cast<int>(call);
  return FileCall::kOpen;
}

/// The number a case expects: its own, or the table's (61 for a short write).
int expectedNumber(const FailureCase& c) {
  if (c.expected != kAsTable) return c.expected;
  const int cell = testing::expectedOsError(fileCallOf(c.call, c.nth), c.error);
  return cell == testing::kShortWrite ? 61 /* Disk full */ : cell;
}

constexpr FailureCase kFailureCases[] = {
    // The open of an existing file.
    {Op::kOpen, true, Call::kOpen, 1, EROFS, kAsTable, false, After::kOld},
    {Op::kOpen, true, Call::kOpen, 1, EIO, kAsTable, false, After::kOld},
    {Op::kOpen, true, Call::kOpen, 1, ENXIO, kAsTable, false, After::kOld},
    {Op::kOpen, true, Call::kOpen, 1, ENODEV, kAsTable, false, After::kOld},
    {Op::kOpen, true, Call::kOpen, 1, ENOTDIR, kAsTable, false, After::kOld},
    {Op::kOpen, true, Call::kOpen, 1, ETXTBSY, kAsTable, false, After::kOld},
    {Op::kOpen, true, Call::kOpen, 1, EAGAIN, kAsTable, false, After::kOld},
    {Op::kOpen, true, Call::kOpen, 1, EACCES, kAsTable, false, After::kOld},
    {Op::kOpen, true, Call::kOpen, 1, EPERM, kAsTable, false, After::kOld},
    {Op::kOpen, true, Call::kOpen, 1, EISDIR, kAsTable, false, After::kOld},
    {Op::kOpen, true, Call::kOpen, 1, EMFILE, kAsTable, false, After::kOld},
    {Op::kOpen, true, Call::kOpen, 1, ENFILE, kAsTable, false, After::kOld},
    {Op::kOpen, true, Call::kOpen, 1, ENAMETOOLONG, kAsTable, false, After::kOld},
    // Missing at the first open, there at the create: opened, never truncated.
    {Op::kOpen, true, Call::kOpen, 1, ENOENT, 0, true, After::kOld},
    // A failed listing: the exact spelling opens; a missing file is not created.
    {Op::kOpen, true, Call::kListDirectory, 1, EACCES, 0, true, After::kOld},
    {Op::kOpen, false, Call::kListDirectory, 1, EACCES, kAsTable, false, After::kNone},
    {Op::kOpen, false, Call::kListDirectory, 1, ENOENT, kAsTable, false, After::kNone},
    {Op::kOpen, false, Call::kListDirectory, 1, EIO, kAsTable, false, After::kNone},
    // The create of a missing file.
    {Op::kOpen, false, Call::kCreate, 1, EACCES, kAsTable, false, After::kNone},
    {Op::kOpen, false, Call::kCreate, 1, ENOSPC, kAsTable, false, After::kNone},
    {Op::kOpen, false, Call::kCreate, 1, EDQUOT, kAsTable, false, After::kNone},
    {Op::kOpen, false, Call::kCreate, 1, ENOENT, kAsTable, false, After::kNone},
    {Op::kOpen, false, Call::kCreate, 1, ENOTDIR, kAsTable, false, After::kNone},
    {Op::kOpen, false, Call::kCreate, 1, EROFS, kAsTable, false, After::kNone},
    {Op::kOpen, false, Call::kCreate, 1, EIO, kAsTable, false, After::kNone},
    {Op::kOpen, false, Call::kCreate, 1, EMFILE, kAsTable, false, After::kNone},
    {Op::kOpen, false, Call::kCreate, 1, ETXTBSY, kAsTable, false, After::kNone},
    // EEXIST: opened again, and here still missing.
    {Op::kOpen, false, Call::kCreate, 1, EEXIST, 53 /* File not found */, false, After::kNone},
    // The second open, of a file that appeared after the first: left as it is.
    {Op::kOpen, true, Call::kOpen, 2, ENOENT, kAsTable, false, After::kOld},
    {Op::kOpen, true, Call::kOpen, 2, EACCES, kAsTable, false, After::kOld},
    {Op::kOpen, true, Call::kOpen, 2, EAGAIN, kAsTable, false, After::kOld},
    {Op::kOpen, true, Call::kOpen, 2, ENOTDIR, kAsTable, false, After::kOld},
    {Op::kOpen, true, Call::kOpen, 2, EROFS, kAsTable, false, After::kOld},
    {Op::kOpen, true, Call::kOpen, 2, EMFILE, kAsTable, false, After::kOld},
    {Op::kOpen, true, Call::kOpen, 2, EIO, kAsTable, false, After::kOld},
    // fileLength's status of a regular file, and the three seeks of another.
    {Op::kLength, true, Call::kRegularFileLength, 1, EIO, kAsTable, true, After::kOld},
    {Op::kLength, true, Call::kRegularFileLength, 1, EOVERFLOW, kAsTable, true, After::kOld},
    {Op::kLength, true, Call::kRegularFileLength, 1, EACCES, kAsTable, true, After::kOld},
    {Op::kLength, true, Call::kRegularFileLength, 1, EROFS, kAsTable, true, After::kOld},
    {Op::kLength, true, Call::kSeek, 1, EINVAL, kAsTable, true, After::kOld},
    {Op::kLength, true, Call::kSeek, 2, EOVERFLOW, kAsTable, true, After::kOld},
    {Op::kLength, true, Call::kSeek, 3, EINVAL, kAsTable, true, After::kOld},
    {Op::kLength, true, Call::kSeek, 2, EIO, kAsTable, true, After::kOld},
    // getRecord's read: the file stays open.
    {Op::kGet, true, Call::kRead, 1, EIO, kAsTable, true, After::kOld},
    {Op::kGet, true, Call::kRead, 1, ENXIO, kAsTable, true, After::kOld},
    {Op::kGet, true, Call::kRead, 1, EAGAIN, kAsTable, true, After::kOld},
    {Op::kGet, true, Call::kRead, 1, EBADF, kAsTable, true, After::kOld},
    {Op::kGet, true, Call::kRead, 1, EROFS, kAsTable, true, After::kOld},
    // putRecord: the read before, the write, the flush.
    {Op::kPut, true, Call::kRead, 1, EIO, kAsTable, true, After::kOld},
    {Op::kPut, true, Call::kRead, 1, EACCES, kAsTable, true, After::kOld},
    {Op::kPut, true, Call::kWrite, 1, EIO, kAsTable, true, After::kOld},
    {Op::kPut, true, Call::kWrite, 1, EBADF, kAsTable, true, After::kOld},
    {Op::kPut, true, Call::kWrite, 1, EROFS, kAsTable, true, After::kOld},
    {Op::kPut, true, Call::kWrite, 1, EINVAL, kAsTable, true, After::kOld},
    {Op::kPut, true, Call::kWrite, 1, ENOSPC, kAsTable, false, After::kOld},
    {Op::kPut, true, Call::kWrite, 1, EDQUOT, kAsTable, false, After::kOld},
    {Op::kPut, true, Call::kWrite, 1, EFBIG, kAsTable, false, After::kOld},
    {Op::kPut, true, Call::kFlush, 1, EIO, kAsTable, true, After::kNew},
    {Op::kPut, true, Call::kFlush, 1, EROFS, kAsTable, true, After::kNew},
    {Op::kPut, true, Call::kFlush, 1, EBADF, kAsTable, true, After::kNew},
    {Op::kPut, true, Call::kFlush, 1, ENOSPC, kAsTable, false, After::kOld},
    {Op::kPut, true, Call::kFlush, 1, EDQUOT, kAsTable, false, After::kOld},
    {Op::kPut, true, Call::kFlush, 1, EFBIG, kAsTable, false, After::kOld},
    {Op::kPut, true, Call::kFlush, 1, EINVAL, 0, true, After::kNew},
    // closeFile: the entry is gone either way.
    {Op::kClose, true, Call::kClose, 1, EIO, kAsTable, false, After::kOld},
    {Op::kClose, true, Call::kClose, 1, EROFS, kAsTable, false, After::kOld},
    {Op::kClose, true, Call::kClose, 1, EBADF, kAsTable, false, After::kOld},
    {Op::kClose, true, Call::kClose, 1, ENOSPC, kAsTable, false, After::kOld},
};

// Each row gets its own file system, so no state passes from one to the next and rows may be added
// or reordered freely.
TEST(FileAccessFailureTest, EachFailingCallRaisesItsNumberAndLeavesTheFileAsExpected) {
  for (const FailureCase& c : kFailureCases) {
    SCOPED_TRACE(::testing::Message()
                 << "op " << static_cast<int>(c.op) << " call " << static_cast<int>(c.call) << " #"
                 << c.nth << " errno " << c.error << (c.fileExists ? " existing" : " missing"));
    const Outcome outcome = runFailing(c.op, c.fileExists, c.call, c.nth, c.error);
    EXPECT_EQ(outcome.code, expectedNumber(c));
    EXPECT_EQ(outcome.open, c.openAfter);
    // Checked besides `open` to catch a leaked descriptor: an open that fails, or a close that
    // reports an error, must leave none, and a file that stays open must hold exactly one.
    EXPECT_EQ(outcome.descriptors, c.openAfter ? 1u : 0u);
    EXPECT_EQ(static_cast<int>(outcome.after), static_cast<int>(c.after));
  }
}

TEST(FileAccessFailureTest, EveryRuleOfTheErrnoTableIsReachedThroughItsCall) {
  struct Route {
    Op op;
    bool fileExists;
    Call call;
    int nth;
  };
  const Route kRoutes[] = {
      {Op::kOpen, true, Call::kOpen, 1},
      {Op::kOpen, false, Call::kCreate, 1},
      {Op::kOpen, true, Call::kOpen, 2},
      {Op::kLength, true, Call::kSeek, 2},
      {Op::kGet, true, Call::kRead, 1},
      {Op::kPut, true, Call::kWrite, 1},
      {Op::kPut, true, Call::kFlush, 1},
      {Op::kClose, true, Call::kClose, 1},
      {Op::kOpen, false, Call::kListDirectory, 1},
  };
  for (const OsErrorRule& rule : osErrorRules()) {
    if (rule.error == 0) continue;
    for (int call = 0; call <= static_cast<int>(FileCall::kList); ++call) {
      if ((rule.calls & fileCallBit(static_cast<FileCall>(call))) == 0) continue;
      const Route& route = kRoutes[call];
      SCOPED_TRACE(::testing::Message() << "call " << call << " errno " << rule.error);
      const Outcome outcome =
          runFailing(route.op, route.fileExists, route.call, route.nth, rule.error);
      switch (rule.outcome) {
        case OsOutcome::kRaise:
          EXPECT_EQ(outcome.code, rule.number);
          break;
        case OsOutcome::kCreateFile:  // the file was there after all
        case OsOutcome::kSucceed:
          EXPECT_EQ(outcome.code, 0);
          EXPECT_TRUE(outcome.open);
          break;
        case OsOutcome::kOpenAgain:  // nothing was created, so the open finds nothing
          EXPECT_EQ(outcome.code, 53 /* File not found */);
          break;
        case OsOutcome::kShortWrite:
          EXPECT_EQ(outcome.code, 61 /* Disk full */);
          EXPECT_FALSE(outcome.open);
          EXPECT_EQ(static_cast<int>(outcome.after), static_cast<int>(After::kOld));
          break;
        case OsOutcome::kIgnore:  // the console's device output alone ignores a failure
          ADD_FAILURE() << "a rule of the file layer ignores the errno";
          break;
      }
    }
  }
}

// ---- Opening. ----

TEST_F(FileAccessTest, FreeFileNumberIsTheLowestUnused) {
  EXPECT_EQ(files_.freeFileNumber(), 1);
  openProgramFile(1, "a");
  openProgramFile(3, "b");
  EXPECT_EQ(files_.freeFileNumber(), 2);
  for (FileNumber n = 2; n <= kMaxFileNumber; ++n) {
    if (n != 3) openProgramFile(n, "c");
  }
  EXPECT_EQ(files_.freeFileNumber(), 256);
  EXPECT_EQ(raised([&] { openProgramFile(256, "d"); }), 52 /* Bad file name or number */);
  files_.closeFile({7});
  EXPECT_EQ(files_.freeFileNumber(), 7);
}

TEST_F(FileAccessTest, ArgumentTestsComeFirstInTheirOrderAndTouchNothing) {
  struct Case {
    std::string_view name;
    FileNumber number;
    std::int16_t recordLength;
    OpenMode mode;
    std::uint16_t expected;
  };
  static const Case kCases[] = {
      {"", 0, 0, 0x4320, 52 /* Bad file name or number */},
      {"a<b", 0, 0, 0x4320, 64 /* Bad file name */},
      {"system.dat", 0, 0, 0x4320, 52 /* Bad file name or number */},
      {"system.dat", 256, -1, 0x4320, 52 /* Bad file name or number */},
      {"system.dat", -1, -1, 0x4320, 52 /* Bad file name or number */},
      {"system.dat", 1, 0, 0x4320, 5 /* Illegal function call */},
      {"system.dat", 1, -2, 0x4320, 5 /* Illegal function call */},
      {"system.dat", 1, -32768, 0x4320, 5 /* Illegal function call */},
      {"CONS:", 0, -1, 0x4320, 52 /* Bad file name or number */},
      {"CONS:", 1, 0, 0x4320, 5 /* Illegal function call */},
      {"CONS:", 1, -1, 0x4320, 68 /* Device unavailable */},
      {"lpt1:x", 1, 1, 0x4320, 68 /* Device unavailable */},
      {"system.dat", 1, -1, 0x4F20, 75 /* Path/File access error */},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message()
                 << std::string(c.name) << " #" << c.number << " len " << c.recordLength);
    EXPECT_EQ(raised([&] { files_.openFile(c.name, c.number, c.recordLength, c.mode); }),
              c.expected);
    EXPECT_TRUE(fs_.calls().empty());
    EXPECT_FALSE(fs_.exists(kPath));
  }
}

TEST_F(FileAccessTest, ANumberAlreadyOpenRaises55AndLeavesThatFileAlone) {
  fs_.addFile(kPath, kOld);
  openProgramFile();
  EXPECT_EQ(raised([&] { openProgramFile(1, "other.dat"); }), 55 /* File already open */);
  EXPECT_FALSE(fs_.exists("/fake/OTHER.DAT"));
  EXPECT_EQ(fs_.openDescriptors().size(), 1u);
  Bytes record(kRecord);
  files_.getRecord(1, 1, record.data(), kRecord);
  EXPECT_EQ(record, Bytes(kOld.begin(), kOld.begin() + kRecord));
}

// The values are the default, the two ends of the accepted range and one between. The close at the
// end of each round is needed, as opening number 1 again while it is open raises 55.
TEST_F(FileAccessTest, AnyRecordLengthOfOneUpOrTheDefaultOpensAlike) {
  fs_.addFile(kPath, kOld);
  for (std::int16_t length :
       {std::int16_t{-1}, std::int16_t{1}, std::int16_t{408}, std::int16_t{32767}}) {
    SCOPED_TRACE(length);
    files_.openFile("system.dat", 1, length, kBinaryReadWriteDenyNone);
    EXPECT_EQ(files_.fileLength(1), 1000);
    files_.closeFile({1});
  }
}

TEST_F(FileAccessTest, AMissingFileIsCreatedEmptyUnderTheUpperCaseName) {
  openProgramFile();
  using Step = std::pair<Call, std::string>;
  // Call and path are compared as pairs and as a whole list, so an extra, missing or reordered
  // call fails the test. The paths are recorded as they were passed, relative to the current
  // directory /fake.
  std::vector<Step> steps;
  for (const auto& record : fs_.calls()) steps.emplace_back(record.call, record.path);
  // The exact name first; missing, the listing finds no other spelling, and
  // the name just found missing is not opened again before the create. The
  // created descriptor is the one the program goes on with: the name is never
  // opened again, so nothing renamed over it can be followed.
  const std::vector<Step> expected = {
      {Call::kOpen, "SYSTEM.DAT"}, {Call::kListDirectory, "."}, {Call::kCreate, "SYSTEM.DAT"}};
  EXPECT_EQ(steps, expected);
  EXPECT_EQ(fs_.entries("/fake"), std::vector<std::string>{"SYSTEM.DAT"});
  EXPECT_EQ(files_.fileLength(1), 0);
  EXPECT_EQ(fs_.openDescriptors().size(), 1u);
}

// The program's name resolved when compiling opens as its text does: the
// same calls, the same file, the same tests first.
TEST(FileAccessPlainNameTest, OpensAsTheNamesTextOpens) {
  constexpr PlainFileName kName("system.dat");
  const std::vector<std::vector<std::string>> kDirectories = {
      {}, {"SYSTEM.DAT"}, {"system.dat"}, {"System.dat", "sYstem.dat", "other"}};
  for (const auto& entries : kDirectories) {
    SCOPED_TRACE(::testing::Message() << entries.size() << " entries");
    FakeFileSystem byText("/fake");
    FakeFileSystem byPlain("/fake");
    for (const std::string& entry : entries) {
      byText.addFile("/fake/" + entry, kOld);
      byPlain.addFile("/fake/" + entry, kOld);
    }
    FileAccess textFiles(byText);
    FileAccess plainFiles(byPlain);
    textFiles.openFile("system.dat", 1, -1, kBinaryReadWriteDenyNone);
    plainFiles.openFile(kName, 1, -1, kBinaryReadWriteDenyNone);
    ASSERT_EQ(byPlain.calls().size(), byText.calls().size());
    for (std::size_t i = 0; i < byText.calls().size(); ++i) {
      EXPECT_EQ(byPlain.calls()[i].call, byText.calls()[i].call);
      EXPECT_EQ(byPlain.calls()[i].path, byText.calls()[i].path);
    }
    EXPECT_EQ(byPlain.pathOf(byPlain.openDescriptors().at(0)),
              byText.pathOf(byText.openDescriptors().at(0)));
    EXPECT_EQ(byPlain.entries("/fake"), byText.entries("/fake"));
  }
  FakeFileSystem fs("/fake");
  FileAccess files(fs);
  EXPECT_EQ(raised([&] { files.openFile(kName, 0, -1, kBinaryReadWriteDenyNone); }),
            52 /* Bad file name or number */);
  EXPECT_EQ(raised([&] { files.openFile(kName, 1, 0, kBinaryReadWriteDenyNone); }),
            5 /* Illegal function call */);
  EXPECT_EQ(raised([&] { files.openFile(kName, 1, -1, 0x4F20); }), 75 /* Path/File access error */);
  EXPECT_TRUE(fs.calls().empty());
  files.openFile(kName, 1, -1, kBinaryReadWriteDenyNone);
  EXPECT_EQ(raised([&] { files.openFile(kName, 1, -1, kBinaryReadWriteDenyNone); }),
            55 /* File already open */);
}

// Spelled exactly as the upper-case name, the file wins over every other
// spelling by rule: it is opened at once and no directory is listed, however
// many other spellings there are.
TEST_F(FileAccessTest, TheExactSpellingIsOpenedWithoutListing) {
  fs_.addFile("/fake/SYSTEM.DAT", kOld);
  fs_.addFile("/fake/System.dat", Bytes{});
  fs_.addFile("/fake/system.dat", Bytes{});
  openProgramFile();
  EXPECT_EQ(fs_.countOf(Call::kListDirectory), 0u);
  EXPECT_EQ(fs_.countOf(Call::kOpen), 1u);
  EXPECT_EQ(fs_.pathOf(fs_.openDescriptors().at(0)), "/fake/SYSTEM.DAT");
}

// Missing under the exact spelling, the name is matched: the first other
// spelling in byte order is opened, once.
TEST_F(FileAccessTest, AnotherSpellingIsFoundByListingAfterTheExactOpenFails) {
  // Added in the reverse of byte order, so that being added first cannot be what gets a spelling
  // chosen. Two opens are expected: the exact SYSTEM.DAT, which fails, then System.dat.
  fs_.addFile("/fake/system.dat", Bytes{});
  fs_.addFile("/fake/System.dat", kOld);
  openProgramFile();
  EXPECT_EQ(fs_.countOf(Call::kListDirectory), 1u);
  EXPECT_EQ(fs_.countOf(Call::kOpen), 2u);
  EXPECT_EQ(fs_.pathOf(fs_.openDescriptors().at(0)), "/fake/System.dat");
  EXPECT_EQ(fs_.countOf(Call::kCreate), 0u);
}

// A create after the failed exact open would leave SYSTEM.DAT beside System.Dat, as Linux keeps
// names differing in case apart; the single directory entry at the end shows that this did not
// happen.
TEST_F(FileAccessTest, AnExistingSpellingIsOpenedAndNothingCreated) {
  fs_.addFile("/fake/System.Dat", kOld);
  openProgramFile();
  EXPECT_EQ(fs_.countOf(Call::kCreate), 0u);
  EXPECT_EQ(fs_.pathOf(fs_.openDescriptors().at(0)), "/fake/System.Dat");
  EXPECT_EQ(fs_.entries("/fake"), std::vector<std::string>{"System.Dat"});
}

TEST_F(FileAccessTest, AFailedListingNeverPutsASecondFileBesideAnotherSpelling) {
  fs_.addFile("/fake/system.dat", kOld);
  fs_.failNext(Call::kListDirectory, EACCES);
  EXPECT_EQ(raised([&] { openProgramFile(); }), 75 /* Path/File access error */);
  EXPECT_EQ(fs_.countOf(Call::kCreate), 0u);
  EXPECT_EQ(fs_.entries("/fake"), std::vector<std::string>{"system.dat"});
  EXPECT_EQ(fs_.fileBytes("/fake/system.dat"), kOld);
}

TEST_F(FileAccessTest, AccessFieldChoosesTheOpenAndAReadOnlyFileIsNotOpenedOtherwise) {
  fs_.addFile(kPath, kOld, /*readOnly=*/true);
  EXPECT_EQ(raised([&] { openProgramFile(); }), 75 /* Path/File access error */);
  EXPECT_EQ(fs_.countOf(Call::kOpen), 1u);       // no open for reading only after it
  files_.openFile("system.dat", 1, -1, 0x4120);  // access 1: read
  Bytes record(kRecord);
  files_.getRecord(1, 1, record.data(), kRecord);
  EXPECT_EQ(raised([&] { files_.putRecord(1, 1, kNew.data(), kRecord); }),
            75 /* Path/File access error */);
  EXPECT_EQ(fs_.fileBytes(kPath), kOld);
  EXPECT_TRUE(files_.isOpen(1));
}

// ---- Length and transfers. ----

TEST_F(FileAccessTest, FileLengthOfARegularFileIsItsStatusAlone) {
  fs_.addFile(kPath, kOld);
  openProgramFile();
  const std::size_t before = fs_.calls().size();
  EXPECT_EQ(files_.fileLength(1), 1000);
  ASSERT_EQ(fs_.calls().size(), before + 1);
  EXPECT_EQ(fs_.calls()[before].call, Call::kRegularFileLength);
  EXPECT_EQ(fs_.countOf(Call::kSeek), 0u);
  EXPECT_EQ(raised([&] { files_.fileLength(2); }), 52 /* Bad file name or number */);
}

// A file that is not a regular one, and an empty one, which the status cannot
// tell from a file of /proc.
TEST_F(FileAccessTest, FileLengthOfAnyOtherSeeksToTheEndAndBackToTheOffsetItFound) {
  struct Case {
    bool special;
    std::size_t size;
  };
  static const Case kCases[] = {{true, 1000}, {true, 0}, {false, 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << (c.special ? "special, " : "regular, ") << c.size);
    FakeFileSystem fs("/fake");
    FileAccess files(fs);
    if (c.special) {
      fs.addSpecialFile(kPath, pattern(c.size, 1));
    } else {
      fs.addFile(kPath, pattern(c.size, 1));
    }
    files.openFile("system.dat", 1, -1, kBinaryReadWriteDenyNone);
    const std::size_t before = fs.calls().size();
    EXPECT_EQ(files.fileLength(1), static_cast<std::int64_t>(c.size));
    ASSERT_EQ(fs.calls().size(), before + 4);
    // The four calls in turn: the status, whose -1 says that the length must come from seeking; a
    // seek that returns the present offset; a seek whose result is the end, and so the length; and
    // a seek back to the offset the second call returned.
    const auto* call = &fs.calls()[before];
    EXPECT_EQ(call[0].call, Call::kRegularFileLength);
    EXPECT_EQ(call[0].result.value, -1);
    EXPECT_EQ(call[1].call, Call::kSeek);
    EXPECT_EQ(call[2].result.value, static_cast<std::int64_t>(c.size));
    EXPECT_EQ(call[3].call, Call::kSeek);
    EXPECT_EQ(call[3].offset, call[1].result.value);
  }
}

// `kept` is position - 1 plus the bytes really read, not the bytes asked for. For {409, 409, 2, 1,
// 409} the read begins at offset 408, gets the one byte left, fills the second with zero and keeps
// 408 + 1 = 409. The last row begins at offset 2147483646 and moves nothing, so the kept position
// stays within 2^31 - 1 and no error is raised.
TEST_F(FileAccessTest, GetRecordReadsAtTheBytePositionAndZeroFillsPastTheEnd) {
  struct Case {
    std::size_t fileSize;
    std::int32_t position;
    std::uint16_t count;
    std::size_t bytesFromFile;
    std::int32_t kept;
  };
  static const Case kCases[] = {
      {1000, 1, 408, 408, 408},
      {100, 1, 408, 100, 100},
      {0, 1, 408, 0, 0},
      {409, 2, 408, 408, 409},
      {409, 409, 2, 1, 409},
      {100, 101, 8, 0, 100},
      {100, 2147483647, 1, 0, 2147483646},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.fileSize << " bytes, position " << c.position);
    FakeFileSystem fs("/fake");
    FileAccess files(fs);
    const Bytes content = pattern(c.fileSize, 3);
    fs.addFile(kPath, content);
    files.openFile("system.dat", 1, -1, kBinaryReadWriteDenyNone);
    // Filled with a value other than zero so that a byte the read neither filled nor cleared is
    // seen; a zeroed buffer would hide a missing zero fill.
    Bytes buffer(c.count, 0xEE);
    files.getRecord(1, c.position, buffer.data(), c.count);
    Bytes expected(c.count, 0);
    const std::size_t from = static_cast<std::size_t>(c.position - 1);
    for (std::size_t i = 0; i < c.bytesFromFile; ++i) expected[i] = content[from + i];
    EXPECT_EQ(buffer, expected);
    EXPECT_EQ(files.keptPosition(1), c.kept);
  }
}

TEST_F(FileAccessTest, PositionTestComesBeforeTheLookupAndTheModeAfterIt) {
  std::uint8_t byte = 0;
  for (std::int32_t position : {0, -1, -2147483647 - 1}) {
    EXPECT_EQ(raised([&] { files_.getRecord(9, position, &byte, 1); }), 63 /* Bad record number */);
    EXPECT_EQ(raised([&] { files_.putRecord(9, position, &byte, 1); }), 63 /* Bad record number */);
  }
  EXPECT_EQ(raised([&] { files_.getRecord(9, 1, &byte, 1); }), 52 /* Bad file name or number */);
  EXPECT_EQ(raised([&] { files_.putRecord(0, 1, &byte, 1); }), 52 /* Bad file name or number */);
  files_.openFile("input.txt", 2, -1, 0x4301);  // file mode 1: input
  EXPECT_EQ(raised([&] { files_.getRecord(2, 1, &byte, 1); }), 54 /* Bad file mode */);
  EXPECT_EQ(raised([&] { files_.putRecord(2, 1, &byte, 1); }), 54 /* Bad file mode */);
  files_.openFile("random.dat", 3, 16, 0x4304);  // file mode 4: random
  files_.putRecord(3, 1, &byte, 1);
}

// `lengthAfter` is the larger of the old size and position - 1 + 408. A file of 409 bytes keeps
// its length and its last byte, one of 100 grows to 408, and position 1001 in a file of 1000
// appends, giving 1000 + 408 = 1408.
TEST_F(FileAccessTest, PutRecordChangesOnlyItsBytesAndFlushesThem) {
  struct Case {
    std::size_t fileSize;
    std::int32_t position;
    std::size_t lengthAfter;
  };
  static const Case kCases[] = {{1000, 1, 1000}, {409, 1, 409}, {408, 1, 408},
                                {100, 1, 408},   {0, 1, 408},   {1000, 1001, 1408}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.fileSize << " bytes, position " << c.position);
    FakeFileSystem fs("/fake");
    FileAccess files(fs);
    const Bytes content = pattern(c.fileSize, 9);
    fs.addFile(kPath, content);
    files.openFile("system.dat", 1, -1, kBinaryReadWriteDenyNone);
    const std::size_t before = fs.calls().size();
    files.putRecord(1, c.position, kNew.data(), kRecord);

    Bytes expected = content;
    const auto from = static_cast<std::size_t>(c.position - 1);
    expected.resize(std::max(expected.size(), from + kRecord));
    std::copy(kNew.begin(), kNew.end(), expected.begin() + static_cast<std::ptrdiff_t>(from));
    EXPECT_EQ(fs.fileBytes(kPath), expected);
    EXPECT_EQ(fs.fileLength(kPath), static_cast<std::int64_t>(c.lengthAfter));
    EXPECT_EQ(files.keptPosition(1), static_cast<std::int32_t>(from + kRecord));
    // The read has to come before the write, as it fetches the old bytes that a short write puts
    // back; the flush comes last so that it covers the new bytes.
    ASSERT_EQ(fs.calls().size(), before + 3);
    EXPECT_EQ(fs.calls()[before].call, Call::kRead);
    EXPECT_EQ(fs.calls()[before + 1].call, Call::kWrite);
    EXPECT_EQ(fs.calls()[before + 1].offset, static_cast<std::int64_t>(from));
    EXPECT_EQ(fs.calls()[before + 2].call, Call::kFlush);
  }
}

TEST_F(FileAccessTest, AShortWritePutsTheOldBytesBackClosesAndRaises61) {
  struct Case {
    std::size_t fileSize;
    std::size_t shortBy;
    bool putBackFails;
  };
  static const Case kCases[] = {{1000, 1, false},   {1000, 200, false}, {1000, 407, false},
                                {1000, 408, false}, {408, 8, false},    {1000, 8, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.fileSize << " bytes, short by " << c.shortBy
                                      << (c.putBackFails ? ", put back fails" : ""));
    FakeFileSystem fs("/fake");
    FileAccess files(fs);
    const Bytes content = pattern(c.fileSize, 5);
    fs.addFile(kPath, content);
    files.openFile("system.dat", 1, -1, kBinaryReadWriteDenyNone);
    fs.shortWrite(c.shortBy);
    if (c.putBackFails) fs.failNth(Call::kWrite, 2, EIO);
    EXPECT_EQ(raised([&] { files.putRecord(1, 1, kNew.data(), kRecord); }), 61 /* Disk full */);
    EXPECT_FALSE(files.isOpen(1));
    EXPECT_TRUE(fs.openDescriptors().empty());
    EXPECT_EQ(files.freeFileNumber(), 1);
    if (!c.putBackFails) {
      EXPECT_EQ(fs.fileBytes(kPath), content);
    }
    const std::size_t writes = fs.countOf(Call::kWrite);
    EXPECT_EQ(writes, c.shortBy == kRecord ? 1u : 2u);  // nothing written: nothing put back
  }
}

TEST_F(FileAccessTest, AShortWritePastTheEndLeavesZeroBytesWhereTheFileHadEnded) {
  const Bytes content = pattern(100, 5);
  fs_.addFile(kPath, content);
  openProgramFile();
  fs_.shortWrite(8);
  EXPECT_EQ(raised([&] { files_.putRecord(1, 1, kNew.data(), kRecord); }), 61 /* Disk full */);
  Bytes expected = content;
  expected.resize(kRecord - 8, 0);
  EXPECT_EQ(fs_.fileBytes(kPath), expected);
}

TEST_F(FileAccessTest, AWriteOnlyFileIsWrittenWithoutReadingFirst) {
  fs_.addFile(kPath, kOld);
  files_.openFile("system.dat", 1, -1, 0x4220);  // access 2: write
  files_.putRecord(1, 1, kNew.data(), kRecord);
  EXPECT_EQ(fs_.countOf(Call::kRead), 0u);
  fs_.shortWrite(8);
  EXPECT_EQ(raised([&] { files_.putRecord(1, 1, kOld.data(), kRecord); }), 61 /* Disk full */);
  EXPECT_EQ(fs_.countOf(Call::kWrite), 2u);  // no putting back without the old bytes
  EXPECT_FALSE(files_.isOpen(1));
}

// ---- Closing. ----

TEST_F(FileAccessTest, CloseFilePassesOverNumbersNotOpenAndAnEmptyListClosesAll) {
  openProgramFile(1, "a");
  openProgramFile(3, "b");
  openProgramFile(5, "c");
  // 2 is not open, and 256 and -4 lie outside the valid range; none of them raises or stops the
  // list, as the closing of 3 at its end shows.
  files_.closeFile({1, 2, 256, -4, 3});
  EXPECT_EQ(files_.openCount(), 1);
  EXPECT_TRUE(files_.isOpen(5));
  openProgramFile(2, "d");
  files_.closeFile({});
  EXPECT_EQ(files_.openCount(), 0);
  EXPECT_TRUE(fs_.openDescriptors().empty());
}

TEST_F(FileAccessTest, AFailedCloseRemovesItsEntryAndLeavesTheRestOfTheList) {
  openProgramFile(1, "a");
  openProgramFile(2, "b");
  fs_.failNext(Call::kClose, EIO);
  EXPECT_EQ(raised([&] { files_.closeFile({1, 2}); }), 57 /* Device I/O error */);
  EXPECT_FALSE(files_.isOpen(1));
  EXPECT_TRUE(files_.isOpen(2));
  EXPECT_EQ(fs_.openDescriptors().size(), 1u);
  EXPECT_EQ(fs_.countOf(Call::kClose), 1u);  // the failed one is never closed again
}

TEST_F(FileAccessTest, CloseAllFilesCalledAgainAfterAFailureEndsWithNoneOpen) {
  openProgramFile(1, "a");
  openProgramFile(2, "b");
  openProgramFile(3, "c");
  fs_.failNth(Call::kClose, 2, EROFS);
  EXPECT_EQ(raised([&] { files_.closeAllFiles(); }), 70 /* Permission denied */);
  EXPECT_EQ(files_.openCount(), 1);
  EXPECT_TRUE(files_.isOpen(3));
  files_.closeAllFiles();
  EXPECT_EQ(files_.openCount(), 0);
  EXPECT_TRUE(fs_.openDescriptors().empty());
}

// The inner scope ends the life of the table while the file system lives on, so the descriptors
// can be counted after the destructor has run. Numbers 1 and 9 leave a gap, which shows that the
// closing does not stop at the first unused number.
TEST(FileAccessLifetimeTest, DestroyingTheTableClosesWhatIsStillOpen) {
  FakeFileSystem fs("/fake");
  {
    FileAccess files(fs);
    files.openFile("a", 1, -1, kBinaryReadWriteDenyNone);
    files.openFile("b", 9, -1, kBinaryReadWriteDenyNone);
  }
  EXPECT_TRUE(fs.openDescriptors().empty());
}

}  // namespace
}  // namespace mervantic
