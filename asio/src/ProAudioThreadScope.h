// Real-time scheduling of a buffer-switch thread for as long as it lives: the multimedia class scheduler's
// "Pro Audio" task at high priority (time-critical priority when the scheduler library is missing), and the
// 1 ms system timer resolution while any such thread of the process lives.
#pragma once

#include <windows.h>

namespace tessel::asio
{

// Constructed and destroyed on the thread it schedules.
class ProAudioThreadScope
{
public:
    ProAudioThreadScope();
    ~ProAudioThreadScope();
    ProAudioThreadScope(const ProAudioThreadScope&) = delete;
    ProAudioThreadScope& operator=(const ProAudioThreadScope&) = delete;

    // True when the thread joined the "Pro Audio" task.
    bool JoinedProAudioTask() const { return task_ != nullptr; }

private:
    HANDLE task_ = nullptr;
};

} // namespace tessel::asio
