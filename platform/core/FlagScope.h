// A guard for busy and re-entry flags.
#pragma once

namespace lumora {

// Sets a flag for its lifetime; the flag gets its former value back on every way out, so scopes nest.
class TFlagScope
{
public:
    explicit TFlagScope(bool &flag)
        : FFlag(flag)
        , FFormer(flag)
    {
        FFlag = true;
    }
    ~TFlagScope() { FFlag = FFormer; }
    TFlagScope(const TFlagScope &) = delete;
    TFlagScope &operator=(const TFlagScope &) = delete;

private:
    bool &FFlag;
    bool FFormer;
};

} // namespace lumora
