// Sets an environment variable for the lifetime of a scope and puts the old value back.
#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace lumora::test {

class TEnvironmentScope
{
public:
    // An empty value unsets the variable.
    TEnvironmentScope(const char *name, const QByteArray &value)
        : FName(name)
        , FWasSet(qEnvironmentVariableIsSet(name))
        , FOld(qgetenv(name))
    {
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~TEnvironmentScope()
    {
        if (FWasSet)
            qputenv(FName, FOld);
        else
            qunsetenv(FName);
    }
    TEnvironmentScope(const TEnvironmentScope &) = delete;
    TEnvironmentScope &operator=(const TEnvironmentScope &) = delete;

private:
    const char *FName;
    bool FWasSet;
    QByteArray FOld;
};

} // namespace lumora::test
