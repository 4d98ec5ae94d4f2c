// A table row of expected texts for the formatting tests: the row says which fault it catches.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace lumora::test {

struct TextCase
{
    std::string actual;
    std::string expected;
    const char *catches;
};

inline void ExpectAll(std::initializer_list<TextCase> cases)
{
    for (const auto &c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.catches;
}

} // namespace lumora::test
