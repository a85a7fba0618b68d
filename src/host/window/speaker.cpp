/*
 * Turns tone changes queued by the program thread into square-wave samples for the audio thread.
 * SetTone stamps each change with the program's point on the timeline, Advance moves that point
 * on, and Fill applies a change when its sample comes up. WaitUntilNear holds the program back
 * until Fill has nearly reached it; one mutex guards everything they share.
 */
#include "host/window/speaker.h"

#include <algorithm>

namespace host {

Speaker::Speaker(int sample_rate, int buffer_samples)
    : sample_rate_(sample_rate), buffer_samples_(buffer_samples) {}

void Speaker::CatchUpLocked() {
  if (scheduled_hertz_ == 0) program_at_ = std::max(program_at_, produced_);
}

void Speaker::SetTone(int hertz) {
  std::lock_guard lock(mutex_);
  CatchUpLocked();
  scheduled_hertz_ = std::max(hertz, 0);
  changes_.push_back({program_at_, scheduled_hertz_});
}

int64_t Speaker::Advance(int milliseconds) {
  std::lock_guard lock(mutex_);
  CatchUpLocked();
  program_at_ += (int64_t{std::max(milliseconds, 0)} * sample_rate_ + 500) / 1000;
  return program_at_;
}

bool Speaker::WaitUntilNear(int64_t sample, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return filled_.wait_for(lock, limit,
                          [&] { return produced_ + kLeadBuffers * buffer_samples_ >= sample; });
}

int64_t Speaker::SamplesPlayed() {
  std::lock_guard lock(mutex_);
  return produced_;
}

void Speaker::Fill(int16_t* samples, int count) {
  {
    std::lock_guard lock(mutex_);
    for (int i = 0; i < count; ++i) {
      const int64_t at = produced_ + i;
      while (!changes_.empty() && changes_.front().at <= at) {
        if (hertz_ == 0) phase_ = 0;
        hertz_ = changes_.front().hertz;
        changes_.pop_front();
      }
      if (hertz_ == 0) {
        samples[i] = 0;
        continue;
      }
      samples[i] = (phase_ & 0x80000000u) ? -kAmplitude : kAmplitude;
      // At 48000 samples a second, 12000 Hz adds 2^30 per sample, a quarter period: two samples
      // high, then two low.
      phase_ =
          (phase_ + (uint64_t{static_cast<uint32_t>(hertz_)} << 32) / sample_rate_) & 0xFFFFFFFFu;
    }
    produced_ += count;
  }
  filled_.notify_all();
}

}  // namespace host
