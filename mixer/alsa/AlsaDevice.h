// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <poll.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// As alsa/mixer.h declares them, so that this header needs no ALSA headers.
typedef struct _snd_mixer snd_mixer_t;
typedef struct _snd_mixer_elem snd_mixer_elem_t;
struct TAlsaLibrary;

// A card's simple mixer, opened, and the element chosen on it. Every call may block on the
// card (through the pulse plugin, on the sound server): TAlsaWorker makes them all on a
// thread of its own, one at a time. The first open() loads libasound (TAlsaLibrary), which the
// device holds from then on, and quietens ALSA's messages on that thread.
class TAlsaDevice
{
public:
    // What the caller learns from each finished call.
    struct Status
    {
        bool open = false;
        bool hasElement = false;
        bool hasSwitch = false;
        // The element's name, for the output the guard names (card and control).
        std::string element;
        bool lost = false; // the card failed during the call and has been closed
        std::vector<pollfd> descriptors;
        unsigned changes = 0;
    };

    struct ElementInfo
    {
        std::string name;
        bool hasPlaybackVolume = false;
    };
    // Index of the element to control: the first of "Master", "PCM", "Speaker", "Headphone"
    // with a playback volume, else the first element with one; -1 when none has.
    static int chooseElement(const std::vector<ElementInfo>& elements);

    TAlsaDevice();
    ~TAlsaDevice();
    // The mixer's callbacks hold this object's address.
    TAlsaDevice(const TAlsaDevice&) = delete;
    TAlsaDevice& operator=(const TAlsaDevice&) = delete;

    void open(const std::string& card);
    void closeMixer();
    // After the card's descriptors reported something: an error or hang-up means it is gone.
    void handleActivity();

    std::optional<uint32_t> readVolume();
    bool writeVolume(uint32_t level);
    // 1 when the switch is off on every channel.
    std::optional<uint32_t> readMute();
    bool writeMute(bool mute);
    // ALSA's error code of the last write that failed (negative errno), 0 for none; cleared.
    int takeError();

    // Reports the state and, when the card failed, closes it.
    Status status();

private:
    // Takes a write's result: a failure fails the card.
    bool wrote(int result);
    struct MixerCloser
    {
        int (*close)(snd_mixer_t*); // the library's snd_mixer_close
        void operator()(snd_mixer_t* mixer) const;
    };

    static int onElemEvent(snd_mixer_elem_t* elem, unsigned int mask);
    static int onMixerEvent(snd_mixer_t* mixer, unsigned int mask, snd_mixer_elem_t* elem);
    void follow(snd_mixer_elem_t* elem);
    // Takes in what the card has reported since the last call.
    void handleEvents();
    // Takes in the card's reports; true when the element can be used.
    bool ready();

    // Before the mixer: the library is let go after it is closed.
    std::shared_ptr<const TAlsaLibrary> FAlsa;
    std::unique_ptr<snd_mixer_t, MixerCloser> FMixer;
    snd_mixer_elem_t* FElem = nullptr;
    unsigned FChanges = 0;
    bool FFailed = false;
    int FError = 0;
};
