// For the controls' tests: skin documents whose looks each fill their control with one solid colour, and
// whose controls sit in "top", a plain box (class Test.Box) that fills the window.
#pragma once

#include "controls/SkinTestWindow.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace Vosk::Testing
{

// A look list: its name and the colour of the look at each index; a colour of 0 leaves its index empty.
struct SolidLookList
{
    std::string name;
    std::vector<std::uint32_t> colors;
};

// A list of that many looks, all of one colour.
inline SolidLookList UniformLookList(const std::string& name, std::uint32_t color, std::size_t count)
{
    return SolidLookList{name, std::vector<std::uint32_t>(count, color)};
}

// The colorizers, parts, looks and look lists of a skin document: one look for each colour, filling its
// control, at every index of that colour in the lists.
inline std::string SolidLooks(const std::vector<SolidLookList>& lists)
{
    const auto hex = [](std::uint32_t color)
    {
        char text[16];
        std::snprintf(text, sizeof text, "%08X", color);
        return std::string(text);
    };
    std::vector<std::uint32_t> colors;
    std::string lookLists;
    for (const SolidLookList& list : lists)
    {
        lookLists += R"(<LookList Name=")" + list.name + R"(" NumLooks=")" +
                     std::to_string(list.colors.size()) + R"(">)";
        for (std::size_t index = 0; index < list.colors.size(); ++index)
        {
            const std::uint32_t color = list.colors[index];
            if (color == 0)
            {
                continue;
            }
            if (std::find(colors.begin(), colors.end(), color) == colors.end())
            {
                colors.push_back(color);
            }
            lookLists +=
                R"(<Look Name="solid)" + hex(color) + R"(" Index=")" + std::to_string(index) + R"("/>)";
        }
        lookLists += "</LookList>";
    }
    std::string colorizers;
    std::string parts;
    std::string looks;
    for (const std::uint32_t color : colors)
    {
        const std::string name = "solid" + hex(color);
        colorizers +=
            R"(<Colorizer Name=")" + name + R"(" ColorType="SolidFill" Color="0x)" + hex(color) + R"("/>)";
        parts += R"(<Part Name=")" + name + R"(" Width="1" Height="1" ResizeType="Stretch" ColorizerName=")" +
                 name + R"("/>)";
        looks += R"(<Look Name=")" + name + R"("><ClientPart Name=")" + name +
                 R"(" OffsetLeft="0" OffsetTop="0" OffsetRight="0" OffsetBottom="0"/></Look>)";
    }
    return "<Colorizers>" + colorizers + "</Colorizers><Parts>" + parts + "</Parts><Looks>" + looks +
           "</Looks><LookLists>" + lookLists + "</LookLists>";
}

// A skin document of the looks and skin "s": its top control "top" fills the window and holds the controls;
// the skin's other top controls (a popup menu, say) follow it.
inline std::string BoxedSkin(const std::string& looks, const std::string& controls,
                             const std::string& otherTops = "")
{
    return "<r>" + looks + R"(<Skin Name="s">
        <SubControl Class="Test.Box" Name="top" XSizeToControl="Client" XSizeRel="1" YSizeToControl="Client"
                    YSizeRel="1"><Skin Name="t">)" +
           controls + "</Skin></SubControl>" + otherTops + "</Skin></r>";
}

// Opens the skin window, active and of the client size, on a boxed skin document.
inline void OpenBoxed(SkinTestWindow& skin, const std::string& skinXml, LongPoint clientSize)
{
    skin.osWindow.active = true;
    skin.osWindow.clientSize = clientSize;
    skin.Factory().RegisterControlClass(L"Test.Box", &LControl::CreateFunction<LControl>);
    skin.Open(skinXml, L"top");
}

} // namespace Vosk::Testing
