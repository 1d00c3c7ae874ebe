// A DeviceCommunicationReceiver for tests: it records every list it receives and the thread it came on, lets
// a test wait (real time, bounded) for what it expects, and can hold the worker inside a delivery.
#pragma once

#include <DeviceCommunicationReceiver.h>

#include <foundation/ParamRecords.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class RecordingReceiver : public DeviceCommunicationReceiver
{
public:
    Vosk::VOSKRESULT OnParamValues(const Vosk::Variant& values) override
    {
        std::unique_lock guard(lock_);
        received_.push_back(values);
        threads_.push_back(std::this_thread::get_id());
        changed_.notify_all();
        changed_.wait(guard, [&] { return !holding_; });
        return 0;
    }
    Vosk::VOSKRESULT OnDeviceNotification(std::int32_t, const Vosk::Variant&, const Vosk::Variant&) override
    {
        return Vosk::VOSK_E_FAIL;
    }

    void Hold()
    {
        std::lock_guard guard(lock_);
        holding_ = true;
    }
    void Release()
    {
        std::lock_guard guard(lock_);
        holding_ = false;
        changed_.notify_all();
    }
    bool WaitFor(std::size_t count)
    {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, std::chrono::seconds(10), [&] { return received_.size() >= count; });
    }
    // Waits until a list received at or after `from` holds `id`; gives its value and the list's index.
    bool WaitForValue(std::size_t from, std::int32_t id, Vosk::Variant& value, std::size_t* index = nullptr)
    {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, std::chrono::seconds(10),
                                 [&]
                                 {
                                     for (std::size_t i = from; i < received_.size(); ++i)
                                     {
                                         Vosk::ParamDescriptor descriptor;
                                         descriptor.id = id;
                                         if (Vosk::ParamValues(received_[i]).Find(descriptor, value) == 0)
                                         {
                                             if (index != nullptr)
                                                 *index = i;
                                             return true;
                                         }
                                     }
                                     return false;
                                 });
    }
    std::vector<Vosk::Variant> Received()
    {
        std::lock_guard guard(lock_);
        return received_;
    }
    std::size_t Count()
    {
        std::lock_guard guard(lock_);
        return received_.size();
    }
    std::thread::id ThreadOf(std::size_t index)
    {
        std::lock_guard guard(lock_);
        return threads_.at(index);
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Vosk::Variant> received_;
    std::vector<std::thread::id> threads_;
    bool holding_ = false;
};
