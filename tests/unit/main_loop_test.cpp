/*
 * Plays typed-ahead keys into the whole program and checks its exit code, its transcript of
 * prompts and answers, its tones and the shared Picture it leaves behind. The fixture queues the
 * keys and then runs RunCardioid to its end. A run that wants a key beyond the queue ends with 255
 * and ^C in the transcript, so a key string has to fit the questions exactly. Tests with several
 * runs call UseAdapter before each further one.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dialogue/key_prompts.h"
#include "dialogue/main_loop.h"
#include "picture/picture_state.h"
#include "program_fixture.h"

namespace {

namespace fs = std::filesystem;
using testing_host::ToneRecord;

// A small picture of the classic view: a limit of 10 keeps the runs short.
const std::string kNewRegion = "N-2 1\r-1.125 1.125\r10\rfirst\r";

// Yes/no questions take one key without Enter, which is why N stands directly before -2 in the
// keys; the other prompts read up to a carriage return.
const std::string kNewRegionTranscript =
    "Load a picture file? (Y/N) N\n"
    "Enter range for the real (horiz.) axis:  -2 1\n"
    "Enter range for the imaginary (vert.) axis:  -1.125 1.125\n"
    "Enter maximum iteration count:  10\n"
    "Enter note:  first\n";

class MainLoopTest : public ProgramTest {
 protected:
  std::optional<int> Run(std::string_view keys) {
    host->Type(keys);
    return RunProgram(RunCardioid);
  }
};

TEST_F(MainLoopTest, ARunOfTwoPicturesZoomsIntoTheFirstAndEndsWithExitCode0) {
  EXPECT_EQ(Run(kNewRegion + " NYY3Ensecond\r Nn"), 0);
  EXPECT_EQ(host->transcript(), kNewRegionTranscript +
                                    "Save picture? (Y/N) N\n"
                                    "Do another? (Y/N) Y\n"
                                    "Use picture in memory? (Y/N) Y\n"
                                    "Maximum iteration count = 10.  Change it? (Y/N) n\n"
                                    "Enter note:  second\n"
                                    "Save picture? (Y/N) N\n"
                                    "Do another? (Y/N) n\n");
  // The new region is the middle third of each side: -2..1 divides at -1 and 0, and -1.125..1.125
  // at -0.375 and 0.375. These values are exact in binary, so plain equality holds.
  EXPECT_EQ(Picture.LowerLeft, (Complex{-1.0, -0.375}));
  EXPECT_EQ(Picture.UpperRight, (Complex{0.0, 0.375}));
  EXPECT_EQ(Picture.Header.RowsDone, 350);
  EXPECT_EQ(Picture.Header.Note.view(), "second");
  EXPECT_EQ(host->tones().size(), 4u);
  EXPECT_FALSE(machine->InGraphics());
}

TEST_F(MainLoopTest, EitherCaseOfTheLastAnswerEndsOrContinuesTheRun) {
  for (const char* answer : {"N", "n"}) {
    SCOPED_TRACE(answer);
    UseAdapter(pc::kVga);
    EXPECT_EQ(Run(kNewRegion + " N" + answer), 0);
  }
  for (const char* answer : {"Y", "y"}) {
    SCOPED_TRACE(answer);
    UseAdapter(pc::kVga);
    EXPECT_EQ(Run(kNewRegion + " N" + answer), 255) << "the next turn waits for a key";
    EXPECT_TRUE(host->transcript().ends_with(std::string("Do another? (Y/N) ") + answer +
                                             "\nUse picture in memory? (Y/N) ^C\n"));
  }
}

TEST_F(MainLoopTest, AnInterruptedPictureIsResumedAtItsFirstMissingRowAndEndsAsIfUninterrupted) {
  // The k cuts the drawing short, so the keys after the region start with N and not with the space
  // that a finished picture takes first.
  host->TypeAfterKeyWaitingCalls(40, "k");
  EXPECT_EQ(Run(kNewRegion + "NYY Nn"), 0);
  EXPECT_EQ(host->transcript(), kNewRegionTranscript +
                                    "Save picture? (Y/N) N\n"
                                    "Do another? (Y/N) Y\n"
                                    "Use picture in memory? (Y/N) Y\n"
                                    "Save picture? (Y/N) N\n"
                                    "Do another? (Y/N) n\n");
  ASSERT_EQ(host->tones().size(), 3u);
  EXPECT_EQ(host->tones()[0].hertz, 440);
  EXPECT_EQ(host->tones()[1].hertz, 660);
  EXPECT_EQ(Picture.Header.RowsDone, 350);
  // Kept here because the uninterrupted run below fills Picture again.
  const auto resumed = Picture.Rows;

  UseAdapter(pc::kVga);
  EXPECT_EQ(Run(kNewRegion + " Nn"), 0);
  EXPECT_EQ(Picture.Rows, resumed);
}

TEST_F(MainLoopTest, EachWayOutOfTheRunHasItsExitCode) {
  struct Case {
    int16_t adapter;
    std::string keys;
    int exit_code;
    std::string ending;
  };
  // The run without an adapter gets no keys, so it has to stop before the first question, while
  // the 8514 run answers the whole region before it fails.
  const Case cases[] = {
      {pc::kVga, "N-2 1\r", 255, "Enter range for the imaginary (vert.) axis:  ^C\n"},
      {pc::kNoAdapter, "", 0, "Sorry, I can't cope with this:  Graphics hardware not detected\n"},
      {pc::kIbm8514, kNewRegion, 1,
       "Enter note:  first\nBGI Error: Graphics not initialized (use InitGraph)\n"},
      // A failed save is no way out: the run goes on.
      {pc::kVga, kNewRegion + " Ynofolder/x.pic\rNN", 0,
       "Cannot save nofolder/x.pic: path not found\nSave picture? (Y/N) N\nDo another? (Y/N) N\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    UseAdapter(c.adapter);
    EXPECT_EQ(Run(c.keys), c.exit_code);
    const std::string transcript = host->transcript();
    EXPECT_NE(transcript.find(c.ending), std::string::npos) << transcript;
  }
}

}  // namespace
