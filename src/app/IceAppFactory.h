#pragma once
// Makes the Ice automation application object. The Ice automation server
// asks the process-wide factory when it starts:
//
//   KvrQxreceiver::IceAppFactory().create(adapter, application);
//
// The command line installs the factory (setInstance) when it enables Ice
// automation; without one, create returns an empty handle.
#include <KvrQxreceiver/IIceApp.h>

#include <Ice/ObjectAdapter.h>

namespace Receiver {
class IReceiverApplication;
}

namespace KvrQxreceiver {

class IceAppFactory
{
public:
    IceAppFactory();
    virtual ~IceAppFactory();

    // A new application object on the adapter for the application; the base
    // asks the process-wide factory.
    virtual IIceAppPtr create(const Ice::ObjectAdapterPtr& adapter,
                              Receiver::IReceiverApplication* application);

    // Stores the process-wide factory (taken over; kept until the process
    // ends, replacing and deleting an earlier one).
    static void setInstance(IceAppFactory* factory);
    static IceAppFactory* instance();

    IceAppFactory(const IceAppFactory&) = delete;
    IceAppFactory& operator=(const IceAppFactory&) = delete;
};

} // namespace KvrQxreceiver
