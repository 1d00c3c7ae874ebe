// For the list controls' tests: records the item notifications a list sends, each as its id followed by the
// item's index and value when it carries them ("NID_ITEM_CHECK_CHANGE 2 1").
#pragma once

#include "controls/ControlParams.h"
#include "controls/ControlTestTree.h"

#include <string>
#include <utility>
#include <vector>

namespace Vosk::Testing
{

class ItemNotificationLog : public LNotificationClient
{
public:
    static RCPtr<ItemNotificationLog> Create()
    {
        return RCPtr<ItemNotificationLog>(new ItemNotificationLog());
    }

    // Records the list's check box notifications and its selection changes.
    void Listen(const RCPtr<LControl>& list)
    {
        for (const wchar_t* name :
             {L"NID_ITEM_CHECK_CHANGE", L"NID_ITEM_CHECKBOX_CLICKED", L"NID_SELECTION_CHANGE"})
        {
            Register(ConstRCPtr<LNotificationDistributor>(list.Get()), name, 0);
        }
    }
    std::int32_t Receive(const ConstRCPtr<LNotificationDistributor>&,
                         const RCPtr<LNotification>& notification) override
    {
        std::string entry = Narrow(StringT<wchar_t, char>(notification->GetID()));
        if (const auto item = ConstRCPtr<LIndexedDataWithValueParam>::CastFrom(notification->GetParameter()))
        {
            entry += " " + std::to_string(item->index) + " " + std::to_string(static_cast<int>(item->value));
        }
        log.push_back(entry);
        return 0;
    }
    std::vector<std::string> Take() { return std::exchange(log, {}); }

    std::vector<std::string> log;

protected:
    ItemNotificationLog() = default;
};

} // namespace Vosk::Testing
