/*
 * Opens ALSA mixer controls as mixer line devices. Wave ids accept only 0, which stands for the
 * "default" control, while mixer indexes are positions in the list of cards, read again at each
 * call. Both routes meet in openControl, which returns 0 and fills in the device only on success.
 */
#include "devices/AlsaMixerLineBackend.h"

#include "devices/AlsaMixerLineDevice.h"

#include <alsa/asoundlib.h>

#include <vector>

namespace KvrAudio {

namespace {

const char* const DefaultControl = "default";

std::vector<int> cardNumbers()
{
    std::vector<int> cards;
    int card = -1;
    // Starting from -1 yields the first card, and the library sets -1 again after the last one;
    // the size limit bounds the loop at 64 cards.
    while (snd_card_next(&card) == 0 && card >= 0 && cards.size() < 64) {
        cards.push_back(card);
    }
    return cards;
}

std::string cardControl(int card)
{
    return "hw:" + std::to_string(card);
}

} // namespace

int AlsaMixerLineBackend::openControl(const std::string& control, std::shared_ptr<MixerLineDevice>* device)
{
    std::unique_ptr<AlsaSimpleMixer> mixer(new AlsaSimpleMixer());
    if (!mixer->isOpen()) {
        return MixerLineDevice::NoMemory;
    }
    // On failure the unique_ptr destroys the mixer on return and the caller's pointer stays as it
    // was.
    if (mixer->attach(control) < 0) {
        return MixerLineDevice::BadDeviceId;
    }
    *device = std::make_shared<AlsaMixerLineDevice>(std::move(mixer));
    return 0;
}

int AlsaMixerLineBackend::openWaveOut(unsigned id, std::shared_ptr<MixerLineDevice>* device)
{
    return id == 0 ? openControl(DefaultControl, device) : MixerLineDevice::BadDeviceId;
}

int AlsaMixerLineBackend::openWaveIn(unsigned id, std::shared_ptr<MixerLineDevice>* device)
{
    return id == 0 ? openControl(DefaultControl, device) : MixerLineDevice::BadDeviceId;
}

unsigned AlsaMixerLineBackend::deviceCount()
{
    return static_cast<unsigned>(cardNumbers().size());
}

std::string AlsaMixerLineBackend::productName(unsigned index)
{
    // An empty name covers an index out of range, a control that does not open and missing card
    // information alike.
    const std::vector<int> cards = cardNumbers();
    if (index >= cards.size()) {
        return std::string();
    }
    snd_ctl_t* ctl = nullptr;
    if (snd_ctl_open(&ctl, cardControl(cards[index]).c_str(), 0) < 0) {
        return std::string();
    }
    std::string name;
    snd_ctl_card_info_t* info = nullptr;
    snd_ctl_card_info_alloca(&info);
    if (snd_ctl_card_info(ctl, info) == 0 && snd_ctl_card_info_get_mixername(info) != nullptr) {
        name = snd_ctl_card_info_get_mixername(info);
    }
    snd_ctl_close(ctl);
    return name;
}

int AlsaMixerLineBackend::openDevice(unsigned index, std::shared_ptr<MixerLineDevice>* device)
{
    const std::vector<int> cards = cardNumbers();
    if (index >= cards.size()) {
        return MixerLineDevice::BadDeviceId;
    }
    // Index and card number can differ: with cards 0 and 2 present, index 1 opens "hw:2".
    return openControl(cardControl(cards[index]), device);
}

} // namespace KvrAudio
