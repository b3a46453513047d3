#pragma once
// The scripted Sender's main, display and lens objects. The main object hands
// out the Sender's other objects, answers "transporttype:tcp" for its
// transports and 30000 ms for its sync time-out; the display object reports a
// 1024 by 768 desktop and keeps the image-update requests and the display
// settings asked of it; the lens is off
// with no rectangles. Scripts change any answer.
#include "support/SenderScripts.h"

#include <Sender/IIceSenderLens.h>
#include <Sender/ISenderDisplayIntf.h>
#include <Sender/ISenderIntf.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace QxTest {

class ScriptedMain : public Sender::ISenderIntf
{
public:
    struct Objects
    {
        Ice::ObjectPrx codec;
        Ice::ObjectPrx display;
        Ice::ObjectPrx lens;
        Ice::ObjectPrx session;
        Ice::ObjectPrx self;
    };

    explicit ScriptedMain(std::shared_ptr<const SenderScripts> scripts);
    void setObjects(const Objects& objects);

    void registerReceiver(const Ice::Identity& receiverIdentity, const Ice::Current& current) override;
    void registerReceiverForKeloUdp(const Ice::Identity& receiverIdentity, const Ice::Current& current) override;
    void registerReceiverAsProxy(const Receiver::IReceiverIntfPrx& receiver, const Ice::Current& current) override;
    KvrCodec::ICodecIntfPrx getCodecIntf(const Ice::Current& current) override;
    Sender::ISenderDisplayIntfPrx getDisplayIntf(const Ice::Current& current) override;
    Sender::IIceSenderLensPrx getLens(const Ice::Current& current) override;
    MediaStream::IStreamControlPrx createStreamControl(const Ice::Current& current) override;
    Sender::ISenderIntfPrx getKeloSenderIntf(const Ice::Current& current) override;
    std::string getTransportCapabilities(const Ice::Current& current) override;
    KvrCore::SenderSessionIceIntfPrx getSenderDeviceFactory(const Ice::Current& current) override;
    void sync(const Ice::Current& current) override;
    Ice::Int getSyncTimeout(const Ice::Current& current) override;
    void setSyncTimeout(Ice::Int timeout, const Ice::Current& current) override;
    void connectionComplete(const Ice::Current& current) override;
    Ice::StringSeq getQxsVersion(const Ice::Current& current) override;
    Ice::StringSeq getQxsOS(const Ice::Current& current) override;
    Ice::StringSeq getQxsModel(const Ice::Current& current) override;

    // The time-outs set with setSyncTimeout, in arrival order.
    std::vector<int> syncTimeouts() const;

private:
    Objects objects() const;

    const std::shared_ptr<const SenderScripts> m_scripts;
    mutable std::mutex m_mutex;
    Objects m_objects;
    std::vector<int> m_syncTimeouts;
};

class ScriptedDisplay : public Sender::ISenderDisplayIntf
{
public:
    explicit ScriptedDisplay(std::shared_ptr<const SenderScripts> scripts);

    void requestImageUpdate(bool fullImage, const Ice::Current& current) override;
    Sender::IDisplayPropertiesPtr getDisplayProperties(const Ice::Current& current) override;
    void setDisplayProperties(const Sender::IDisplayPropertiesPtr& properties, const Ice::Current& current) override;
    bool isImagePrefetchEnabled(const Ice::Current& current) override;
    void setDisplays(const KvrDisplay::DisplayPropertiesSeq& displays, const Ice::Current& current) override;
    void setExperienceMode(Sender::ExperienceMode mode, const Ice::Current& current) override;
    void setMinimumImageQuality(Ice::Int minimumQuality, const Ice::Current& current) override;
    void setMinimumUpdateRate(Ice::Int minimumRate, const Ice::Current& current) override;
    void setDesiredBandwidth(Ice::Int bandwidth, const Ice::Current& current) override;

    // The fullImage flags of the image-update requests, in arrival order.
    std::vector<bool> imageRequests() const;
    // Called with each image-update request's fullImage flag on the thread
    // that dispatches it, after it is recorded; an empty one removes it. A
    // request dispatched meanwhile may still call the one set before.
    using ImageRequestListener = std::function<void(bool fullImage)>;
    void setImageRequestListener(ImageRequestListener listener);
    // What the receiver asked for, in arrival order: each display layout, each
    // single size (width, height), each experience mode, and each value of
    // the three tunings as "setMinimumImageQuality 40" and the like.
    std::vector<KvrDisplay::DisplayPropertiesSeq> layouts() const;
    std::vector<std::pair<int, int>> sizes() const;
    std::vector<Sender::ExperienceMode> experienceModes() const;
    std::vector<std::string> tunings() const;

private:
    void recordTuning(const Ice::Current& current, int value);

    const std::shared_ptr<const SenderScripts> m_scripts;
    mutable std::mutex m_mutex;
    std::vector<bool> m_imageRequests;
    ImageRequestListener m_imageRequestListener;
    std::vector<KvrDisplay::DisplayPropertiesSeq> m_layouts;
    std::vector<std::pair<int, int>> m_sizes;
    std::vector<Sender::ExperienceMode> m_experienceModes;
    std::vector<std::string> m_tunings;
};

class ScriptedLens : public Sender::IIceSenderLens
{
public:
    explicit ScriptedLens(std::shared_ptr<const SenderScripts> scripts);

    bool isLensEnabled(const Ice::Current& current) override;
    Sender::IIceLensRectSeq getLensViewport(const Ice::Current& current) override;

private:
    const std::shared_ptr<const SenderScripts> m_scripts;
};

} // namespace QxTest
