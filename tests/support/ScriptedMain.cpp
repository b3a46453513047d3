/*
 * Plays the scripted Sender's main, display and lens objects. Queries pass a default value through
 * the scripts' answer(), while most settings a receiver sends are appended to lists that a test
 * reads back. setObjects() has to come before a receiver asks for the codec, display, lens or
 * session, because those getters answer from the stored set. Main and display each guard their
 * data with a mutex of their own, since Ice threads write it while a test thread reads, and the
 * readers return copies.
 */
#include "support/ScriptedMain.h"

namespace QxTest {

ScriptedMain::ScriptedMain(std::shared_ptr<const SenderScripts> scripts) : m_scripts(std::move(scripts))
{
}

// Replaces the whole set under the lock, so a getter running on another thread sees the old set or
// the new one and no mixture.
void ScriptedMain::setObjects(const Objects& objects)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_objects = objects;
}

ScriptedMain::Objects ScriptedMain::objects() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_objects;
}

// Registration succeeds without effect here. Behind a ScriptedDispatch the call is still logged,
// and a script can make it fail.
void ScriptedMain::registerReceiver(const Ice::Identity&, const Ice::Current&)
{
}

void ScriptedMain::registerReceiverForKeloUdp(const Ice::Identity&, const Ice::Current&)
{
}

void ScriptedMain::registerReceiverAsProxy(const Receiver::IReceiverIntfPrx&, const Ice::Current&)
{
}

KvrCodec::ICodecIntfPrx ScriptedMain::getCodecIntf(const Ice::Current& current)
{
    // uncheckedCast only changes the proxy's type. A checkedCast would ask the target for its type
    // with a remote call from inside this dispatch. A null proxy stays null.
    return m_scripts->answer(current, KvrCodec::ICodecIntfPrx::uncheckedCast(objects().codec));
}

Sender::ISenderDisplayIntfPrx ScriptedMain::getDisplayIntf(const Ice::Current& current)
{
    return m_scripts->answer(current, Sender::ISenderDisplayIntfPrx::uncheckedCast(objects().display));
}

Sender::IIceSenderLensPrx ScriptedMain::getLens(const Ice::Current& current)
{
    return m_scripts->answer(current, Sender::IIceSenderLensPrx::uncheckedCast(objects().lens));
}

MediaStream::IStreamControlPrx ScriptedMain::createStreamControl(const Ice::Current& current)
{
    // The default is a null proxy: a receiver gets no stream control unless a script supplies one.
    return m_scripts->answer(current, MediaStream::IStreamControlPrx());
}

Sender::ISenderIntfPrx ScriptedMain::getKeloSenderIntf(const Ice::Current& current)
{
    return m_scripts->answer(current, Sender::ISenderIntfPrx::uncheckedCast(objects().self));
}

std::string ScriptedMain::getTransportCapabilities(const Ice::Current& current)
{
    return m_scripts->answer(current, std::string("transporttype:tcp"));
}

KvrCore::SenderSessionIceIntfPrx ScriptedMain::getSenderDeviceFactory(const Ice::Current& current)
{
    return m_scripts->answer(current, KvrCore::SenderSessionIceIntfPrx::uncheckedCast(objects().session));
}

void ScriptedMain::sync(const Ice::Current&)
{
}

Ice::Int ScriptedMain::getSyncTimeout(const Ice::Current& current)
{
    // Stays at 30000 whatever setSyncTimeout received, since that call only records its value;
    // another answer takes a script.
    return m_scripts->answer(current, Ice::Int(30000));
}

void ScriptedMain::setSyncTimeout(Ice::Int timeout, const Ice::Current&)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_syncTimeouts.push_back(timeout);
}

void ScriptedMain::connectionComplete(const Ice::Current&)
{
}

Ice::StringSeq ScriptedMain::getQxsVersion(const Ice::Current& current)
{
    // Version, OS and model are empty sequences by default, so a test that depends on one scripts
    // it.
    return m_scripts->answer(current, Ice::StringSeq());
}

Ice::StringSeq ScriptedMain::getQxsOS(const Ice::Current& current)
{
    return m_scripts->answer(current, Ice::StringSeq());
}

Ice::StringSeq ScriptedMain::getQxsModel(const Ice::Current& current)
{
    return m_scripts->answer(current, Ice::StringSeq());
}

std::vector<int> ScriptedMain::syncTimeouts() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_syncTimeouts;
}

ScriptedDisplay::ScriptedDisplay(std::shared_ptr<const SenderScripts> scripts) : m_scripts(std::move(scripts))
{
}

void ScriptedDisplay::requestImageUpdate(bool fullImage, const Ice::Current&)
{
    // The listener is copied under the lock and called after its release, so it may call back into
    // this display or take its own mutex without a deadlock. The price is that a listener just
    // replaced can still get one last call. The request is stored first, so a test woken by the
    // listener already finds it in imageRequests().
    ImageRequestListener listener;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_imageRequests.push_back(fullImage);
        listener = m_imageRequestListener;
    }
    if (listener)
        listener(fullImage);
}

void ScriptedDisplay::setImageRequestListener(ImageRequestListener listener)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_imageRequestListener = std::move(listener);
}

Sender::IDisplayPropertiesPtr ScriptedDisplay::getDisplayProperties(const Ice::Current& current)
{
    // ScriptedImageUpdates scripts this operation to report its picture's size instead.
    return m_scripts->answer(current, Sender::IDisplayPropertiesPtr(new Sender::IDisplayProperties(1024, 768)));
}

void ScriptedDisplay::setDisplayProperties(const Sender::IDisplayPropertiesPtr& properties, const Ice::Current&)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Ice can pass null for a class value; such a call is kept as -1, -1 so that it still shows in
    // the list.
    m_sizes.emplace_back(properties ? properties->width : -1, properties ? properties->height : -1);
}

bool ScriptedDisplay::isImagePrefetchEnabled(const Ice::Current& current)
{
    return m_scripts->answer(current, true);
}

void ScriptedDisplay::setDisplays(const KvrDisplay::DisplayPropertiesSeq& displays, const Ice::Current&)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // One entry per call, holding that call's complete layout, so the last entry is the newest
    // layout and an empty one is kept too.
    m_layouts.push_back(displays);
}

void ScriptedDisplay::setExperienceMode(Sender::ExperienceMode mode, const Ice::Current&)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_experienceModes.push_back(mode);
}

void ScriptedDisplay::recordTuning(const Ice::Current& current, int value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The operation's name comes from the request, so the three setters share one list and keep
    // their order across each other: a quality of 40 is stored as "setMinimumImageQuality 40".
    m_tunings.push_back(current.operation + " " + std::to_string(value));
}

void ScriptedDisplay::setMinimumImageQuality(Ice::Int minimumQuality, const Ice::Current& current)
{
    recordTuning(current, minimumQuality);
}

void ScriptedDisplay::setMinimumUpdateRate(Ice::Int minimumRate, const Ice::Current& current)
{
    recordTuning(current, minimumRate);
}

void ScriptedDisplay::setDesiredBandwidth(Ice::Int bandwidth, const Ice::Current& current)
{
    recordTuning(current, bandwidth);
}

std::vector<bool> ScriptedDisplay::imageRequests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_imageRequests;
}

std::vector<KvrDisplay::DisplayPropertiesSeq> ScriptedDisplay::layouts() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_layouts;
}

std::vector<std::pair<int, int>> ScriptedDisplay::sizes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sizes;
}

std::vector<Sender::ExperienceMode> ScriptedDisplay::experienceModes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_experienceModes;
}

std::vector<std::string> ScriptedDisplay::tunings() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_tunings;
}

ScriptedLens::ScriptedLens(std::shared_ptr<const SenderScripts> scripts) : m_scripts(std::move(scripts))
{
}

bool ScriptedLens::isLensEnabled(const Ice::Current& current)
{
    // This answer and the viewport are scripted separately: a script that turns the lens on leaves
    // the viewport empty until that is scripted as well.
    return m_scripts->answer(current, false);
}

Sender::IIceLensRectSeq ScriptedLens::getLensViewport(const Ice::Current& current)
{
    return m_scripts->answer(current, Sender::IIceLensRectSeq());
}

} // namespace QxTest
