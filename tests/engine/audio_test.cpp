// The audio engine opens the default wave output or fails cleanly; either way it closes.
#include "engine/audio.h"

#include <gtest/gtest.h>

namespace {

TEST(AudioEngine, OpensOrFailsCleanlyAndCloses) {
    AudioEngine audio{};
    bool opened = audio.init(kAudioSampleRate, kAudioBufferSamples, kAudioChannels);
    if (opened) {
        EXPECT_NE(audio.device, nullptr);
        EXPECT_NE(audio.thread, nullptr);
        Sleep(50);  // let the mixing thread refill a few blocks
    } else {
        // Nothing may stay open after a failed open.
        EXPECT_EQ(audio.device, nullptr);
        EXPECT_EQ(audio.thread, nullptr);
        EXPECT_EQ(audio.samples, nullptr);
    }
    audio.deinit();
    EXPECT_EQ(audio.device, nullptr);
    audio.deinit();  // a second close does nothing
}

TEST(AudioEngine, RejectsAnEmptyFormat) {
    AudioEngine audio{};
    EXPECT_FALSE(audio.init(kAudioSampleRate, kAudioBufferSamples, 0));
    EXPECT_FALSE(audio.init(kAudioSampleRate, 1, kAudioChannels));
    audio.deinit();
}

TEST(AudioEngine, MixIsSilence) {
    AudioEngine audio{};
    audio.channels = 2;
    InitializeCriticalSectionAndSpinCount(&audio.mutex, 100);
    int16_t block[64];
    for (int16_t& s : block) s = 1234;
    audio.mix(block, 32);
    for (int16_t s : block) EXPECT_EQ(s, 0);
    DeleteCriticalSection(&audio.mutex);
}

}  // namespace
