// A transaction of the model's database that is rolled back on every way out unless it was committed.
#pragma once

#include "data/dataset/csDB.h"

namespace lumora {

class TTransactionScope
{
public:
    explicit TTransactionScope(TcsCustomDatabase &database)
        : FDatabase(database)
    {
        FDatabase.StartTransaction();
    }
    ~TTransactionScope()
    {
        if (FCommitted)
            return;
        try {
            FDatabase.Rollback();
        } catch (...) {
            // A lost connection has ended the transaction on the server already; the error that
            // unwinds is the one to report.
        }
    }
    TTransactionScope(const TTransactionScope &) = delete;
    TTransactionScope &operator=(const TTransactionScope &) = delete;

    void Commit()
    {
        FDatabase.Commit();
        FCommitted = true;
    }

private:
    TcsCustomDatabase &FDatabase;
    bool FCommitted = false;
};

} // namespace lumora
