#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/terminal/frame_painter.h"

namespace {

using host::terminal::FramePainter;
using host::terminal::PictureForm;

// A VGA frame: colour `left` on the left half, `right` on the right half.
pc::FrameSnapshot HalvesFrame(uint8_t left, uint8_t right) {
  pc::FrameSnapshot frame;
  frame.width = 640;
  frame.height = 350;
  frame.pixels.resize(640 * 350);
  for (int y = 0; y < 350; ++y) {
    for (int x = 0; x < 640; ++x) frame.pixels[y * 640 + x] = x < 320 ? left : right;
  }
  return frame;
}

std::vector<std::string> Paint(std::vector<std::string> environment, const pc::FrameSnapshot& frame,
                               int columns, int rows) {
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  FramePainter painter(envp.data());
  return painter.Paint(frame, columns, rows, 0, 0);
}

// The 24-bit colours a row of cells sets, in order.
// The 24-bit colours a row of cells sets ("38;2;R;G;B" or "48;2;R;G;B"), as "R;G;B", in order.
std::vector<std::string> DirectColours(const std::string& row) {
  std::vector<std::string> colours;
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  for (size_t at = row.find("8;2;"); at != std::string::npos; at = row.find("8;2;", at + 1)) {
    if (at == 0 || (row[at - 1] != '3' && row[at - 1] != '4')) continue;
    // Three numbers with a ";" between them.
    const size_t start = at + 4;
    size_t end = start;
    for (int number = 0; number < 3; ++number) {
      if (number > 0 && (end >= row.size() || row[end++] != ';')) break;
      const size_t first_digit = end;
      while (end < row.size() && digit(row[end])) ++end;
      if (end == first_digit) break;
      if (number == 2) colours.push_back(row.substr(start, end - start));
    }
  }
  return colours;
}

TEST(TerminalFramePainter, CellsShowTheFramesColoursWhereTheyAre) {
  const auto rows = Paint({"TERM=xterm-256color", "COLORTERM=truecolor", "LANG=C.UTF-8"},
                          HalvesFrame(4, 9), 32, 12);
  ASSERT_EQ(rows.size(), 12u);
  for (const std::string& row : rows) {
    const auto colours = DirectColours(row);
    ASSERT_FALSE(colours.empty()) << row;
    EXPECT_EQ(colours.front(), "170;0;0") << "red on the left";
    EXPECT_EQ(colours.back(), "85;85;255") << "light blue on the right";
    // Each row stands alone: its colours are reset at its end.
    EXPECT_EQ(row.substr(row.size() - 4), "\x1b[0m");
  }
}

TEST(TerminalFramePainter, ATerminalWithoutDirectColourGetsIndexedColours) {
  const auto rows = Paint({"TERM=tmux-256color", "LANG=C.UTF-8"}, HalvesFrame(0, 15), 16, 6);
  ASSERT_EQ(rows.size(), 6u);
  for (const std::string& row : rows) {
    EXPECT_TRUE(DirectColours(row).empty()) << row;
    EXPECT_NE(row.find("8;5;"), std::string::npos) << row;
  }
}

TEST(TerminalFramePainter, WithoutUtf8OnlyBlanksAreDrawn) {
  const auto rows =
      Paint({"TERM=xterm-256color", "COLORTERM=truecolor", "LANG=C"}, HalvesFrame(2, 14), 16, 6);
  ASSERT_EQ(rows.size(), 6u);
  for (const std::string& row : rows) {
    for (char c : row) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << row;
  }
}

TEST(TerminalFramePainter, PixelGraphicsNeedTheCellSize) {
  std::string kitty = "TERM=xterm-kitty";
  char* envp[] = {kitty.data(), nullptr};
  FramePainter painter(envp);
  EXPECT_EQ(painter.Form(0, 0), PictureForm::kCells);
  EXPECT_EQ(painter.Form(10, 20), PictureForm::kKitty);
  std::string foot = "TERM=foot";
  char* foot_envp[] = {foot.data(), nullptr};
  EXPECT_EQ(FramePainter(foot_envp).Form(10, 20), PictureForm::kSixels);
  std::string xterm = "TERM=xterm-256color";
  char* xterm_envp[] = {xterm.data(), nullptr};
  EXPECT_EQ(FramePainter(xterm_envp).Form(10, 20), PictureForm::kCells);
}

TEST(TerminalFramePainter, PixelGraphicsComeAsOneImageForTheWholeArea) {
  struct Case {
    const char* term;
    const char* starts;  // the introducer of the terminal's image format
  };
  for (const Case& c : {Case{"TERM=foot", "\x1bP"}, Case{"TERM=xterm-kitty", "\x1b_G"}}) {
    const auto images = Paint({c.term, "LANG=C.UTF-8"}, HalvesFrame(1, 14), 0, 0);
    EXPECT_TRUE(images.empty()) << "an empty area paints nothing";
    std::string term = c.term;
    char* envp[] = {term.data(), nullptr};
    const auto painted = FramePainter(envp).Paint(HalvesFrame(1, 14), 16, 6, 10, 20);
    ASSERT_EQ(painted.size(), 1u) << c.term;
    EXPECT_EQ(painted[0].find(c.starts), 0u) << c.term;
    EXPECT_GT(painted[0].size(), 100u) << c.term;
  }
}

}  // namespace
