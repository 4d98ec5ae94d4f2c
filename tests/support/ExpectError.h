// Asserts that a call fails with exactly the given error class and message text.
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <typeinfo>

namespace lumora::test {

template<typename Error, typename Call>
::testing::AssertionResult FailsWith(Call &&call, const std::string &message)
{
    try {
        call();
    } catch (const Error &error) {
        // A subclass of Error is caught above but rejected here, so the class must match exactly.
        if (typeid(error) != typeid(Error))
            return ::testing::AssertionFailure()
                << "threw a subclass " << typeid(error).name() << ": " << error.what();
        // what() is compared to message by content; a single character of difference fails.
        if (error.what() != message)
            return ::testing::AssertionFailure()
                << "message \"" << error.what() << "\", expected \"" << message << "\"";
        return ::testing::AssertionSuccess();
    } catch (const std::exception &error) {
        return ::testing::AssertionFailure() << "threw " << typeid(error).name() << ": " << error.what();
    }
    return ::testing::AssertionFailure() << "did not throw";
}

} // namespace lumora::test
