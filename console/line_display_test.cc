#include "console/line_display.h"

#include <gtest/gtest.h>

namespace mervantic {
namespace {

// The rows a terminal may show below the cursor's row after a resize, for a
// display from column 1 of the cursor's row to its reach. A wider window (or
// the same width) keeps the rows as they were; a narrower one that reflows
// splits each row into as many as it needs, and the cursor stays on its cell.
TEST(RowsBelowAfterResizeTest, CountsTheRowsAReflowingTerminalMayShowBelowTheCursor) {
  struct Case {
    const char* what;
    Console::ScreenPlace cursor;
    Console::ScreenPlace reach;
    int oldWidth;
    int newWidth;
    int below;
  };
  const Case cases[] = {
      {"wider: the rows as they were", {5, 10}, {7, 20}, 40, 80, 2},
      {"the same width", {5, 10}, {7, 20}, 80, 80, 2},
      {"one row of 70 at 40: two rows, the cursor on the first", {1, 11}, {1, 71}, 80, 40, 1},
      {"the cursor on the second part of its row", {1, 51}, {1, 71}, 80, 40, 0},
      {"a row that still fits: nothing below", {1, 11}, {1, 31}, 80, 40, 0},
      {"the cursor row full, a full row, a row of 10: 1 + 2 + 1", {3, 21}, {5, 11}, 80, 40, 4},
      {"the cursor past the display's end on its row", {1, 61}, {1, 21}, 80, 40, 0},
      {"three parts at 30, the cursor on the first", {1, 1}, {1, 81}, 80, 30, 2},
      {"the reach on column 1 of the next row", {1, 1}, {2, 1}, 80, 40, 2},
      {"rows counted modulo 256: 255 to 1 is two rows", {255, 1}, {1, 41}, 80, 80, 2},
      {"the same, narrower", {255, 1}, {1, 41}, 80, 40, 4},
      {"a reach above the cursor's row counts no row", {5, 1}, {3, 1}, 80, 40, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(rowsBelowAfterResize(c.cursor, c.reach, c.oldWidth, c.newWidth), c.below);
  }
}

}  // namespace
}  // namespace mervantic
