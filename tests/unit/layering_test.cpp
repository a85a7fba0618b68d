#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Source files under `folder` of the project (src/ unless told) that mention `pattern`, as paths
// relative to that folder.
std::vector<std::string> FilesMentioning(const std::regex& pattern,
                                         const std::string& folder = "src") {
  std::vector<std::string> found;
  const fs::path root = fs::path(CARDIOID_SOURCE_DIR) / folder;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const auto extension = entry.path().extension();
    if (extension != ".h" && extension != ".cpp") continue;
    std::ifstream file(entry.path());
    std::stringstream text;
    text << file.rdbuf();
    if (std::regex_search(text.str(), pattern))
      found.push_back(fs::relative(entry.path(), root).string());
  }
  return found;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0;
}

TEST(Layering, SdlAppearsOnlyInTheWindowHost) {
  for (const auto& file : FilesMentioning(std::regex(R"(#\s*include\s*[<"]SDL)"))) {
    EXPECT_TRUE(StartsWith(file, "host/window/")) << file;
  }
}

TEST(Layering, TermiosAppearsOnlyInTheTerminalHost) {
  for (const auto& file :
       FilesMentioning(std::regex(R"(#\s*include\s*<termios\.h>|\btcsetattr\b)"))) {
    EXPECT_TRUE(StartsWith(file, "host/terminal/")) << file;
  }
}

TEST(Layering, EmscriptenAppearsOnlyInTheWebHost) {
  for (const auto& file : FilesMentioning(std::regex(R"(#\s*include\s*<emscripten|\bEM_ASM)"))) {
    EXPECT_TRUE(StartsWith(file, "host/web/")) << file;
  }
}

TEST(Layering, TheProgramAndTheEmulatedPcIncludeNoHostHeader) {
  for (const auto& file : FilesMentioning(std::regex(R"(#\s*include\s*"host/)"))) {
    EXPECT_TRUE(StartsWith(file, "host/") || file == "main.cpp") << file;
  }
}

TEST(Layering, LongDoubleAppearsOnlyInTheX87ExtendedArithmetic) {
  for (const std::string folder : {"src", "tools", "bench", "tests"}) {
    for (const auto& file : FilesMentioning(std::regex(R"(\blong\s+double\b)"), folder)) {
      EXPECT_EQ(folder + "/" + file, "src/complex/x87_extended.h");
    }
  }
}

}  // namespace
