// LClipboard: the application's clipboard service. It hands the application-wide edit requests (cut, copy,
// paste, delete) to the command target of the focused control of the active root window, and moves content
// between the framework and the system clipboard: text as string objects in CF_UNICODETEXT and in CF_TEXT
// (UTF-8), any other object only inside the program behind the private format 512. What it read or wrote
// last is cached by the system's clipboard sequence number.
#pragma once

#include "foundation/NotificationDistributor.h"
#include "foundation/NotificationHandler.h"
#include "foundation/RCPtr.h"

#include <cstdint>

namespace Vosk
{

class LClipboard : public LNotificationClient
{
public:
    // Edit operation codes, shared with the controls.
    static constexpr std::int32_t EditDelete = 0;
    static constexpr std::int32_t EditCut = 1;
    static constexpr std::int32_t EditCopy = 2;
    static constexpr std::int32_t EditPaste = 3;
    // Announced without data for content that is not text.
    static constexpr std::uint32_t PrivateFormat = 0x0200;

    static ConstRCPtr<LClipboard> Create() { return ConstRCPtr<LClipboard>(new LClipboard()); }

    // Subscribes to the four edit requests on the application's notification center. 0; E_FAIL when a
    // runtime error was raised. A refused registration throws its failed-result error to the caller.
    VOSKRESULT Initialize() const;
    // The clipboard's content: the cached object while the system clipboard has not changed or one of the
    // program's windows owns it with the private format, else the text read from it (up to its terminator,
    // within the block); null without content.
    ConstRCPtr<LRefCountedObject> GetText() const;
    // 0 done; 1 when a SetText is running already (nothing changes); E_FAIL when a system step failed.
    VOSKRESULT SetText(const ConstRCPtr<LRefCountedObject>& content) const;
    bool CanPerformEdit(std::int32_t operation) const;
    // The command target's answer, or 1 without a willing target.
    std::int32_t PerformEdit(std::int32_t operation) const;
    bool IsInitialized() const { return m_initialized; }

    std::int32_t Receive(const ConstRCPtr<LNotificationDistributor>& distributor,
                         const RCPtr<LNotification>& notification) override;
    VOSKRESULT RemoveNotificationHandler(const ConstRCPtr<LNotificationDistributor>& distributor,
                                         const wchar_t* name);

protected:
    LClipboard() = default;
    ~LClipboard() override = default;

private:
    std::int32_t OnCut(const ConstRCPtr<LNotificationDistributor>&, const RCPtr<LNotification>&);
    std::int32_t OnCopy(const ConstRCPtr<LNotificationDistributor>&, const RCPtr<LNotification>&);
    std::int32_t OnPaste(const ConstRCPtr<LNotificationDistributor>&, const RCPtr<LNotification>&);
    std::int32_t OnDelete(const ConstRCPtr<LNotificationDistributor>&, const RCPtr<LNotification>&);
    VOSKRESULT WriteText(const StringT<wchar_t, char>& text) const;
    VOSKRESULT WritePrivateFormat() const;

    // The service is shared through ConstRCPtr; its cache and state change behind it.
    mutable ConstRCPtr<LNotificationHandler<LClipboard>> m_handler;
    mutable std::uint32_t m_sequenceNumber = 0;
    mutable ConstRCPtr<LRefCountedObject> m_content;
    mutable bool m_initialized = false;
    mutable bool m_busy = false;
};

} // namespace Vosk
