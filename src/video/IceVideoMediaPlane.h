#pragma once
// The video media plane servant: hands every sendData call to its observers
// in ascending name order.
#include "MediaStream/IMediaPlane.h"
#include "video/IMediaPlaneObserver.h"
#include "video/ObserverRegistry.h"

#include <memory>
#include <string>

namespace MediaStream {

class IceVideoMediaPlane : public IMediaPlane
{
public:
    IceVideoMediaPlane();
    ~IceVideoMediaPlane() override;

    void sendData(const Ice::LongSeq& header, Ice::Byte reserved, Ice::Byte sliceCount, const Ice::ByteSeq& data,
                  const Ice::Current& current) override;

    void registerObserver(const std::string& name, std::shared_ptr<IMediaPlaneObserver> observer);
    void unregisterObserver(const std::string& name);
    void unregisterAllObservers();

private:
    ObserverRegistry<std::shared_ptr<IMediaPlaneObserver>> m_observers{"IceVideoMediaPlane"};
};

typedef IceUtil::Handle<IceVideoMediaPlane> IceVideoMediaPlanePtr;

} // namespace MediaStream
