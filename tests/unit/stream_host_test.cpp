#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/stream/stream_host.h"
#include "pc/machine.h"

namespace {

// A stream host over in-memory input and output.
class StreamHostTest : public ::testing::Test {
 protected:
  void Feed(const std::string& input) {
    Close();
    input_ = input;
    in_ = fmemopen(input_.data(), input_.size(), "r");
    if (input_.empty()) in_ = std::fopen("/dev/null", "r");
    out_ = open_memstream(&out_buffer_, &out_size_);
    host_ = std::make_unique<host::StreamHost>(in_, out_);
    machine_ = std::make_unique<pc::Machine>(pc::kVga, *host_);
  }
  void TearDown() override { Close(); }
  void Close() {
    machine_.reset();
    host_.reset();
    if (in_ != nullptr) std::fclose(in_);
    if (out_ != nullptr) std::fclose(out_);
    std::free(out_buffer_);
    in_ = out_ = nullptr;
    out_buffer_ = nullptr;
  }
  std::string Output() {
    std::fflush(out_);
    return std::string(out_buffer_, out_size_);
  }

  // The keys read until Break, in decimal, separated by blanks.
  std::string KeysUntilBreak() {
    std::string keys;
    for (;;) {
      const int key = machine_->ReadKey();
      if (machine_->Break() == pc::BreakState::kDelivered) return keys;
      if (!keys.empty()) keys += ' ';
      keys += std::to_string(key);
    }
  }

  std::string input_;
  std::FILE* in_ = nullptr;
  std::FILE* out_ = nullptr;
  char* out_buffer_ = nullptr;
  size_t out_size_ = 0;
  std::unique_ptr<host::StreamHost> host_;
  std::unique_ptr<pc::Machine> machine_;
};

TEST_F(StreamHostTest, EveryCharacterIsAKeyAndEveryLineEndIsEnter) {
  struct Case {
    const char* what;
    std::string input;
    const char* keys;
  };
  const Case cases[] = {
      {"ASCII", "aZ ~", "97 90 32 126"},
      {"a line feed", "a\nb", "97 13 98"},
      {"CR LF", "a\r\nb", "97 13 98"},
      {"a carriage return alone", "a\rb", "97 13 98"},
      {"only one line feed after a CR is dropped", "\r\n\nx", "13 13 120"},
      {"two carriage returns", "\r\rx", "13 13 120"},
      {"LF CR", "\n\rx", "13 13 120"},
      {"control codes and NUL", std::string("\x1b\b\0P", 4), "27 8 0 80"},
      {"UTF-8 characters as their code page keys", "b\xc3\xa4r \xcf\x80", "98 132 114 32 227"},
      {"the code page's own bytes, not UTF-8, as keys of their values", "b\x84r", "98 132 114"},
      {"characters the code page lacks give nothing",
       "a\xe2\x82\xac\xf0\x9f\x98\x80"
       "b",
       "97 98"},
      {"a character broken off leaves its bytes as keys", "\xe2\x82q", "226 130 113"},
      {"invalid lead and continuation bytes", "\xc0\xaf\xff\x80z", "192 175 255 128 122"},
      {"a character cut short by the end of input", "x\xf0\x9f\x98", "120 240 159 152"},
  };
  for (const Case& c : cases) {
    Feed(c.input);
    EXPECT_EQ(KeysUntilBreak(), c.keys) << c.what;
  }
}

// Input that arrives as given and then, like a live pipe with nothing more written, keeps a
// read waiting; such a read is recorded (and, so that the test goes on, gives the end of input).
struct LivePipe {
  std::string data;
  size_t at = 0;
  bool read_waited = false;
};

ssize_t ReadLivePipe(void* cookie, char* buffer, size_t size) {
  auto* pipe = static_cast<LivePipe*>(cookie);
  if (pipe->at == pipe->data.size()) {
    pipe->read_waited = true;
    return 0;
  }
  const size_t n = std::min(size, pipe->data.size() - pipe->at);
  std::memcpy(buffer, pipe->data.data() + pipe->at, n);
  pipe->at += n;
  return static_cast<ssize_t>(n);
}

TEST(StreamHost, ACarriageReturnIsEnterAtOnceWithoutWaitingForTheNextByte) {
  for (const char* input : {"\r", "N\r", "\xc3\xa4\r"}) {
    LivePipe pipe{input};
    std::FILE* in = fopencookie(&pipe, "r", {ReadLivePipe, nullptr, nullptr, nullptr});
    std::FILE* out = std::fopen("/dev/null", "w");
    host::StreamHost host(in, out);
    pc::Machine machine(pc::kVga, host);
    int key = 0;
    while (key != 13 && !pipe.read_waited) key = machine.ReadKey();
    EXPECT_EQ(key, 13) << input;
    EXPECT_FALSE(pipe.read_waited) << input << ": the Enter waited for input to come";
    std::fclose(in);
    std::fclose(out);
  }
}

TEST_F(StreamHostTest, TypedAheadInputNeverMakesAKeyWait) {
  Feed("abc\n");
  EXPECT_FALSE(machine_->KeyWaiting());
  EXPECT_EQ(machine_->ReadKey(), 'a');
  EXPECT_FALSE(machine_->KeyWaiting());
}

TEST_F(StreamHostTest, TheEndOfInputIsBreak) {
  Feed("x");
  EXPECT_EQ(machine_->ReadKey(), 'x');
  EXPECT_EQ(machine_->Break(), pc::BreakState::kNone);
  EXPECT_EQ(machine_->ReadKey(), 3);
  EXPECT_EQ(machine_->Break(), pc::BreakState::kDelivered);
}

TEST_F(StreamHostTest, TextGoesOutWithNewlineLineEnds) {
  Feed("");
  machine_->WriteTeletype("Prompt:  ");
  machine_->WriteTeletype("yes\r\nnext\r\n");
  EXPECT_EQ(Output(), "Prompt:  yes\nnext\n");
}

TEST_F(StreamHostTest, TextGoesOutInUtf8WithControlCodesAsTheyAre) {
  Feed("");
  machine_->WriteTeletype("b\x84r.pic \xe3\xc4\r\n");
  machine_->WriteTeletype("x\b \b\a");
  EXPECT_EQ(Output(), "b\u00e4r.pic \u03c0\u2500\nx\b \b\a");
}

TEST(StreamHost, TheRunEndsWithTheExitCodeGiven) {
  EXPECT_EXIT(
      {
        std::FILE* sink = std::fopen("/dev/null", "w");
        host::StreamHost host(stdin, sink);
        host.TextWritten("before\r\n");
        host.Finish(106, "Runtime error 106 at 0000:0000.\n");
      },
      ::testing::ExitedWithCode(106), "");
}

}  // namespace
