// Records what the engine posts to the application's main notification center, as the views would receive it
// on the user-interface thread (the test's thread).
#pragma once

#include <RootModuleEngine.h>

#include <foundation/Holders.h>
#include <foundation/NotificationQueue.h>

#include <vector>

// Receive appends notifications in the order they arrive, and the reader methods rebuild their
// typed lists from that one log at each call, picking first by name and then by parameter type. A
// test lets the engine queue its notifications, calls Deliver, then reads. The class never clears
// the log, so a reader returns what has arrived since Create, or since the test itself emptied the
// public vector.
class NotificationRecorder : public Vosk::LNotificationClient
{
public:
    struct Entry
    {
        Vosk::NotificationID id;
        Vosk::RCPtr<Vosk::LRefCountedObject> parameter;
    };

    static Vosk::RCPtr<NotificationRecorder> Create(const Vosk::RCPtr<Vosk::LNotificationCenter>& center)
    {
        // A counted pointer owns the recorder before it is registered, so the registrations never
        // deal with an object that nobody holds.
        const Vosk::RCPtr<NotificationRecorder> recorder(new NotificationRecorder(center));
        for (const wchar_t* name : {L"NID_DEVICE_CONNECTION_STATE_CHANGE", L"NID_REMOTE_DEVICE_LIST_CHANGE",
                                    L"NID_PARAM_MODULE_STATE_CHANGE"})
            recorder->Register(Vosk::ConstRCPtr<Vosk::LNotificationDistributor>(center), name, 0);
        return recorder;
    }

    std::int32_t Receive(const Vosk::ConstRCPtr<Vosk::LNotificationDistributor>&,
                         const Vosk::RCPtr<Vosk::LNotification>& notification) override
    {
        entries.push_back({notification->GetID(), notification->GetParameter()});
        return 1;
    }

    // Delivers what is queued.
    void Deliver() { m_center->ProcessNotifications(false); }

    std::vector<LRootModuleEngine::DeviceConnectionState> States() const
    {
        std::vector<LRootModuleEngine::DeviceConnectionState> states;
        // Precondition: a notification of this name carries an LHolder of the state, because the
        // cast's result is dereferenced directly.
        for (const Entry& entry : Named(L"NID_DEVICE_CONNECTION_STATE_CHANGE"))
            states.push_back(*Held<LRootModuleEngine::DeviceConnectionState>(entry)->Get());
        return states;
    }
    std::vector<unsigned int> DeviceCounts() const
    {
        std::vector<unsigned int> counts;
        for (const Entry& entry : Named(L"NID_REMOTE_DEVICE_LIST_CHANGE"))
            counts.push_back(*Held<unsigned int>(entry)->Get());
        return counts;
    }
    // The single values posted (batches are skipped).
    std::vector<Vosk::ParamValue> Values() const
    {
        std::vector<Vosk::ParamValue> values;
        for (const Entry& entry : Named(L"NID_PARAM_MODULE_STATE_CHANGE"))
        {
            // Single values and batches arrive under the same name, so only the parameter's type
            // tells them apart. A batch casts to null here and is passed over; Batches does the
            // reverse.
            const auto pair = Vosk::RCPtr<Vosk::LParamDescriptorValuePair>::CastFrom(entry.parameter);
            if (pair)
                values.push_back({pair->first.id, pair->first.qualifier, pair->second});
        }
        return values;
    }
    // The batches posted.
    std::vector<Vosk::ParamValues> Batches() const
    {
        std::vector<Vosk::ParamValues> batches;
        for (const Entry& entry : Named(L"NID_PARAM_MODULE_STATE_CHANGE"))
        {
            const auto batch =
                Vosk::RCPtr<Vosk::LWrapper<Vosk::ParamValues, Vosk::LRefCountedObject>>::CastFrom(
                    entry.parameter);
            if (batch)
                batches.push_back(*batch);
        }
        return batches;
    }

    std::vector<Entry> entries;

private:
    explicit NotificationRecorder(const Vosk::RCPtr<Vosk::LNotificationCenter>& center) : m_center(center) {}

    // The copies share their parameters with the log through the counted pointers. A name that was
    // not received gives an empty list.
    std::vector<Entry> Named(const wchar_t* name) const
    {
        std::vector<Entry> named;
        for (const Entry& entry : entries)
            if (entry.id == Vosk::InternNotificationID(name))
                named.push_back(entry);
        return named;
    }
    template <class T> static Vosk::RCPtr<Vosk::LHolder<T>> Held(const Entry& entry)
    {
        return Vosk::RCPtr<Vosk::LHolder<T>>::CastFrom(entry.parameter);
    }

    Vosk::RCPtr<Vosk::LNotificationCenter> m_center;
};
