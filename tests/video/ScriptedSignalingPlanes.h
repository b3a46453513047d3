/*
 * Servants that accept the video, cursor and notification signaling calls over Ice and return at
 * once, so that a receiver can run through its stream calls against them; the one thing they keep
 * is the video quality asked for last.
 */
#pragma once
// The Sender's signaling planes as the scripted Sender serves them: every
// call is recorded by the Sender's call log and otherwise does nothing.
#include "MediaStream/ICursorSignalingPlane.h"
#include "MediaStream/INotificationSignalingPlane.h"
#include "MediaStream/IVideoSignalingPlane.h"

#include <atomic>

namespace VideoKit {

class ScriptedVideoSignalingPlane : public MediaStream::IVideoSignalingPlane
{
public:
    void start(const Ice::Current&) override {}
    void stop(const Ice::Current&) override {}
    void pause(const Ice::Current&) override {}
    void resume(const Ice::Current&) override {}
    void setQuality(Ice::Int quality, const Ice::Current&) override { lastQuality = quality; }
    void setFramerate(Ice::Float, const Ice::Current&) override {}
    void setLens(const Ice::Current&) override {}
    std::string getStreamProperties(const Ice::Current&) override { return std::string(); }
    // Atomic because an Ice dispatch thread may write it while a test thread reads it. It starts
    // at -1, which tells "not asked yet" from a quality of 0; after setQuality(40) it reads 40.
    std::atomic<int> lastQuality{-1};
};

class ScriptedCursorSignalingPlane : public MediaStream::ICursorSignalingPlane
{
public:
    void start(const Ice::Current&) override {}
    void stop(const Ice::Current&) override {}
    void pause(const Ice::Current&) override {}
    void resume(const Ice::Current&) override {}
};

class ScriptedNotificationSignalingPlane : public MediaStream::INotificationSignalingPlane
{
public:
    void start(const Ice::Current&) override {}
    void stop(const Ice::Current&) override {}
};

} // namespace VideoKit
