// A file name typed in any host: the keys each host makes of it, through the save dialogue, name
// one and the same file, in UTF-8.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "dialogue/completion.h"
#include "display/display_setup.h"
#include "display/graphics_device.h"
#include "host/stream/stream_host.h"
#include "host/terminal/key_decoder.h"
#include "host/window/pc_keys.h"
#include "picture/picture_file.h"
#include "picture/picture_state.h"
#include "program_fixture.h"

namespace {

namespace fs = std::filesystem;

// The keys the window host makes of typed text.
std::string WindowKeys(const std::string& typed) {
  return host::TranslateTextInput(typed);
}

// The keys the terminal host makes of the bytes a terminal sends.
std::string TerminalKeys(const std::string& bytes) {
  host::terminal::KeyDecoder decoder;
  std::string keys;
  for (const auto& event : decoder.Feed(bytes, 0)) keys += event.codes;
  return keys;
}

// The keys the stream host makes of its input, up to the end of input.
std::string StreamKeys(std::string input) {
  std::FILE* in = fmemopen(input.data(), input.size(), "r");
  std::FILE* out = std::fopen("/dev/null", "w");
  std::string keys;
  {
    host::StreamHost stream(in, out);
    pc::Machine machine(pc::kVga, stream);
    for (;;) {
      const auto key = static_cast<char>(machine.ReadKey());
      if (machine.Break() == pc::BreakState::kDelivered) break;
      keys += key;
    }
  }
  std::fclose(in);
  std::fclose(out);
  return keys;
}

class TypedFileNameTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    folder_.emplace("cardioid-typed-name");
    dir_ = folder_->path();
  }
  void TearDown() override {
    folder_.reset();
    ProgramTest::TearDown();
  }

  // Saves a picture noted `note` through the completion dialogue, the name typed as `keys`.
  void SaveWithTypedName(const std::string& keys, const std::string& note) {
    UseAdapter(pc::kVga);
    StartUp();
    SetGraphMode(GraphMode);
    Picture.Header.HdrMaxCol = 319;
    Picture.Header.HdrMaxRow = 349;
    Picture.Header.RowsDone = 0;
    Picture.Header.Note.assign(note);
    host->Type(" Y" + keys + "\rN");
    ASSERT_EQ(RunProgram(FinishPicture), std::nullopt) << host->transcript();
  }

  std::vector<std::string> FolderNames() const { return NamesIn(dir_); }

  std::optional<WorkingFolder> folder_;
  fs::path dir_;
};

TEST_F(TypedFileNameTest, TheSameTypedNameGivesTheSameFileFromEveryHost) {
  struct Typed {
    const char* host;
    std::string keys;
  };
  const Typed typed[] = {
      {"window", WindowKeys("b\u00e4r.pic")},
      {"terminal", TerminalKeys("b\u00e4r.pic")},
      {"stream", StreamKeys("b\u00e4r.pic")},
      {"terminal, code page byte", TerminalKeys("b\x84r.pic")},
      {"stream, code page byte", StreamKeys("b\x84r.pic")},
  };
  for (const Typed& t : typed) {
    SCOPED_TRACE(t.host);
    EXPECT_EQ(t.keys, "b\x84r.pic");
    SaveWithTypedName(t.keys, t.host);
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"b\u00e4r.pic"});
  }
  // Every save replaced the one file; each host's name loads it.
  for (const Typed& t : typed) {
    Picture.Header.Note.assign("");
    EXPECT_TRUE(LoadPictureFile(t.keys)) << t.host;
    EXPECT_EQ(Picture.Header.Note.view(), "stream, code page byte") << t.host;
  }
}

}  // namespace
