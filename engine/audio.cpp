// The audio engine's WinMM output and its mixing thread.
#include "engine/audio.h"

#include <cstdlib>
#include <cstring>

namespace {

// Two PCM blocks circulate between the wave output and the mixing thread: init queues both, and
// whenever the output finishes one, the thread mixes into it and queues it again. The thread
// sleeps on the blockDone event and leaves when the stopping flag is set. deinit releases whatever
// init managed to set up, so init also uses it to back out of its later failures. The thread keeps
// a pointer to the engine, so the object must stay at its address until deinit.
DWORD WINAPI mixingThread(void* parameter) {
    auto* audio = static_cast<AudioEngine*>(parameter);
    while (!InterlockedCompareExchange(&audio->stopping, 0, 0)) {
        WaitForSingleObject(audio->blockDone, INFINITE);
        // The event resets itself on each wake and does not count, so two blocks finishing close
        // together may give one signal; every block is therefore checked.
        for (WAVEHDR& block : audio->blocks) {
            if (InterlockedCompareExchange(&audio->stopping, 0, 0)) break;
            if (!(block.dwFlags & WHDR_DONE)) continue;
            audio->mix(reinterpret_cast<int16_t*>(block.lpData), audio->blockFrames);
            waveOutWrite(audio->device, &block, sizeof(block));
        }
    }
    return 0;
}

}  // namespace

void AudioEngine::mix(int16_t* into, uint32_t frames) {
    EnterCriticalSection(&mutex);
    memset(into, 0, size_t(frames) * channels * sizeof(int16_t));
    LeaveCriticalSection(&mutex);
}

bool AudioEngine::init(uint32_t sampleRate, uint32_t bufferSamples, uint32_t channelCount) {
    *this = AudioEngine{};
    if (channelCount == 0 || bufferSamples < kBlockCount) return false;
    channels = channelCount;
    // The buffer is split in blocks so that one plays while the thread refills the other.
    blockFrames = bufferSamples / kBlockCount;

    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = WORD(channels);
    format.nSamplesPerSec = sampleRate;
    format.wBitsPerSample = 16;
    format.nBlockAlign = WORD(channels * sizeof(int16_t));
    // At 44100 Hz with 2 channels a frame is 4 bytes, which makes 176400 bytes per second.
    format.nAvgBytesPerSec = sampleRate * format.nBlockAlign;

    blockDone = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!blockDone) return false;
    if (waveOutOpen(&device, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(blockDone), 0, CALLBACK_EVENT) !=
        MMSYSERR_NOERROR) {
        device = nullptr;
        deinit();
        return false;
    }
    InitializeCriticalSectionAndSpinCount(&mutex, 100);
    mutexReady = true;

    uint32_t blockBytes = blockFrames * format.nBlockAlign;
    samples = static_cast<int16_t*>(calloc(kBlockCount, blockBytes));
    if (!samples) {
        deinit();
        return false;
    }
    for (int i = 0; i < kBlockCount; ++i) {
        WAVEHDR& block = blocks[i];
        block.lpData = reinterpret_cast<LPSTR>(samples) + size_t(i) * blockBytes;
        block.dwBufferLength = blockBytes;
        waveOutPrepareHeader(device, &block, sizeof(block));
        mix(reinterpret_cast<int16_t*>(block.lpData), blockFrames);
        waveOutWrite(device, &block, sizeof(block));
    }
    // Started last, when both headers are prepared and queued.
    thread = CreateThread(nullptr, 0, mixingThread, this, 0, nullptr);
    if (!thread) {
        deinit();
        return false;
    }
    return true;
}

void AudioEngine::deinit() {
    if (thread) {
        InterlockedExchange(&stopping, 1);
        // The thread waits without a timeout, so the flag must be set before this wakes it.
        SetEvent(blockDone);
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    if (device) {
        // Reset hands queued blocks back; one still queued could not be unprepared, nor the device
        // closed.
        waveOutReset(device);
        for (WAVEHDR& block : blocks) {
            if (block.dwFlags & WHDR_PREPARED) waveOutUnprepareHeader(device, &block, sizeof(block));
        }
        waveOutClose(device);
    }
    if (mutexReady) DeleteCriticalSection(&mutex);
    if (blockDone) CloseHandle(blockDone);
    free(samples);
    *this = AudioEngine{};
}
