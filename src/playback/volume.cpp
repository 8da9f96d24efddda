// SPDX-License-Identifier: BSD-2-Clause
// The volume device: the first wave-out device with volume control, its
// volume saved at start-up and restored by RESETVOLUME.
#include "playback/playback_routines.h"
#include "playback/sound_calls.h"

namespace quarvel {

int16_t FindVolumeDevice(uint16_t* deviceId) {
    uint32_t count = waveOutGetNumDevs();
    for (uint32_t id = 0; id < count && id <= 0xFFFF; ++id) {
        WaveOutCaps caps;
        if (waveOutGetDevCaps(id, &caps, sizeof caps) != MMSYSERR_NOERROR) continue;
        if (caps.dwSupport & WAVECAPS_VOLUME) {
            if (deviceId != nullptr) *deviceId = static_cast<uint16_t>(id);
            return 1;
        }
    }
    if (deviceId != nullptr) *deviceId = 0;
    return 0;
}

// Waits for the first call that needs a device, so that the audio system is
// not touched at library load; no volume changes before the saved one is read.
void EnsureDeviceStartup(VolumeState& volume) {
    if (volume.started) return;
    volume.started = true;
    volume.volumeDeviceFound = static_cast<uint16_t>(FindVolumeDevice(&volume.volumeDevice));
    if (volume.volumeDeviceFound) waveOutGetVolume(volume.volumeDevice, &volume.savedVolume);
}

int32_t PlaybackDeviceId(VolumeState& volume) {
    EnsureDeviceStartup(volume);
    return volume.volumeActive ? volume.volumeDevice : WAVE_MAPPER;
}

int16_t SetVolumeStep(VolumeState& volume, int16_t step) {
    EnsureDeviceStartup(volume);
    if (!volume.volumeDeviceFound) return static_cast<int16_t>(volume.volumeActive);
    volume.volumeActive = 1;
    if (step == -1) return 1;
    if (step < 0) step = 0;
    if (step > 15) step = 15;
    volume.volumeLevel = step;
    uint32_t channel = static_cast<uint32_t>(step) * 0x1111;
    waveOutSetVolume(volume.volumeDevice, channel | channel << 16);
    return 1;
}

void RestoreVolume(VolumeState& volume) {
    EnsureDeviceStartup(volume);
    if (!volume.volumeActive) return;
    waveOutSetVolume(volume.volumeDevice, volume.savedVolume);
    volume.volumeActive = 0;
}

}  // namespace quarvel
