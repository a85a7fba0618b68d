// A fixture that gives each test a fresh PC with the scripted host and the program's global
// state reset.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "scripted_host.h"

// The names of the entries of `folder`, sorted.
std::vector<std::string> NamesIn(const std::filesystem::path& folder);

// A fresh folder under /tmp, named from `prefix`, made the working folder for the object's
// lifetime; the folder before is the working folder again afterwards, and the new one is removed.
class WorkingFolder {
 public:
  explicit WorkingFolder(const std::string& prefix);
  ~WorkingFolder();
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path was_;
  std::filesystem::path path_;
};

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { UseAdapter(pc::kVga); }
  void TearDown() override { pc::InstallMachine(nullptr); }

  // A new PC fitted with `adapter` (pc::kNoAdapter for none), the program's state reset.
  void UseAdapter(int16_t adapter);

  // Runs `body` as the program; the exit code when it ended the run, nothing when it returned.
  std::optional<int> RunProgram(const std::function<void()>& body);

  // Runs start-up (InitDisplay) and expects it to return.
  void StartUp();

  // The screen as a host sees it, taken again whenever it has changed since.
  const pc::ScreenSnapshot& Screen() const;
  // Device pixel (x, y) of the frame buffer; 0 off the frame and in text mode.
  uint8_t Pixel(int x, int y) const;
  // Row `row` of the text screen as characters, trailing blanks removed.
  std::string TextLine(int row) const;
  pc::TextCell Cell(int row, int column) const;

  std::unique_ptr<testing_host::ScriptedHost> host;
  std::unique_ptr<pc::Machine> machine;

 private:
  mutable std::optional<pc::ScreenSnapshot> screen_;
};
