// The PC speaker as a square wave, on a timeline of samples shared by the program and the audio
// device, so that a tone lasts exactly as many samples as the program waits with it on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

namespace host {

class Speaker {
 public:
  // `buffer_samples` is how many samples the audio device asks for at a time.
  Speaker(int sample_rate, int buffer_samples);

  // --- Program thread ---------------------------------------------------------------------------
  // Sounds `hertz` (0: silence) from the program's current point on the timeline. A silent
  // program that has fallen behind the audio (it was busy, or idle) is first brought up to the
  // next sample to be played; while a tone sounds, the timeline is kept, so that every tone
  // lasts exactly as long as the program's waits.
  void SetTone(int hertz);
  // Moves the program's point on by `milliseconds` (caught up first, as for SetTone) and returns
  // the sample it then stands at.
  int64_t Advance(int milliseconds);
  // Blocks until the audio has been filled to within kLeadBuffers buffers of `sample`, or until
  // `limit` passes (false then). The lead keeps the program's next change ahead of the audio
  // even when the program thread wakes late.
  bool WaitUntilNear(int64_t sample, std::chrono::milliseconds limit);
  static constexpr int kLeadBuffers = 4;

  // --- Audio thread -----------------------------------------------------------------------------
  // Fills the next `count` samples (signed 16-bit, mono).
  void Fill(int16_t* samples, int count);

  // Samples handed to the device so far.
  int64_t SamplesPlayed();
  static constexpr int16_t kAmplitude = 6000;

 private:
  struct Change {
    int64_t at;
    int hertz;
  };
  void CatchUpLocked();

  const int sample_rate_;
  const int buffer_samples_;
  std::mutex mutex_;
  std::condition_variable filled_;
  int64_t program_at_ = 0;  // the program's point on the timeline, in samples
  int64_t produced_ = 0;    // samples handed to the device so far
  std::deque<Change> changes_;
  int scheduled_hertz_ = 0;  // the tone of the program's last change
  int hertz_ = 0;            // the tone being played
  uint64_t phase_ = 0;       // position within the period, in 1/2^32 of a period
};

}  // namespace host
