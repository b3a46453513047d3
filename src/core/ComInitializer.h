#pragma once
// Joins the calling thread to the component layer's multithreaded model for
// the object's lifetime (a thread that joined it already is counted once
// more). A thread in the apartment-threaded model, or any other failure,
// raises KvrPlugin::PluginException; nothing is logged.
//
//   ComInitializer com; // first thing of the thread body
class ComInitializer
{
public:
    ComInitializer();
    virtual ~ComInitializer();

    ComInitializer(const ComInitializer&) = delete;
    ComInitializer& operator=(const ComInitializer&) = delete;
};
