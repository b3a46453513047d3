#pragma once
// Whether another X client holds the keyboard grabbed: a test that cannot see
// into a program asks the server instead. The probe grabs the keyboard on a
// connection of its own and lets go at once when that works.
namespace QxTest {

class KeyboardGrabProbe
{
public:
    // True when the server answers a grab with "already grabbed"; false when
    // the grab worked (it is released before returning) or no display answers.
    static bool heldByAnotherClient();
};

} // namespace QxTest
