#pragma once
// The sound library's own messages (ALSA's "ALSA lib ..." lines, which it
// writes to standard error by default: on a computer without a sound card
// every device opened brings several) go to the program's log at DEBUG.

namespace KvrAudio {

// Sets the sound library's message handler for the whole process; called
// once at program entry, before any device is opened.
void sendAlsaLibMessagesToLog();

} // namespace KvrAudio
