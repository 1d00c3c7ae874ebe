// LNotificationHandler<T> binds (distributor, notification name) pairs to member functions of its owner T
// (an LNotificationClient), registers the owner and calls the bound member when the owner receives the
// notification. CAutoNotificationDisabler<T> takes one binding out of action for a scope.
#pragma once

#include "foundation/Exception.h"
#include "foundation/NotificationDistributor.h"

#include <cstdint>
#include <exception>
#include <map>
#include <string_view>
#include <typeinfo>

namespace Vosk
{

namespace SourcePath
{
inline constexpr std::string_view NotificationHandler = "framework\\foundation\\NotificationHandler";
}

// A (distributor, notification ID) pair, ordered by the distributor's address, then the ID's.
struct Receivable
{
    const LNotificationDistributor* distributor;
    NotificationID id;

    bool operator<(const Receivable& other) const
    {
        const auto a = reinterpret_cast<std::uintptr_t>(distributor);
        const auto b = reinterpret_cast<std::uintptr_t>(other.distributor);
        return a != b ? a < b
                      : reinterpret_cast<std::uintptr_t>(id) < reinterpret_cast<std::uintptr_t>(other.id);
    }
};

template <class T> class LNotificationHandler : public virtual LRefCountedObject
{
public:
    using Method = std::int32_t (T::*)(const ConstRCPtr<LNotificationDistributor>&,
                                       const RCPtr<LNotification>&);

    static ConstRCPtr<LNotificationHandler> Create(T* owner)
    {
        return ConstRCPtr<LNotificationHandler>(new LNotificationHandler(owner));
    }

    // 0; E_INVALIDARG for a null distributor; E_FAIL when the owner's registration was refused (empty
    // name). A pair that is bound already keeps its first member function (the flags are still updated).
    VOSKRESULT Register(Method method, const ConstRCPtr<LNotificationDistributor>& distributor,
                        const wchar_t* name, std::uint32_t flags) const
    {
        if (!distributor)
        {
            return VOSK_E_INVALIDARG;
        }
        const NotificationID id = m_owner->LNotificationClient::Register(distributor, name, flags);
        if (id == nullptr)
        {
            return VOSK_E_FAIL;
        }
        m_bindings.emplace(Receivable{distributor.Get(), id}, method);
        return VOSK_S_OK;
    }

    // Binds the name for notifications that arrive with no distributor (delivered straight to the owner);
    // registers nothing. A name that is bound already keeps its first member function.
    void BindWithoutSource(Method method, const wchar_t* name) const
    {
        m_bindings.emplace(Receivable{nullptr, InternNotificationID(name)}, method);
    }

    // Removes the binding (true when one existed); the owner stays registered.
    bool Unregister(const ConstRCPtr<LNotificationDistributor>& distributor, const wchar_t* name) const
    {
        return m_bindings.erase(Receivable{distributor.Get(), InternNotificationID(name)}) != 0;
    }

    // The bound member's result; 0 when nothing is bound.
    std::int32_t Dispatch(const ConstRCPtr<LNotificationDistributor>& distributor,
                          const RCPtr<LNotification>& notification) const
    {
        if (!notification)
        {
            return 0;
        }
        const auto it = m_bindings.find(Receivable{distributor.Get(), notification->GetID()});
        return it != m_bindings.end() ? (m_owner->*(it->second))(distributor, notification) : 0;
    }

    // 0 with the member function and the owner's current registration flags; E_FAIL when not bound.
    VOSKRESULT FindBinding(const ConstRCPtr<LNotificationDistributor>& distributor, const wchar_t* name,
                           Method& method, std::uint32_t& flags) const
    {
        const auto it = m_bindings.find(Receivable{distributor.Get(), InternNotificationID(name)});
        if (it == m_bindings.end())
        {
            return VOSK_E_FAIL;
        }
        method = it->second;
        flags = 0;
        distributor->GetClientFlags(ConstRCPtr<LNotificationReceiver>(m_owner), name, flags);
        return VOSK_S_OK;
    }

    T* GetOwner() const { return m_owner; }

protected:
    explicit LNotificationHandler(T* owner) : m_owner(owner) {}

private:
    T* m_owner;
    mutable std::map<Receivable, Method> m_bindings;
};

// Unregisters the owner and removes the binding for the scope, then binds and registers again with the same
// member function and flags. A failure raises a failed-result error; the destructor raises it only when no
// other exception is passing.
template <class T> class CAutoNotificationDisabler
{
public:
    using Handler = LNotificationHandler<T>;

    CAutoNotificationDisabler(const ConstRCPtr<Handler>& handler,
                              const ConstRCPtr<LNotificationDistributor>& distributor, const wchar_t* name)
        : m_handler(handler), m_distributor(distributor), m_id(InternNotificationID(name)),
          m_uncaught(std::uncaught_exceptions())
    {
        if (!m_handler || m_handler->FindBinding(m_distributor, m_id, m_method, m_flags) != VOSK_S_OK)
        {
            ThrowError<FailedResultException>(
                VOSK_RAISE_SITE(MethodName("CAutoNotificationDisabler"), SourcePath::NotificationHandler),
                ResultToText(VOSK_E_FAIL));
        }
        const VOSKRESULT unregistered =
            m_handler->GetOwner()->LNotificationClient::Unregister(m_distributor, m_id);
        if (unregistered != VOSK_S_OK || !m_handler->Unregister(m_distributor, m_id))
        {
            ThrowError<FailedResultException>(
                VOSK_RAISE_SITE(MethodName("CAutoNotificationDisabler"), SourcePath::NotificationHandler),
                ResultToText(unregistered < 0 ? unregistered : VOSK_E_FAIL));
        }
    }
    CAutoNotificationDisabler(const CAutoNotificationDisabler&) = delete;
    CAutoNotificationDisabler& operator=(const CAutoNotificationDisabler&) = delete;

    ~CAutoNotificationDisabler() noexcept(false)
    {
        const VOSKRESULT result = m_handler->Register(m_method, m_distributor, m_id, m_flags);
        if (result != VOSK_S_OK && std::uncaught_exceptions() == m_uncaught)
        {
            ThrowError<FailedResultException>(
                VOSK_RAISE_SITE(MethodName("~CAutoNotificationDisabler"), SourcePath::NotificationHandler),
                ResultToText(result));
        }
    }

private:
    static std::string MethodName(std::string_view method)
    {
        return QualifiedClassName(typeid(CAutoNotificationDisabler)) + "::" + std::string(method);
    }

    ConstRCPtr<Handler> m_handler;
    ConstRCPtr<LNotificationDistributor> m_distributor;
    NotificationID m_id;
    int m_uncaught;
    typename Handler::Method m_method = nullptr;
    std::uint32_t m_flags = 0;
};

} // namespace Vosk
