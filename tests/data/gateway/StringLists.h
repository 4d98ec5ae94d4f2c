// Building and reading TStringList in test tables.
#pragma once

#include "platform/core/StringList.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace lumora::test {

inline TStringList List(std::initializer_list<std::string> items)
{
    TStringList list;
    for (const std::string &item : items)
        list.Add(item);
    return list;
}

inline std::vector<std::string> Items(const TStringList &list)
{
    return {list.begin(), list.end()};
}

} // namespace lumora::test
