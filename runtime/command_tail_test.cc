#include "runtime/command_tail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mervantic {
namespace {

TEST(CommandTailTest, FormsTheTailFromTheArguments) {
  struct Case {
    std::vector<const char*> args;
    std::string expected;
  };
  const Case cases[] = {
      {{"mervantic"}, ""},
      {{"mervantic", "/ver"}, "/VER"},
      {{"mervantic", " /ver "}, "/VER "},          // one blank, /ver, one blank
      {{"mervantic", "", "", "-VER"}, "-VER"},     // -VER behind two blanks
      {{"mervantic", "\t/ver"}, "\t/VER"},         // a tab is not skipped
      {{"mervantic", "a\xe4z", "b"}, "A\xe4Z B"},  // only ASCII letters change
      {{"mervantic", "ab\rcd"}, "AB"},             // a CR ends the tail
      {{"mervantic", "/V", "E", "R"}, "/V E R"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    CommandTail tail(static_cast<int>(c.args.size()), c.args.data());
    EXPECT_EQ(std::string(tail.commandTail()), c.expected);
    EXPECT_EQ(tail.commandTail(), tail.commandTail());  // the same text on every call
  }
}

TEST(CommandTailTest, CutsTheJoinedArgumentsAt126Bytes) {
  const std::string longArgument(200, 'x');
  const char* args[] = {"mervantic", "  ", longArgument.c_str()};
  CommandTail tail(3, args);
  // The two blanks and the joining blank count towards the 126 bytes of the tail
  // area; the leading ones are skipped only afterwards.
  EXPECT_EQ(std::string(tail.commandTail()), std::string(126 - 3, 'X'));

  CommandTail exact(std::string(126, 'v'));
  EXPECT_EQ(exact.commandTail().size(), 126u);
}

TEST(FindTextTest, FindsTheFirstOccurrence) {
  struct Case {
    const char* text;
    const char* pattern;
    std::uint16_t expected;
  };
  const Case cases[] = {
      {"A/VER/VER", "/VER", 2}, {"/VE", "/VER", 0},
      {"", "/VER", 0},          {"", "", 0},
      {"ABC", "", 1},           {"X/VERBOSE", "/VER", 2},
      {"A-VERB", "-VER", 2},    {"/V E R", "/VER", 0},
      {"VER", "/VER", 0},       {"/ver", "/VER", 0},  // no case folding
      {"\t/VER", "/VER", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.pattern);
    EXPECT_EQ(findText(c.text, c.pattern), c.expected);
  }
}

}  // namespace
}  // namespace mervantic
