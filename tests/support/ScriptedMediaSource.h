#pragma once
// The Sender's media source of the video stream: keeps the connection the
// receiver connected it over, on which the Sender then calls the receiver's
// planes.
#include "support/StreamJournal.h"

#include <MediaStream/IMediaSource.h>

namespace QxTest {

class ScriptedMediaSource : public MediaStream::IMediaSource
{
public:
    explicit ScriptedMediaSource(StreamJournal& journal);
    void connect(const Ice::Current& current) override;

private:
    StreamJournal& m_journal;
};

} // namespace QxTest
