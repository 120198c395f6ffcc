// The audio engine: opens the WinMM wave output and keeps it fed from a mixing thread.
// Nothing is played, so the mix is silence; the entry opens it at start and closes it at exit.
#pragma once

// mmsystem.h needs windows.h before it.
// clang-format off
#include <windows.h>
#include <mmsystem.h>
// clang-format on

#include <cstdint>

constexpr uint32_t kAudioSampleRate = 44100;
constexpr uint32_t kAudioBufferSamples = 4096;
constexpr uint32_t kAudioChannels = 2;

struct AudioEngine {
    static constexpr int kBlockCount = 2;

    HWAVEOUT device;
    HANDLE blockDone;  // signalled by WinMM whenever a block has been played
    HANDLE thread;
    CRITICAL_SECTION mutex;
    bool mutexReady;
    volatile LONG stopping;
    uint32_t channels;
    uint32_t blockFrames;
    int16_t* samples;  // kBlockCount blocks of blockFrames x channels
    WAVEHDR blocks[kBlockCount];

    // Opens the default wave output and starts the mixing thread; false (and nothing left
    // open) when the output cannot be opened.
    bool init(uint32_t sampleRate, uint32_t bufferSamples, uint32_t channelCount);
    // Stops and joins the mixing thread and closes the output; safe after a failed init.
    void deinit();

    // Fills one block with the current mix, under the mutex.
    void mix(int16_t* into, uint32_t frames);
};
