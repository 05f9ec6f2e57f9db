// A catalog file of the first n records of the dated catalog the Set
// benchmark times, each with its file identity.
#ifndef BV_TESTS_SUPPORT_DATEDCATALOG_H
#define BV_TESTS_SUPPORT_DATEDCATALOG_H

#include <cstdio>
#include <string>

#include "../../bench/benchcatalog.h"
#include "lumicorder.h"

namespace bvtest {

// False when the file could not be written whole.
inline bool WriteDatedCatalog(const std::string& path, int n)
{
    std::remove(path.c_str());
    std::remove((path + ".journal").c_str());
    PContext writer;
    if (!writer.OpenDB(path.c_str(), false))
        return false;
    DBRecordList all(writer.GetDBHeader(), 0);
    for (int i = 0; i < n; i++) {
        DBRecord& r = all.NewRecord();
        r = bvbench::datedPhoto(writer.GetDBHeader(), i);
        bvbench::addIdentity(&r, i);
    }
    const bool added = writer.GetDB()->AddRecordList(all) == n;
    return writer.CloseDB() && added;
}

// Opens the catalog at path in ctx with its first n records shown.
// False when it would not open or held fewer records.
inline bool ShowDatedCatalog(PContext* ctx, const std::string& path, int n)
{
    if (!ctx->OpenDB(path.c_str(), false))
        return false;
    ctx->Clear(nullptr);
    ctx->SetSource("*DB");
    DBRecordList& shown = ctx->Display();
    if (shown.Resize(n) != n || ctx->GetDB()->GetRecords(shown.Array(), n, 0) != n)
        return false;
    ctx->Reconcile();
    return true;
}

} // namespace bvtest

#endif
