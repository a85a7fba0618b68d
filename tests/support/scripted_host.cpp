/*
 * Stands in for the user, the clock and the speaker while a program runs under test. Typed keys
 * are handed out one per wait, cued keys when the count of polls reaches their mark, and an
 * exhausted script becomes Break. Finish ends a run by throwing, which unwinds the program back to
 * the test.
 */
#include "scripted_host.h"

#include <cstdlib>

#include "pc/machine.h"

namespace testing_host {

void ScriptedHost::Type(std::string_view keys) {
  typed_.insert(typed_.end(), keys.begin(), keys.end());
}

void ScriptedHost::TypeAfterKeyWaitingCalls(int calls, std::string_view keys) {
  // The mark is absolute: after 3 polls, `calls` of 2 is stored as 5.
  cues_.push_back(Cue{key_waiting_calls_ + calls, std::string(keys)});
}

void ScriptedHost::Run(pc::Machine& machine, std::function<void()> program) {
  (void)machine;
  program();
  Finish(0, {});
  std::abort();
}

void ScriptedHost::TextWritten(std::string_view bytes) {
  for (char c : bytes) {
    if (c != '\r') transcript_ += c;
  }
}

void ScriptedHost::PollKeys(pc::Machine& machine) {
  ++key_waiting_calls_;
  // Only the front cue is examined, so cues have to be queued in rising order of their marks.
  while (!cues_.empty() && cues_.front().at_call <= key_waiting_calls_) {
    machine.PushKeys(cues_.front().keys);
    cues_.pop_front();
  }
}

void ScriptedHost::WaitForKeys(pc::Machine& machine) {
  if (!typed_.empty()) {
    const char key = typed_.front();
    typed_.pop_front();
    machine.PushKeys(std::string_view(&key, 1));
  } else if (!cues_.empty()) {
    machine.PushKeys(cues_.front().keys);
    cues_.pop_front();
  } else {
    machine.PressBreak();
  }
}

void ScriptedHost::Tone(int hertz) {
  // A negative duration marks the tone still sounding; a new tone or 0 hertz closes it at the
  // current clock.
  if (!tones_.empty() && tones_.back().duration_ms < 0) {
    tones_.back().duration_ms = clock_ms_ - tones_.back().start_ms;
  }
  if (hertz != 0) tones_.push_back(ToneRecord{hertz, clock_ms_, -1});
}

void ScriptedHost::Finish(int exit_code, std::string_view last_words) {
  last_words_ = std::string(last_words);
  transcript_ += last_words_;
  throw ProgramEnded{exit_code};
}

}  // namespace testing_host
