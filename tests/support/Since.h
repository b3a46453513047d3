#pragma once
// The milliseconds passed since a point of the steady clock, for the time
// bounds and the measured figures of the tests.
//   const auto start = std::chrono::steady_clock::now();
//   session.disconnect(Receiver::DisconnectLocal);
//   EXPECT_LT(QxTest::since(start).count(), 2000) << "ms";
#include <chrono>

namespace QxTest {

inline std::chrono::milliseconds since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

} // namespace QxTest
