#include "devices/IMixer.h"

namespace KvrAudio {

IMixer::~IMixer() = default;

void IMixer::attachPlayer(IPlayer* /*player*/) {}

} // namespace KvrAudio
