#pragma once
// The recognizers and the response table of one gesture mapping state. It
// registers the state's recognizers with Qt's gesture framework (which owns
// them while they are registered; unregistering gives them back to be
// deleted) and remembers which gesture type stands for which gesture id; while
// the state is active it grabs those types on the display view. For each
// gesture event it picks the gestures to act on (those of the highest
// "priority" property when any has one), runs the response stored for the
// gesture id and the gesture's state with its response context, accepts or
// ignores each gesture, and has the input system show the gesture's
// notification.
//
// The gesture is never changed: the view's scroll offset reaches the
// response in the context, so a gesture dispatched at several states (a
// drag) lands shifted once each time.
#include "input/GestureResponseContext.h"
#include "input/IGestureMappingController.h"
#include "input/IGestureResponseOwner.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>

class QGesture;

namespace Receiver {

class GestureMappingState;
class InputSystemFacade;

class GestureMappingController : public IGestureMappingController, public IGestureResponseOwner
{
public:
    // owner: the state whose table this is; it supplies the scroll offset
    // and switches the virtual mouse. Not owned.
    GestureMappingController(std::shared_ptr<InputSystemFacade> facade, QWidget* widget,
                             GestureMappingState* owner);
    // Neither ungrabs nor unregisters: the state unregisters its ids.
    ~GestureMappingController() override;

    // IGestureMappingController. A gesture id that already has a recognizer
    // keeps it: the new one is deleted, since two would run its response
    // twice.
    void registerRecognizer(int gestureId, QGestureRecognizer* recognizer) override;
    // Releases the id's gesture type on the view, unregisters it with Qt and
    // deletes its recognizer, and forgets it with the id's responses.
    void unregisterRecognizer(int gestureId) override;
    void activateRecognizer(int gestureType) override;
    void activateRecognizers() override;
    void deactivateRecognizers() override;
    int findGestureType(int gestureId) const override;
    void setResponse(int gestureId, Qt::GestureState state,
                     std::shared_ptr<IGestureResponse> response) override;
    bool gestureEvent(QGestureEvent* event, const Utilities::Pixel::Point& cursor) override;
    bool recognizersRegistered() const override { return m_recognizersRegistered; }
    void setRecognizersRegistered(bool registered) override { m_recognizersRegistered = registered; }
    bool active() const override { return m_active; }
    void setActive(bool active) override { m_active = active; }

    // IGestureResponseOwner
    void changeVirtualMouseState() override;
    void recordCursorPosition() override;

    void deactivateRecognizer(int gestureType);
    // The response stored for the gesture id and state, null when none is.
    std::shared_ptr<IGestureResponse> response(int gestureId, Qt::GestureState state) const;
    // The registered gesture types and their gesture ids.
    const std::map<int, int>& recognizerIds() const { return m_recognizerIds; }
    const GestureResponseContext& responseContext() const { return m_responseContext; }

private:
    QList<QGesture*> selectGestures(QGestureEvent* event) const;
    bool dispatchGesture(QGesture* gesture, int gestureId);
    bool executeResponse(QGesture* gesture, IGestureResponse& response);
    // Unregisters the type with Qt and deletes its recognizer.
    void releaseRecognizer(int gestureType);

    std::shared_ptr<InputSystemFacade> m_inputSystemFacade;
    QPointer<QWidget> m_widget; // the view may go first
    GestureMappingState* m_owner;
    Utilities::Pixel::Point m_cursorPoint;
    std::map<int, int> m_recognizerIds;               // gesture type -> gesture id
    std::map<int, QGestureRecognizer*> m_recognizers; // gesture type -> its recognizer, registered with Qt
    std::map<int, std::map<int, std::shared_ptr<IGestureResponse>>> m_responses; // id -> state -> response
    bool m_recognizersRegistered = false;
    bool m_active = false;
    GestureResponseContext m_responseContext;
};

} // namespace Receiver
