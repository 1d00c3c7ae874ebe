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

// One mutex guards all state, and one condition variable serves both the tests waiting for results
// and the worker being held. Each waiter therefore checks its own predicate after a wake-up.
class RecordingReceiver : public DeviceCommunicationReceiver
{
public:
    Vosk::VOSKRESULT OnParamValues(const Vosk::Variant& values) override
    {
        std::unique_lock guard(m_lock);
        // Recorded before the hold takes effect, so WaitFor(1) succeeds while the worker is still
        // inside this call.
        m_received.push_back(values);
        m_threads.push_back(std::this_thread::get_id());
        m_changed.notify_all();
        // The wait gives up the lock, so a test can read the results or call Release meanwhile.
        // Without a hold it returns at once.
        m_changed.wait(guard, [&] { return !m_holding; });
        return 0;
    }
    Vosk::VOSKRESULT OnDeviceNotification(std::int32_t, const Vosk::Variant&, const Vosk::Variant&) override
    {
        return Vosk::VOSK_E_FAIL;
    }

    void Hold()
    {
        std::lock_guard guard(m_lock);
        m_holding = true;
    }
    void Release()
    {
        std::lock_guard guard(m_lock);
        m_holding = false;
        m_changed.notify_all();
    }
    // True at once if enough lists have already arrived, false after ten seconds without them.
    bool WaitFor(std::size_t count)
    {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::seconds(10),
                                  [&] { return m_received.size() >= count; });
    }
    // Waits until a list received at or after `from` holds `id`; gives its value and the list's index.
    bool WaitForValue(std::size_t from, std::int32_t id, Vosk::Variant& value, std::size_t* index = nullptr)
    {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::seconds(10),
                                  [&]
                                  {
                                      for (std::size_t i = from; i < m_received.size(); ++i)
                                      {
                                          Vosk::ParamDescriptor descriptor;
                                          descriptor.id = id;
                                          // Find answers 0 when the list holds the id. The index
                                          // is written only then, so after a timeout it keeps its
                                          // old content.
                                          if (Vosk::ParamValues(m_received[i]).Find(descriptor, value) == 0)
                                          {
                                              if (index != nullptr)
                                                  *index = i;
                                              return true;
                                          }
                                      }
                                      return false;
                                  });
    }
    // Returns a copy, so a test can walk through it without the lock while more results arrive.
    std::vector<Vosk::Variant> Received()
    {
        std::lock_guard guard(m_lock);
        return m_received;
    }
    std::size_t Count()
    {
        std::lock_guard guard(m_lock);
        return m_received.size();
    }
    std::thread::id ThreadOf(std::size_t index)
    {
        std::lock_guard guard(m_lock);
        // Throws std::out_of_range for a list not yet received, so wait for it first.
        return m_threads.at(index);
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Vosk::Variant> m_received;
    // Runs parallel to m_received: entry i is the thread that brought list i.
    std::vector<std::thread::id> m_threads;
    bool m_holding = false;
};
