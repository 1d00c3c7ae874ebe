// For the menu controls' tests: solid looks, the popup menu's skin with its row template, a recorder of
// notifications, and a fixture that drives the pointer in a skin window.
#pragma once

#include "controls/ControlTestTree.h"
#include "controls/SkinTestWindow.h"
#include "foundation/NotificationDistributor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace Vosk::Testing
{

// Look lists "row" (fourteen looks, look i filled with MenuRowColor(i)), "box" (four looks, look i filled
// with MenuRowColor(i)) and "popup" (one look), as colorizers, parts, looks and look lists.
constexpr std::uint32_t MenuRowColor(int look)
{
    return 0xFF000000u | static_cast<std::uint32_t>(look * 16) << 16 | 0x4080u;
}

inline std::string MenuLooks()
{
    std::string colorizers = R"(<Colorizer Name="popup" ColorType="SolidFill" Color="0xFF202020"/>)";
    std::string parts =
        R"(<Part Name="popup" Width="1" Height="1" ResizeType="Stretch" ColorizerName="popup"/>)";
    std::string looks = R"(<Look Name="popup"><ClientPart Name="popup" OffsetLeft="0" OffsetTop="0"
                            OffsetRight="0" OffsetBottom="0"/></Look>)";
    std::string rows = R"(<LookList Name="row" NumLooks="14">)";
    std::string box = R"(<LookList Name="box" NumLooks="4">)";
    for (int i = 0; i < 14; ++i)
    {
        char color[16];
        std::snprintf(color, sizeof color, "0x%08X", MenuRowColor(i));
        const std::string n = "r" + std::to_string(i);
        colorizers += "<Colorizer Name=\"" + n + "\" ColorType=\"SolidFill\" Color=\"" + color + "\"/>";
        parts += "<Part Name=\"" + n + "\" Width=\"1\" Height=\"1\" ResizeType=\"Stretch\" ColorizerName=\"" +
                 n + "\"/>";
        looks += "<Look Name=\"" + n + "\"><ClientPart Name=\"" + n +
                 "\" OffsetLeft=\"0\" OffsetTop=\"0\" OffsetRight=\"0\" OffsetBottom=\"0\"/></Look>";
        rows += "<Look Name=\"" + n + "\" Index=\"" + std::to_string(i) + "\"/>";
        if (i < 4)
        {
            box += "<Look Name=\"" + n + "\" Index=\"" + std::to_string(i) + "\"/>";
        }
    }
    return "<Colorizers>" + colorizers + "</Colorizers><Parts>" + parts + "</Parts><Looks>" + looks +
           "</Looks><LookLists>" + rows + "</LookList>" + box +
           R"(</LookList><LookList Name="popup" NumLooks="1"><Look Name="popup" Index="0"/></LookList>
              </LookLists>)";
}

// A popup menu sub-control of that name (placement attributes added) whose rows are 20 pixels high, with a
// check box at 2..14 and a shortcut label at the right end; the row template leaves its width's absolute part
// at the skin default (16) on top of the client width. Other sub-controls of the popup (scroll bars) go
// before the rows.
inline std::string MenuPopupXml(const std::string& name, const std::string& attributes,
                                const std::string& subControls = std::string())
{
    return R"(<SubControl Class="Framework.PopupMenu" Name=")" + name + "\" " + attributes +
           R"(><Skin Name="m" LookList="popup">)" + subControls + R"(
            <SubControl Class="Framework.MenuItem" Name="templateItem" XSizeToControl="Client" XSizeRel="1"
                        YSizeAbs="20"><Skin Name="i" LookList="row">
              <SubControl Class="Framework.Button" Name="checkBox" XPositionAbs="2" YPositionAbs="4"
                          XSizeAbs="12" YSizeAbs="12"><Skin Name="c" LookList="row"/></SubControl>
              <SubControl Class="Framework.Label" Name="hotKeyLabel" XPositionRel="1" XPlacementAnchor="1"
                          XSizeAbs="60" YSizeAbs="20"/>
            </Skin></SubControl>
          </Skin></SubControl>)";
}

// Records the names of the notifications it registered for.
class NotificationRecorder : public LNotificationClient
{
public:
    static RCPtr<NotificationRecorder> Create()
    {
        return RCPtr<NotificationRecorder>(new NotificationRecorder());
    }

    void Listen(LNotificationDistributor* source, const wchar_t* name)
    {
        Register(ConstRCPtr<LNotificationDistributor>(source), name, 0);
    }
    std::int32_t Receive(const ConstRCPtr<LNotificationDistributor>&,
                         const RCPtr<LNotification>& notification) override
    {
        log.push_back(Narrow(StringT<wchar_t, char>(notification->GetID())));
        return 0;
    }
    std::vector<std::string> Take() { return std::exchange(log, {}); }

    std::vector<std::string> log;
};

// A skin window with the application's string tables, and its pointer moved, pressed and released as the
// window's own input would be.
class MenuTest : public testing::Test
{
protected:
    explicit MenuTest(const std::string& strings) : skin{strings} {}

    void Move(std::int32_t x, std::int32_t y)
    {
        skin.osWindow.pointer = LongPoint{x, y};
        skin.window->OnMouseMove(LongPoint{x, y}, skin.osWindow.buttons, 0);
    }
    void Press(std::int32_t x, std::int32_t y)
    {
        Move(x, y);
        skin.osWindow.buttons |= MouseButtonLeft;
        skin.window->OnMouseButton(LRootWindow::ButtonPress, MouseButtonLeft, 0, LongPoint{x, y}, 0);
    }
    void Release(std::int32_t x, std::int32_t y)
    {
        Move(x, y);
        skin.osWindow.buttons &= ~MouseButtonLeft;
        skin.window->OnMouseButton(LRootWindow::ButtonRelease, MouseButtonLeft, 0, LongPoint{x, y}, 0);
    }
    void Click(std::int32_t x, std::int32_t y)
    {
        Press(x, y);
        Release(x, y);
    }

    SkinTestWindow skin;
};

} // namespace Vosk::Testing
