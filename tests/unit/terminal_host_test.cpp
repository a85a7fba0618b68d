// The terminal host over a pseudo-terminal, in a child process: keys in, output read back, the
// terminal's modes compared before and after each way out.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "host/terminal/terminal_host.h"
#include "pc/machine.h"

namespace {

using Clock = std::chrono::steady_clock;

class TerminalHostTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
    if (errors_ != nullptr) std::fclose(errors_);
  }

  // Runs `program` in a child process on a terminal host over a new 80 x 24 pseudo-terminal.
  void Start(const std::function<void(pc::Machine&)>& program) {
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 24;
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &size), 0);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    ASSERT_EQ(tcgetattr(slave_, &before_), 0);
    errors_ = std::tmpfile();
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      dup2(fileno(errors_), STDERR_FILENO);  // where a sanitizer would report
      close(master_);
      setenv("TERM", "xterm-256color", 1);
      setenv("COLORTERM", "truecolor", 1);
      setenv("LANG", "C.UTF-8", 1);
      auto host = host::OpenTerminalHost(slave_, slave_);
      if (!host) _exit(99);
      pc::Machine machine(pc::kVga, *host);
      host->Run(machine, [&machine, program] { program(machine); });
    }
  }

  void ReadSome(int timeout_ms) {
    pollfd fd{master_, POLLIN, 0};
    if (poll(&fd, 1, timeout_ms) <= 0) return;
    char buffer[65536];
    ssize_t n;
    while ((n = read(master_, buffer, sizeof buffer)) > 0) output_.append(buffer, n);
  }

  // Reads the terminal's output until it holds `text` at `from` or later; false after 10 s
  // without it.
  bool ReadUntil(const std::string& text, size_t from = 0) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (output_.find(text, from) == std::string::npos) {
      if (Clock::now() > deadline) return false;
      ReadSome(50);
    }
    return true;
  }

  // Answers the questions the host asks its terminal at start.
  void Answer(const std::string& answers) {
    ASSERT_TRUE(ReadUntil("\x1b[c"));
    Type(answers);
  }

  void Type(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // Waits for the child to end, reading its output; its wait status.
  int WaitForEnd() {
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() > deadline) {
        ADD_FAILURE() << "the run did not end; output so far: " << output_;
        return -1;
      }
      ReadSome(20);
    }
    ended_ = true;
    ReadSome(0);
    return status;
  }

  void ExpectModesAsBefore() {
    termios after{};
    ASSERT_EQ(tcgetattr(slave_, &after), 0);
    EXPECT_EQ(after.c_iflag, before_.c_iflag);
    EXPECT_EQ(after.c_oflag, before_.c_oflag);
    EXPECT_EQ(after.c_cflag, before_.c_cflag);
    EXPECT_EQ(after.c_lflag, before_.c_lflag);
    for (int i = 0; i < NCCS; ++i) EXPECT_EQ(after.c_cc[i], before_.c_cc[i]) << "c_cc " << i;
  }

  void ExpectNoSanitizerReport() {
    std::string report;
    std::rewind(errors_);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, errors_)) > 0) report.append(buffer, n);
    EXPECT_EQ(report, "");
  }

  size_t Find(const std::string& text, size_t from = 0) const { return output_.find(text, from); }

  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  bool ended_ = false;
  termios before_{};
  std::FILE* errors_ = nullptr;
  std::string output_;
};

// Enters graphics mode with the frame in light blue; text written then is not shown.
void FillAPicture(pc::Machine& machine) {
  machine.EnterGraphics(640, 350);
  for (int y = 0; y < 350; ++y) {
    for (int x = 0; x < 640; ++x) machine.SetPixel(x, y, 9);
  }
  machine.WriteTeletype("unseen");
}

// The same, then waits in graphics mode for a key, which the test types once it has seen the
// picture (whose last row of cells starts at "\x1b[24;9H" on the 80 x 24 terminal).
void ShowAPicture(pc::Machine& machine) {
  FillAPicture(machine);
  machine.ReadKey();
}

TEST_F(TerminalHostTest, KeysReachTheProgramAsPcCodesAndTheLastWordsFollowTheRestore) {
  Start([](pc::Machine& machine) {
    machine.SetAttribute(0x09);
    machine.WriteTeletype("ready>");
    std::string codes;
    for (int i = 0; i < 6; ++i) {
      codes += ' ';
      codes += std::to_string(machine.ReadKey());
    }
    machine.WriteTeletype(codes + "\r\n");
    machine.Finish(7, "last words\n");
  });
  ASSERT_TRUE(ReadUntil("ready>"));
  Type("a\x1b[A\x7f\r\x1b");  // the lone Esc at the end settles after the timeout
  const int status = WaitForEnd();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 7);
  // Every cell of the 80 x 24 terminal is painted in the console's colours before its text.
  const std::string blanks(80, ' ');
  EXPECT_NE(Find("\x1b[0;94;40m\x1b[H\x1b[2J\x1b[1;1H" + blanks), std::string::npos) << output_;
  EXPECT_NE(Find("\x1b[24;1H" + blanks + "\x1b[Hready>"), std::string::npos) << output_;
  EXPECT_NE(Find(" 97 0 72 8 13 27\r\n"), std::string::npos) << output_;
  const size_t restore = Find("\x1b[0m\x1b[?25h");
  ASSERT_NE(restore, std::string::npos) << output_;
  // Printed with the terminal's own line ends, after its modes are back.
  EXPECT_EQ(output_.substr(restore), "\x1b[0m\x1b[?25hlast words\r\n");
  ExpectModesAsBefore();
  ExpectNoSanitizerReport();
}

TEST_F(TerminalHostTest, TypedUtf8ArrivesAsCodePageKeysAndCodePageTextShowsInUnicode) {
  Start([](pc::Machine& machine) {
    machine.WriteTeletype("ready>");
    std::string codes;
    for (int i = 0; i < 5; ++i) {
      codes += ' ';
      codes += std::to_string(machine.ReadKey());
    }
    machine.WriteTeletype(codes + " b\x84r \xe3\r\n");
    machine.Finish(0, {});
  });
  ASSERT_TRUE(ReadUntil("ready>"));
  Type("b\xc3\xa4r\x84!");  // UTF-8, and a byte that is not
  const int status = WaitForEnd();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_NE(Find(" 98 132 114 132 33 b\u00e4r \u03c0\r\n"), std::string::npos) << output_;
  ExpectModesAsBefore();
  ExpectNoSanitizerReport();
}

TEST_F(TerminalHostTest, CtrlCIsBreak) {
  Start([](pc::Machine& machine) {
    machine.WriteTeletype("ready>");
    const int key = machine.ReadKey();
    const bool delivered = machine.Break() == pc::BreakState::kDelivered;
    machine.WriteTeletype(std::to_string(key) + (delivered ? " break" : " no break"));
    machine.Finish(255, "^C\n");
  });
  ASSERT_TRUE(ReadUntil("ready>"));
  Type("\x03");
  const int status = WaitForEnd();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 255);
  EXPECT_NE(Find("3 break"), std::string::npos) << output_;
  EXPECT_EQ(output_.substr(output_.size() - 4), "^C\r\n");
  ExpectModesAsBefore();
  ExpectNoSanitizerReport();
}

TEST_F(TerminalHostTest, GraphicsAreFittedOnTheAlternateScreenAndLeavingThemClearsTheText) {
  Start([](pc::Machine& machine) {
    machine.SetAttribute(0x09);
    machine.WriteTeletype("before");
    ShowAPicture(machine);
    machine.EnterText();
    machine.WriteTeletype("after");
    machine.Finish(0, {});
  });
  ASSERT_TRUE(ReadUntil("\x1b[24;9H"));
  Type("g");
  const int status = WaitForEnd();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const size_t before = Find("before");
  const size_t enter = Find("\x1b[?1049h");
  // The alternate screen is cleared in the PC's black, in the picture's 24-bit colours.
  const size_t black = Find("\x1b[0;48;2;0;0;0m\x1b[2J\x1b[1;1H" + std::string(80, ' '), enter);
  const size_t blue = Find("85;85;255", enter);
  const size_t leave = Find("\x1b[?1049l");
  const size_t clear = Find("\x1b[0;94;40m\x1b[H\x1b[2J", leave);
  const size_t after = Find("after");
  ASSERT_NE(after, std::string::npos) << output_;
  EXPECT_LT(before, enter);
  EXPECT_LT(enter, black);
  EXPECT_LT(black, blue);
  EXPECT_LT(blue, leave);
  EXPECT_LT(leave, clear);
  EXPECT_LT(clear, after);
  // Only entering a mode clears the screen; text written does not.
  EXPECT_GT(Find("\x1b[2J", before), enter);
  EXPECT_EQ(Find("\x1b[2J", after), std::string::npos) << output_;
  // 24 rows of cells twice as tall as wide show 4:3 in 64 columns, from column 9.
  EXPECT_NE(Find("\x1b[1;9H", enter), std::string::npos);
  EXPECT_NE(Find("\x1b[24;9H", enter), std::string::npos);
  EXPECT_EQ(Find("\x1b[25;"), std::string::npos);
  EXPECT_EQ(Find("unseen"), std::string::npos) << "text written in graphics mode is not shown";
  ExpectModesAsBefore();
  ExpectNoSanitizerReport();
}

TEST_F(TerminalHostTest, ThePictureTakesTheFormTheTerminalAnswersWithAndTypedKeysAreKept) {
  struct Case {
    const char* name;
    std::string answers;
    std::string shown;  // the start of the picture
  };
  // The environment says a 24-bit colour xterm: character cells, were the terminal not asked.
  // 23 rows of 8 x 16 pixels (the last row kept free) show 4:3 in 61 columns; sixels come in
  // bands of six rows, in the 16 PC colours.
  const Case cases[] = {
      {"sixels", "y\x1b[6;16;8t\x1b[?62;4;22c",
       "\x1b[1;10H\x1bP0;1q\"1;1;488;366#0;2;0;0;0#1;2;0;0;67#2;2;0;67;0"},
      {"kitty graphics", "y\x1b_Gi=31;OK\x1b\\\x1b[6;16;8t\x1b[?62;22c",
       "\x1b[1;10H\x1b_Ga=T,f=32,s=488,v=368"},
      {"cells", "y\x1b[?62;22c", "\x1b[1;9H\x1b[0m\x1b[7m\x1b[38;2;85;85;255m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    output_.clear();
    Start([](pc::Machine& machine) {
      const uint8_t key = machine.ReadKey();
      ShowAPicture(machine);
      machine.Finish(key == 'y' ? 0 : 1, {});
    });
    Answer(c.answers);
    EXPECT_TRUE(ReadUntil(c.shown)) << output_;
    Type("g");
    const int status = WaitForEnd();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the key typed with the answers";
    EXPECT_NE(Find(c.shown), std::string::npos) << output_;
    EXPECT_EQ(Find("62;"), std::string::npos) << "an answer was shown";
    ExpectModesAsBefore();
    TearDown();
    master_ = slave_ = pid_ = -1;
    ended_ = false;
    errors_ = nullptr;
  }
}

TEST_F(TerminalHostTest, AResizedTerminalGetsThePictureRefitted) {
  Start([](pc::Machine& machine) {
    ShowAPicture(machine);
    machine.Finish(0, {});
  });
  ASSERT_TRUE(ReadUntil("\x1b[24;9H"));
  winsize size{};
  size.ws_col = 100;
  size.ws_row = 30;
  ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &size), 0);
  kill(pid_, SIGWINCH);
  // 30 rows: 80 columns from column 11.
  EXPECT_TRUE(ReadUntil("\x1b[30;11H")) << output_;
  Type("x");
  const int status = WaitForEnd();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  ExpectModesAsBefore();
  ExpectNoSanitizerReport();
}

TEST_F(TerminalHostTest, TheSpeakerRingsTheBellOnceForEachSignal) {
  Start([](pc::Machine& machine) {
    machine.SetTone(660);
    machine.SetTone(1000);
    machine.SetTone(0);
    machine.SetTone(440);
    machine.SetTone(0);
    machine.Finish(0, {});
  });
  WaitForEnd();
  EXPECT_EQ(std::count(output_.begin(), output_.end(), '\a'), 2) << output_;
}

class TerminalHostSignalTest : public TerminalHostTest, public testing::WithParamInterface<int> {};

TEST_P(TerminalHostSignalTest, ASignalFromOutsideEndsTheRunWithTheTerminalGivenBack) {
  Start([](pc::Machine& machine) { ShowAPicture(machine); });
  ASSERT_TRUE(ReadUntil("\x1b[?1049h"));
  ASSERT_TRUE(ReadUntil("\x1b[24;9H"));
  kill(pid_, GetParam());
  const int status = WaitForEnd();
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), GetParam());
  EXPECT_NE(Find("\x1b[?1049l", Find("\x1b[?1049h")), std::string::npos) << output_;
  ExpectModesAsBefore();
  ExpectNoSanitizerReport();
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminalHostSignalTest,
                         testing::Values(SIGTERM, SIGHUP, SIGINT, SIGQUIT),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

TEST_F(TerminalHostTest, ACrashEndsTheRunWithTheTerminalGivenBack) {
  Start([](pc::Machine& machine) {
    ShowAPicture(machine);
    std::abort();
  });
  ASSERT_TRUE(ReadUntil("\x1b[24;9H"));
  Type("g");
  const int status = WaitForEnd();
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  EXPECT_NE(Find("\x1b[?1049l", Find("\x1b[?1049h")), std::string::npos) << output_;
  ExpectModesAsBefore();
}

TEST_F(TerminalHostTest, StoppedFromOutsideTheTerminalIsGivenBackUntilTheRunGoesOn) {
  Start([](pc::Machine& machine) {
    FillAPicture(machine);
    machine.WriteTeletype("x");
    machine.ReadKey();
    machine.Finish(0, {});
  });
  ASSERT_TRUE(ReadUntil("\x1b[24;9H"));
  const size_t shown = output_.size();
  kill(pid_, SIGTSTP);
  int status = 0;
  ASSERT_EQ(waitpid(pid_, &status, WUNTRACED), pid_);
  ASSERT_TRUE(WIFSTOPPED(status)) << status;
  ReadSome(100);
  ExpectModesAsBefore();
  EXPECT_NE(Find("\x1b[?1049l", shown), std::string::npos) << "the normal screen while stopped";
  kill(pid_, SIGCONT);
  // Raw again, the picture on the alternate screen again.
  ASSERT_TRUE(ReadUntil("\x1b[?1049h\x1b[?25l", shown));
  EXPECT_TRUE(ReadUntil("\x1b[24;9H", Find("\x1b[?1049h", shown))) << output_.substr(shown);
  termios raw{};
  ASSERT_EQ(tcgetattr(slave_, &raw), 0);
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u);
  Type("k");
  status = WaitForEnd();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  ExpectModesAsBefore();
  ExpectNoSanitizerReport();
}

TEST(TerminalHostChoice, ADumbTerminalIsNotUsed) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const char* saved = std::getenv("TERM");
  const std::string term = saved != nullptr ? saved : "";
  for (const char* type : {"dumb", ""}) {
    setenv("TERM", type, 1);
    EXPECT_EQ(host::OpenTerminalHost(slave, slave), nullptr) << type;
  }
  setenv("TERM", "xterm", 1);
  EXPECT_NE(host::OpenTerminalHost(slave, slave), nullptr);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  EXPECT_EQ(host::OpenTerminalHost(ends[0], ends[1]), nullptr) << "a pipe is not a terminal";
  close(ends[0]);
  close(ends[1]);
  if (saved != nullptr) {
    setenv("TERM", term.c_str(), 1);
  } else {
    unsetenv("TERM");
  }
  close(master);
  close(slave);
}

}  // namespace
