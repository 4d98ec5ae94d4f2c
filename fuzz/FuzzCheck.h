// Stops the fuzzer on a broken invariant: a trap is a crash that libFuzzer reports with its input.
#pragma once

namespace lumora::fuzz {

inline void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace lumora::fuzz
