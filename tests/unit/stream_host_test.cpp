#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "host/stream/stream_host.h"
#include "pc/machine.h"

namespace {

// A stream host over in-memory input and output.
class StreamHostTest : public ::testing::Test {
 protected:
  void Feed(const std::string& input) {
    input_ = input;
    in_ = fmemopen(input_.data(), input_.size(), "r");
    if (input_.empty()) in_ = std::fopen("/dev/null", "r");
    out_ = open_memstream(&out_buffer_, &out_size_);
    host_ = std::make_unique<host::StreamHost>(in_, out_);
    machine_ = std::make_unique<pc::Machine>(pc::kVga, *host_);
  }
  void TearDown() override {
    if (in_ != nullptr) std::fclose(in_);
    if (out_ != nullptr) std::fclose(out_);
    std::free(out_buffer_);
  }
  std::string Output() {
    std::fflush(out_);
    return std::string(out_buffer_, out_size_);
  }

  std::string input_;
  std::FILE* in_ = nullptr;
  std::FILE* out_ = nullptr;
  char* out_buffer_ = nullptr;
  size_t out_size_ = 0;
  std::unique_ptr<host::StreamHost> host_;
  std::unique_ptr<pc::Machine> machine_;
};

TEST_F(StreamHostTest, EveryByteIsAKeyAndLineEndsAreEnter) {
  Feed(std::string("a\nb\r\nc\r\0P", 10));
  std::string keys;
  for (int i = 0; i < 8; ++i) keys += static_cast<char>(machine_->ReadKey());
  EXPECT_EQ(keys, std::string("a\rb\rc\r\0P", 8));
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
