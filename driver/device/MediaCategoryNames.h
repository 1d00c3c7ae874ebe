// The pin names Windows shows for the device's endpoints, written under MediaCategories.
#pragma once

#include <wdm.h>

struct MediaCategoryName
{
    const WCHAR* KeyPath; // below the Control key
    const WCHAR* Name;
};

constexpr ULONG MediaCategoryNameCount = 29;
extern const MediaCategoryName MediaCategoryNames[MediaCategoryNameCount];
