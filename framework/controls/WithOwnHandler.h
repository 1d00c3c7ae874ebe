// LWithOwnHandler<TControl, TBase>: the base of a control class TControl that adds a notification handler of
// its own to the ones of TBase. The own handler gets a notification first, once the control is created, and
// what it leaves goes on to TBase's Receive; removing a binding removes it from the own handler, then from
// TBase's. The class hands its handler over in a private GetOwnHandler() and makes this base its friend:
//
//     class LListBox : public LWithOwnHandler<LListBox, LScrollView>
//     {
//         friend LWithOwnHandler;
//         const ConstRCPtr<LNotificationHandler<LListBox>>& GetOwnHandler() const { return m_handler; }
//         ConstRCPtr<LNotificationHandler<LListBox>> m_handler;
//     };
#pragma once

#include "controls/Control.h"
#include "foundation/NotificationHandler.h"

#include <cstdint>

namespace Vosk
{

template <class TControl, class TBase> class LWithOwnHandler : public TBase
{
public:
    using TBase::TBase;

    // 0 before the control is created; 1 when the own handler took the notification; else TBase's answer.
    std::int32_t Receive(const ConstRCPtr<LNotificationDistributor>& distributor,
                         const RCPtr<LNotification>& notification) override
    {
        if (!this->IsCreated())
        {
            return 0;
        }
        if (const auto& handler = Self().GetOwnHandler();
            handler && handler->Dispatch(distributor, notification) != 0)
        {
            return 1;
        }
        return TBase::Receive(distributor, notification);
    }

    // Drops the (source, name) binding of the own handler, then TBase's.
    VOSKRESULT RemoveNotificationHandler(const ConstRCPtr<LNotificationDistributor>& distributor,
                                         const wchar_t* name) override
    {
        if (const auto& handler = Self().GetOwnHandler())
        {
            handler->Unregister(distributor, name);
        }
        return TBase::RemoveNotificationHandler(distributor, name);
    }

protected:
    ~LWithOwnHandler() override = default;

private:
    const TControl& Self() const { return static_cast<const TControl&>(*this); }
};

} // namespace Vosk
