// Synchronous delivery of notifications: LNotificationDistributor keeps, per notification name, the
// registered receivers and delivers to them on the calling thread, newest registration first;
// LNotificationClient is the receiver that keeps its own side of the bookkeeping so that it can unregister
// everywhere when it is released.
//
// Everything here runs on the UI thread. LNotificationQueue::Post, which may run on any thread, reads the
// registrations and writes the latest-only slots, so changes to registrations and the test-and-clear of a
// latest slot take the notification queue lock; receivers are called without it.
#pragma once

#include "foundation/Array.h"
#include "foundation/Notification.h"
#include "foundation/RCPtr.h"
#include "foundation/RCPtrArray.h"
#include "foundation/RefCountedObject.h"
#include "foundation/VoskResult.h"

#include <cstdint>

namespace Vosk
{

class LNotificationDistributor;

// Registration flag: the registration receives only the notification of its name posted last into a queue.
inline constexpr std::uint32_t NotificationFlagLatestOnly = 0x1;

class LNotificationReceiver : public virtual LRefCountedObject
{
public:
    virtual std::int32_t Receive(const ConstRCPtr<LNotificationDistributor>& distributor,
                                 const RCPtr<LNotification>& notification) = 0;
    // The distributor goes away; the receiver removes its registrations for the ID.
    virtual std::int32_t DistributorGone(const ConstRCPtr<LNotificationDistributor>& distributor,
                                         NotificationID id) = 0;
};

class LNotificationDistributor : public virtual LRefCountedObject
{
public:
    class LNotificationRegisteredClientInfo : public LRefCountedObject
    {
    public:
        LNotificationRegisteredClientInfo(const ConstRCPtr<LNotificationReceiver>& receiver,
                                          std::uint32_t flags)
            : receiver(receiver), flags(flags)
        {
        }

        ConstRCPtr<LNotificationReceiver> receiver;
        // The latest notification of this name posted into a queue, for a latest-only registration.
        RCPtr<LNotification> latest;
        std::uint32_t flags;
    };

    class LNotificationClientPool : public LRefCountedObject
    {
    public:
        explicit LNotificationClientPool(NotificationID id) : id(id) {}

        // Delivers to the one registration at index, as one step of Notify does; returns the delivery
        // cursor as the receiver left it, or index when the registration was skipped.
        std::int32_t DispatchAt(LNotificationDistributor& distributor, std::int32_t index,
                                const RCPtr<LNotification>& notification);

        std::uint32_t combinedFlags = 0;
        NotificationID id;
        RCPtrArray<LNotificationRegisteredClientInfo> registrations;
        // The registration receiving a notification right now; removals below it move it down.
        std::int32_t cursor = 0;
    };

    // 0 for a new registration; 1 when the receiver was registered for the name already (its flags are
    // updated) or the name is empty; E_INVALIDARG for a null receiver.
    VOSKRESULT Register(const ConstRCPtr<LNotificationReceiver>& receiver, const wchar_t* name,
                        std::uint32_t flags);
    // 0 when a registration was removed, 1 when there was none, E_INVALIDARG for a null receiver or name.
    VOSKRESULT Unregister(const ConstRCPtr<LNotificationReceiver>& receiver, const wchar_t* name);
    // The number of registrations removed under every name; E_INVALIDARG for a null receiver.
    std::int32_t UnregisterClient(const ConstRCPtr<LNotificationReceiver>& receiver);
    bool IsClientRegistered(const ConstRCPtr<LNotificationReceiver>& receiver) const;
    // 0 and the flags, or E_FAIL when the name is empty or the receiver is not registered for it.
    VOSKRESULT GetClientFlags(const ConstRCPtr<LNotificationReceiver>& receiver, const wchar_t* name,
                              std::uint32_t& flags) const;
    RCPtr<LNotificationClientPool> FindClientPool(NotificationID id) const;
    // Delivers at once, newest registration first: 0; 1 when nobody listens; E_INVALIDARG for null.
    VOSKRESULT Notify(const RCPtr<LNotification>& notification);
    // Tells every registered receiver that this distributor goes away; returns 0.
    VOSKRESULT DetachAllClients();

    std::int32_t GetRegistrationCount() const { return m_registrationCount; }

protected:
    LNotificationDistributor() = default;
    ~LNotificationDistributor() override = default;

private:
    friend class LNotificationQueue;

    // Delivers to the registration at index; false when the latest-only rule skipped it.
    bool Deliver(LNotificationClientPool& pool, std::int32_t index, const RCPtr<LNotification>& notification);
    // Removes the registration at index of pool and undoes its references.
    void RemoveRegistration(LNotificationClientPool& pool, std::int32_t index);
    static std::int32_t FindRegistration(const LNotificationClientPool& pool,
                                         const LNotificationReceiver* receiver);

    RCPtrArray<LNotificationClientPool> m_pools;
    std::int32_t m_registrationCount = 0;
};

// Every distributor with at least one registration, once each; its references are internal to the
// distributors. A distributor still listed when the list is destroyed at exit is released on its own,
// outside the list's array operations, since its release protocol removes it from the list.
class NotificationDistributorList : public ConstRCPtrArray<LNotificationDistributor>
{
public:
    NotificationDistributorList() = default;
    ~NotificationDistributorList() override
    {
        while (GetCount() > 0)
        {
            ConstRCPtr<LNotificationDistributor> entry;
            RemoveLast(entry);
        }
    }
};

// Defined with the start-up objects.
extern NotificationDistributorList ActiveNotificationDistributors;

class LNotificationClient : public LNotificationReceiver
{
public:
    // The name's ID, or null when the distributor is null or the name is empty.
    NotificationID Register(const ConstRCPtr<LNotificationDistributor>& distributor, const wchar_t* name,
                            std::uint32_t flags);
    // 1 when the client holds no registration at all; E_INVALIDARG for a null distributor or ID; else the
    // distributor's result.
    VOSKRESULT Unregister(const ConstRCPtr<LNotificationDistributor>& distributor, NotificationID id);
    // The number of registrations removed.
    std::int32_t UnregisterAll();

    std::int32_t Receive(const ConstRCPtr<LNotificationDistributor>& distributor,
                         const RCPtr<LNotification>& notification) override;
    std::int32_t DistributorGone(const ConstRCPtr<LNotificationDistributor>& distributor,
                                 NotificationID id) override;
    VOSKRESULT ReleaseInternalReferences() override;

    std::int32_t GetRegistrationCount() const { return m_registrationCount; }

protected:
    LNotificationClient() = default;
    ~LNotificationClient() override = default;

private:
    std::int32_t m_registrationCount = 0;
    Array<LNotificationDistributor*> m_distributors;
};

} // namespace Vosk
