// The window host's speaker: square waves on the audio timeline, lasting exactly as long as the
// program waits with them on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "host/window/speaker.h"

namespace {

using host::Speaker;

constexpr int kRate = 48000;
constexpr int kBuffer = 512;

std::vector<int16_t> Play(Speaker& speaker, int samples) {
  std::vector<int16_t> out(samples);
  for (int at = 0; at < samples; at += kBuffer) {
    speaker.Fill(out.data() + at, std::min(kBuffer, samples - at));
  }
  return out;
}

struct Sounding {
  int first = -1;  // first sample that is not silent
  int length = 0;  // samples up to the last one that is not silent
};

Sounding FindSound(const std::vector<int16_t>& samples) {
  Sounding s;
  int last = -1;
  for (int i = 0; i < static_cast<int>(samples.size()); ++i) {
    if (samples[i] == 0) continue;
    if (s.first < 0) s.first = i;
    last = i;
  }
  if (s.first >= 0) s.length = last - s.first + 1;
  return s;
}

// The frequency of a square wave over samples [begin, end), from its sign changes.
double Frequency(const std::vector<int16_t>& samples, int begin, int end) {
  int changes = 0;
  for (int i = begin + 1; i < end; ++i) changes += (samples[i] > 0) != (samples[i - 1] > 0);
  return changes / 2.0 / ((end - begin) / static_cast<double>(kRate));
}

TEST(WindowSpeaker, SoundsTheFinishedSignalAsTwoTonesOfExactlyTheirDurations) {
  Speaker speaker(kRate, kBuffer);
  speaker.SetTone(660);
  speaker.Advance(20);
  speaker.SetTone(1000);
  speaker.Advance(50);
  speaker.SetTone(0);
  const std::vector<int16_t> out = Play(speaker, kRate / 5);
  const Sounding sound = FindSound(out);
  EXPECT_EQ(sound.first, 0);
  EXPECT_EQ(sound.length, 960 + 2400);
  EXPECT_NEAR(Frequency(out, 0, 960), 660, 660 * 0.05);
  EXPECT_NEAR(Frequency(out, 960, 3360), 1000, 1000 * 0.02);
  for (int16_t sample : out) {
    ASSERT_TRUE(sample == 0 || std::abs(sample) == Speaker::kAmplitude) << sample;
  }
}

TEST(WindowSpeaker, StartsAToneSetAfterTheAudioRanAheadAtTheNextSampleNotInThePast) {
  Speaker speaker(kRate, kBuffer);
  std::vector<int16_t> silence = Play(speaker, 10 * kBuffer);
  EXPECT_EQ(FindSound(silence).first, -1);
  speaker.SetTone(440);
  speaker.Advance(50);
  speaker.SetTone(0);
  const std::vector<int16_t> out = Play(speaker, kRate / 5);
  const Sounding sound = FindSound(out);
  EXPECT_EQ(sound.first, 0);
  EXPECT_EQ(sound.length, 2400);
  EXPECT_NEAR(Frequency(out, 0, 2400), 440, 440 * 0.05);
}

TEST(WindowSpeaker, KeepsATonesLengthWhenTheAudioRunsBetweenStartingItAndWaiting) {
  Speaker speaker(kRate, kBuffer);
  Play(speaker, 3 * kBuffer);
  speaker.SetTone(660);
  std::vector<int16_t> out = Play(speaker, kBuffer);
  speaker.Advance(20);
  speaker.SetTone(1000);
  const std::vector<int16_t> more = Play(speaker, kBuffer);
  out.insert(out.end(), more.begin(), more.end());
  speaker.Advance(50);
  speaker.SetTone(0);
  const std::vector<int16_t> rest = Play(speaker, kRate / 5);
  out.insert(out.end(), rest.begin(), rest.end());
  const Sounding sound = FindSound(out);
  EXPECT_EQ(sound.first, 0);
  EXPECT_EQ(sound.length, 960 + 2400);
  EXPECT_NEAR(Frequency(out, 0, 960), 660, 660 * 0.05);
}

TEST(WindowSpeaker, KeepsAToneUntilTheProgramStopsIt) {
  Speaker speaker(kRate, kBuffer);
  speaker.SetTone(1000);
  const std::vector<int16_t> out = Play(speaker, kRate);
  EXPECT_EQ(FindSound(out).length, kRate);
  EXPECT_NEAR(Frequency(out, 0, kRate), 1000, 2);
}

TEST(WindowSpeaker, LetsTheProgramWaitUntilTheAudioIsWithinTheLeadOfItsPoint) {
  Speaker speaker(kRate, kBuffer);
  // The tone is set before the device starts, so that its start is sample 0 and not wherever
  // the device had got to by then.
  speaker.SetTone(660);
  const int64_t until = speaker.Advance(500);
  EXPECT_EQ(until, 24000);
  std::atomic<bool> stop{false};
  std::thread device([&] {
    std::vector<int16_t> buffer(kBuffer);
    while (!stop.load()) {
      speaker.Fill(buffer.data(), kBuffer);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  EXPECT_TRUE(speaker.WaitUntilNear(until, std::chrono::seconds(10)));
  const int64_t played = speaker.SamplesPlayed();
  EXPECT_GE(played + Speaker::kLeadBuffers * kBuffer, until);
  // It did wait: the device thread fills one buffer per millisecond at most.
  EXPECT_GT(played, 0);
  stop.store(true);
  device.join();
}

TEST(WindowSpeaker, GivesUpWaitingAtTheTimeLimitWhenTheAudioDoesNotRun) {
  Speaker speaker(kRate, kBuffer);
  EXPECT_FALSE(speaker.WaitUntilNear(speaker.Advance(1000), std::chrono::milliseconds(20)));
}

}  // namespace
