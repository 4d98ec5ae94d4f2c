// The message an action fails with, for tables of cases where some rows must not fail at all.
#pragma once

#include <string>

namespace lumora::test {

// "no exception" when `action` returns, the message of an `Error` it raises, "wrong exception type"
// for anything else.
template<class Error, class Action> std::string ErrorMessageOf(Action &&action)
{
    try {
        action();
        return "no exception";
    } catch (const Error &e) {
        return e.Message();
    } catch (...) {
        return "wrong exception type";
    }
}

} // namespace lumora::test
