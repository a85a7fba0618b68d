/*
 * Checks the dialogue that follows the drawing of a picture: the tones, the wait for a key, the
 * offer to save and the question about another picture. Each test types a script of keys, runs
 * FinishPicture to its return and compares the transcript, the tones, the files on disk and the
 * globals Picture and Answer. Every test works in its own temporary folder with a small four-row
 * picture in memory.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dialogue/completion.h"
#include "dialogue/key_prompts.h"
#include "display/display_setup.h"
#include "display/graphics_device.h"
#include "picture/picture_state.h"
#include "program_fixture.h"

namespace {

namespace fs = std::filesystem;
using testing_host::ToneRecord;

const std::string kSave = "Save picture? (Y/N) ";
const std::string kAskName = "Enter filename to save it in:  ";
const std::string kAnother = "Do another? (Y/N) ";

class CompletionTest : public ProgramTest {
 protected:
  void SetUp() override {
    // The base set-up resets the program's state, so the picture has to be filled in after it.
    ProgramTest::SetUp();
    folder_.emplace("cardioid-completion");
    dir_ = folder_->path();

    StartUp();
    SetGraphMode(GraphMode);
    Picture.MaxCol = 319;
    Picture.MaxRow = 349;
    Picture.Header.HdrMaxCol = 319;
    Picture.Header.HdrMaxRow = 349;
    Picture.Header.RowsDone = 4;
    Picture.Header.Note.assign("four rows");
    // Row y holds the value y + 1 throughout, so a missing or swapped row shows up in the file's
    // bytes.
    for (int y = 0; y < 4; ++y) Picture.Rows[y].fill(static_cast<uint8_t>(y + 1));
  }
  void TearDown() override {
    folder_.reset();
    ProgramTest::TearDown();
  }

  // Runs the completion with `keys` typed; expects it to return.
  void Finish(std::string_view keys) {
    host->Type(keys);
    // A script that is too short turns into Break and ends the run with an exit code, which fails
    // here with the transcript shown.
    ASSERT_EQ(RunProgram(FinishPicture), std::nullopt) << host->transcript();
  }

  std::vector<std::string> FolderNames() const { return NamesIn(dir_); }

  // The picture file of the picture in memory, as it must be written.
  static std::vector<uint8_t> ExpectedFile() {
    // The file is the packed header followed by the finished rows only: RowsDone is 4 here,
    // although MaxRow is 349.
    const HeaderRecord header = PackHeader(Picture.Header);
    std::vector<uint8_t> bytes(header.begin(), header.end());
    for (int y = 0; y < Picture.Header.RowsDone; ++y) {
      bytes.insert(bytes.end(), Picture.Rows[y].begin(), Picture.Rows[y].end());
    }
    return bytes;
  }

  static std::vector<uint8_t> FileBytes(const std::string& name) {
    // The name is relative and resolves in the temporary folder. A file that cannot be opened
    // gives an empty vector, which never equals the expected bytes.
    std::ifstream in(name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }

  // Optional so that the folder is made in SetUp and removed in TearDown, before the machine is
  // uninstalled.
  std::optional<WorkingFolder> folder_;
  fs::path dir_;
};

TEST_F(CompletionTest, AFinishedPictureSoundsTwoTonesAndWaitsForAKey) {
  const int64_t start = host->clock_ms();
  // The space answers the wait for a key, the first N declines saving and the second declines
  // another picture.
  Finish(" NN");
  EXPECT_EQ(host->tones(), (std::vector<ToneRecord>{{660, start, 20}, {1000, start + 20, 50}}));
  EXPECT_EQ(host->transcript(), kSave + "N\n" + kAnother + "N\n");
  EXPECT_FALSE(machine->InGraphics());
  EXPECT_TRUE(Picture.PictureInMemory);
  EXPECT_EQ(Answer, 'N');
}

TEST_F(CompletionTest, APictureStoppedByAKeySoundsOneToneAndTakesThatKey) {
  // The key is waiting before the completion starts, which marks the picture as stopped. It is
  // consumed there, so the script needs no leading space and its N reaches the save question.
  machine->PushKeys("k");
  const int64_t start = host->clock_ms();
  Finish("Ny");
  EXPECT_EQ(host->tones(), (std::vector<ToneRecord>{{440, start, 50}}));
  EXPECT_EQ(host->transcript(), kSave + "N\n" + kAnother + "y\n");
  EXPECT_FALSE(machine->InGraphics());
  EXPECT_TRUE(Picture.PictureInMemory);
  EXPECT_EQ(Answer, 'y');
}

TEST_F(CompletionTest, WithNoNameSavingAsksForOneUntilItIsTyped) {
  // The first return enters an empty name, which is echoed as a bare line end and makes the
  // program ask again.
  Finish(" Y\rfirst.pic\rn");
  EXPECT_EQ(host->transcript(),
            kSave + "Y\n" + kAskName + "\n" + kAskName + "first.pic\n" + kAnother + "n\n");
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"first.pic"});
  EXPECT_EQ(FileBytes("first.pic"), ExpectedFile());
  EXPECT_EQ(Picture.FileName.view(), "first.pic");
  EXPECT_EQ(Answer, 'n');
}

TEST_F(CompletionTest, AKnownNameIsOfferedAndKeptOrReplaced) {
  struct Case {
    std::string keys;
    std::string transcript;
    std::string saved_as;
  };
  // In the first case the x answers neither yes nor no: it is not echoed, and the following y is
  // taken as the answer.
  const Case cases[] = {
      {" yxy", kSave + "y\nSave as known.pic? (Y/N) y\n", "known.pic"},
      {" YNother.pic\r", kSave + "Y\nSave as known.pic? (Y/N) N\n" + kAskName + "other.pic\n",
       "other.pic"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    // Emptying the folder keeps a file saved by the previous case from satisfying this one.
    for (const auto& entry : fs::directory_iterator(dir_)) fs::remove_all(entry.path());
    host->ClearTranscript();
    Picture.FileName.assign("known.pic");
    Finish(c.keys + "N");
    EXPECT_EQ(host->transcript(), c.transcript + kAnother + "N\n");
    EXPECT_EQ(FolderNames(), std::vector<std::string>{c.saved_as});
    EXPECT_EQ(FileBytes(c.saved_as), ExpectedFile());
    EXPECT_EQ(Picture.FileName.view(), c.saved_as);
  }
}

TEST_F(CompletionTest, DecliningToSaveWritesNothingAndKeepsTheName) {
  Picture.FileName.assign("known.pic");
  Finish(" nY");
  EXPECT_EQ(host->transcript(), kSave + "n\n" + kAnother + "Y\n");
  EXPECT_TRUE(FolderNames().empty());
  EXPECT_EQ(Picture.FileName.view(), "known.pic");
  EXPECT_EQ(Answer, 'Y');
}

TEST_F(CompletionTest, AFailedSaveSaysWhyKeepsThePictureAndAsksAgain) {
  struct Case {
    std::string name;
    std::string reason;
  };
  // An existing folder of this name makes a save under it fail.
  fs::create_directory("folder");
  const Case cases[] = {
      {"nofolder/x.pic", "path not found"},
      {"~/x.pic", "path not found"},
      {"folder", "access denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host->ClearTranscript();
    Picture.FileName.assign("");
    // The copy lets the checks below show that a failed save leaves the header and the rows
    // untouched.
    const PictureState before = Picture;
    // The failed name, then declined; then saved under another name.
    Finish(" Y" + c.name + "\rN" + "N");
    EXPECT_EQ(host->transcript(), kSave + "Y\n" + kAskName + c.name + "\nCannot save " + c.name +
                                      ": " + c.reason + "\n" + kSave + "N\n" + kAnother + "N\n");
    EXPECT_EQ(Picture.Header, before.Header);
    EXPECT_EQ(Picture.Rows, before.Rows);
    // The name that failed is not kept, so the next attempt to save would ask for one again.
    EXPECT_EQ(Picture.FileName.view(), "");
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"folder"});
  }
  host->ClearTranscript();
  Picture.FileName.assign("folder");
  // After the wait, Y and y try the known name, which fails. The name is still offered on the
  // second Y, N turns it down, and good.pic replaces it.
  Finish(" YyYNgood.pic\rN");
  EXPECT_EQ(host->transcript(),
            kSave + "Y\nSave as folder? (Y/N) y\nCannot save folder: access denied\n" + kSave +
                "Y\nSave as folder? (Y/N) N\n" + kAskName + "good.pic\n" + kAnother + "N\n");
  EXPECT_EQ(FileBytes("good.pic"), ExpectedFile());
  EXPECT_EQ(Picture.FileName.view(), "good.pic");
}

}  // namespace
