/*
 * Gives tests a simulated PC to run the program on and a throwaway folder to write in. UseAdapter
 * builds the host, then the machine on top of it, and installs that machine before the program's
 * state is reset. RunProgram turns the exception that ends a run into an exit code. Pixel,
 * TextLine and Cell all read through Screen, which keeps one snapshot until the machine's screen
 * version changes.
 */
#include "program_fixture.h"

#include "dialogue/main_loop.h"
#include "display/display_setup.h"

#include <stdlib.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

std::vector<std::string> NamesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename());
  }
  std::sort(names.begin(), names.end());
  return names;
}

WorkingFolder::WorkingFolder(const std::string& prefix) : was_(std::filesystem::current_path()) {
  std::string pattern = "/tmp/" + prefix + "-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  // mkdtemp overwrites the X's in place, so it needs a writable buffer ending in a null.
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("cannot make " + pattern);
  path_ = name.data();
  std::filesystem::current_path(path_);
}

WorkingFolder::~WorkingFolder() {
  // The error-code overloads keep a failed clean-up from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::current_path(was_, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void ProgramTest::UseAdapter(int16_t adapter) {
  host = std::make_unique<testing_host::ScriptedHost>();
  machine = std::make_unique<pc::Machine>(adapter, *host);
  // A snapshot of the previous machine must go, because its version number could equal the new
  // machine's.
  screen_.reset();
  pc::InstallMachine(machine.get());
  ResetProgramState();
}

std::optional<int> ProgramTest::RunProgram(const std::function<void()>& body) {
  try {
    body();
  } catch (const testing_host::ProgramEnded& ended) {
    return ended.exit_code;
  }
  return std::nullopt;
}

const pc::ScreenSnapshot& ProgramTest::Screen() const {
  if (!screen_ || screen_->version != machine->ScreenVersion()) screen_ = machine->Snapshot();
  return *screen_;
}

uint8_t ProgramTest::Pixel(int x, int y) const {
  const pc::FrameSnapshot& frame = Screen().frame;
  if (x < 0 || y < 0 || x >= frame.width || y >= frame.height) return 0;
  return frame.pixels[static_cast<size_t>(y) * frame.width + x];
}

std::string ProgramTest::TextLine(int row) const {
  std::string line;
  for (int column = 0; column < pc::kTextColumns; ++column) line += Cell(row, column).character;
  // For a row of blanks the search gives npos, npos + 1 wraps to 0, and the whole line is erased.
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

pc::TextCell ProgramTest::Cell(int row, int column) const {
  return Screen().text.cells[row * pc::kTextColumns + column];
}

void ProgramTest::StartUp() {
  ASSERT_EQ(RunProgram(InitDisplay), std::nullopt) << host->transcript();
}
