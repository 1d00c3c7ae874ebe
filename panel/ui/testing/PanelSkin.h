// For the panels' tests: skin elements for the panels' sub-controls (buttons, labels, a combo box with its
// list, a slider with its markers), each look a solid fill, and a headless window around one skin.
#pragma once

#include "controls/SkinTestWindow.h"
#include "controls/ValueControlTesting.h"

#include <string>

namespace Vosk::Testing
{

// The colours of the looks: buttons grey, checked buttons green, disabled buttons red; the rest grey.
inline constexpr std::uint32_t PanelGrey = 0xFF808080;
inline constexpr std::uint32_t PanelGreen = 0xFF00A000;
inline constexpr std::uint32_t PanelRed = 0xFFC00000;
inline constexpr std::uint32_t PanelWhite = 0xFFFFFFFF;

inline std::string PanelLooks()
{
    const auto solid = [](const char* name, const char* color)
    {
        return std::string(R"(<Colorizer Name=")") + name + R"(" ColorType="SolidFill" Color=")" + color +
               R"("/>)";
    };
    const auto part = [](const char* name)
    {
        return std::string(R"(<Part Name=")") + name +
               R"(" Width="4" Height="4" ResizeType="Stretch" ColorizerName=")" + name + R"("/>)";
    };
    const auto look = [](const char* name)
    {
        return std::string(R"(<Look Name=")") + name + R"("><ClientPart Name=")" + name +
               R"(" OffsetLeft="0" OffsetTop="0" OffsetRight="0" OffsetBottom="0"/></Look>)";
    };
    const auto lookList = [](const char* name, int count, const auto& lookOf)
    {
        std::string list =
            std::string(R"(<LookList Name=")") + name + R"(" NumLooks=")" + std::to_string(count) + R"(">)";
        for (int i = 0; i < count; ++i)
        {
            list +=
                std::string(R"(<Look Name=")") + lookOf(i) + R"(" Index=")" + std::to_string(i) + R"("/>)";
        }
        return list + "</LookList>";
    };
    // A button's looks 0 to 5 are its unchecked states, 6 disabled, 7 to 13 the checked ones.
    const auto buttonLook = [](int i) { return i == 6 || i == 13 ? "red" : i >= 7 ? "green" : "grey"; };
    const auto grey = [](int) { return "grey"; };
    const auto white = [](int) { return "white"; };
    return "<Colorizers>" + solid("grey", "0xFF808080") + solid("green", "0xFF00A000") +
           solid("red", "0xFFC00000") + solid("white", "0xFFFFFFFF") + "</Colorizers><Parts>" + part("grey") +
           part("green") + part("red") + part("white") + "</Parts><Looks>" + look("grey") + look("green") +
           look("red") + look("white") + "</Looks><LookLists>" + lookList("button", 14, buttonLook) +
           lookList("combo", 7, grey) + lookList("list", 1, white) + lookList("row", 14, white) +
           lookList("slider", 3, grey) + lookList("thumb", 1, white) + "</LookLists>";
}

inline std::string At(int x, int y, int width, int height)
{
    return R"( XPositionAbs=")" + std::to_string(x) + R"(" YPositionAbs=")" + std::to_string(y) +
           R"(" XSizeAbs=")" + std::to_string(width) + R"(" YSizeAbs=")" + std::to_string(height) + R"(")";
}

// A radio button 60 by 20 of the rate buttons' group.
inline std::string RadioButton(const std::string& name, int x, int y)
{
    return R"(<SubControl Class="Framework.Button" Name=")" + name + R"(")" + At(x, y, 60, 20) +
           R"(><Skin Name="b" LookList="button"/><CreateParamList><CreateParam ID="AUTO_VALUE_SET">true</CreateParam>
           <CreateParam ID="IS_RADIO">true</CreateParam></CreateParamList></SubControl>)";
}

inline std::string PushButton(const std::string& name, int x, int y)
{
    return R"(<SubControl Class="Framework.Button" Name=")" + name + R"(")" + At(x, y, 20, 20) +
           R"(><Skin Name="b" LookList="button"/></SubControl>)";
}

inline std::string PanelLabel(const std::string& name, int x, int y)
{
    return R"(<SubControl Class="Framework.Label" Name=")" + name + R"(")" + At(x, y, 80, 20) + "/>";
}

// A combo box 100 by 20 whose list opens below it with rows 14 high.
inline std::string ComboBox(const std::string& name, int x, int y)
{
    return R"(<SubControl Class="Framework.ComboBox" Name=")" + name + R"(")" + At(x, y, 100, 20) +
           R"(><Skin Name="c" LookList="combo">
             <SubControl Class="Framework.ListBox" Name="listBox" ClipToParent="False" XSizeToControl="Parent"
                         XSizeRel="1" XSizeAbs="0" YSizeAbs="120" IsVisible="False"><Skin Name="l" LookList="list">
               <SubControl Class="Framework.ListBoxItem" Name="templateItem" XSizeToControl="Client" XSizeRel="1"
                           YSizeAbs="14"><Skin Name="r" LookList="row"/></SubControl></Skin></SubControl></Skin>
           </SubControl>)";
}

// A slider 220 by 20 whose track runs from its x 10 to x 210; the thumb is 10 by 20.
inline std::string Slider(const std::string& name, int x, int y)
{
    const auto marker = [](const char* markerName, int markerX)
    {
        return std::string(R"(<SubControl Class="Test.Box" Name=")") + markerName + R"(")" +
               At(markerX, 0, 10, 20) + R"(><Skin Name="m" LookList="thumb"/></SubControl>)";
    };
    return R"(<SubControl Class="Framework.Slider" Name=")" + name + R"(")" + At(x, y, 220, 20) +
           R"(><Skin Name="s" LookList="slider">)" + marker("thumbStart", 10) + marker("thumbEnd", 210) +
           "</Skin></SubControl>";
}

// A skin whose top control "top" (300 by 200) holds the panel of the class with the children given.
inline std::string PanelSkin(const std::string& panelClass, const std::string& panelName,
                             const std::string& children)
{
    return "<r>" + PanelLooks() + R"(<Skin Name="s" FontName="DejaVu Sans" FontSize="9">
      <SubControl Class="Test.Box" Name="top" XSizeAbs="300" YSizeAbs="200"><Skin Name="t">
        <SubControl Class=")" +
           panelClass + R"(" Name=")" + panelName + R"(")" + At(0, 0, 300, 200) + ">" + children +
           "</SubControl></Skin></SubControl></Skin></r>";
}

} // namespace Vosk::Testing
