// The scripted test host: keys on cue, a virtual clock, and a record of the text written, the
// tones sounded and the way the run ended.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "pc/host_interface.h"

namespace testing_host {

// Thrown by Finish so that a test can see how the run ended.
struct ProgramEnded {
  int exit_code;
};

struct ToneRecord {
  int hertz;
  int64_t start_ms;
  int64_t duration_ms;  // -1 while the tone still sounds
  bool operator==(const ToneRecord&) const = default;
};

class ScriptedHost : public pc::Host {
 public:
  // Keys delivered one at a time, each when the program waits for a key.
  void Type(std::string_view keys);
  // Keys that arrive once KeyWaiting has been asked `calls` more times (counted from now); the
  // renderer asks once before each row, so this is "during the row before row `calls`".
  void TypeAfterKeyWaitingCalls(int calls, std::string_view keys);

  // Everything the console wrote, CR removed; the last words of the run are appended.
  const std::string& transcript() const { return transcript_; }
  const std::vector<ToneRecord>& tones() const { return tones_; }
  // Every change of the screen the host was told of, in order.
  const std::vector<pc::ScreenChange>& screen_changes() const { return screen_changes_; }
  int64_t clock_ms() const { return clock_ms_; }
  int key_waiting_calls() const { return key_waiting_calls_; }
  const std::string& last_words() const { return last_words_; }
  void ClearTranscript() { transcript_.clear(); }

  [[noreturn]] void Run(pc::Machine& machine, std::function<void()> program) override;
  void TextWritten(std::string_view bytes) override;
  void ScreenChanged(pc::ScreenChange change) override { screen_changes_.push_back(change); }
  void PollKeys(pc::Machine& machine) override;
  // Hands over the next typed key; with none typed, the next cued keys; with nothing left, Break.
  void WaitForKeys(pc::Machine& machine) override;
  void Tone(int hertz) override;
  void Wait(int milliseconds) override { clock_ms_ += milliseconds; }
  [[noreturn]] void Finish(int exit_code, std::string_view last_words) override;

 private:
  struct Cue {
    int at_call;
    std::string keys;
  };
  std::deque<char> typed_;
  std::deque<Cue> cues_;
  std::string transcript_;
  std::string last_words_;
  std::vector<ToneRecord> tones_;
  std::vector<pc::ScreenChange> screen_changes_;
  int64_t clock_ms_ = 0;
  int key_waiting_calls_ = 0;
};

}  // namespace testing_host
