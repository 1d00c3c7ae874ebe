// Waits in real time for what another thread brings about: polls the condition every millisecond until it
// holds (true) or ten seconds have passed (false).
#pragma once

#include <chrono>
#include <thread>

namespace tessel
{

template <class Condition> bool WaitFor(Condition condition)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > until)
        {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace tessel
