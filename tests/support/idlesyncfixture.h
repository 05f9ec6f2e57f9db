// A controller on a catalog file whose idle syncs run on a scripted clock;
// Base is the controller fixture (with or without a display).
#ifndef BV_TESTS_SUPPORT_IDLESYNCFIXTURE_H
#define BV_TESTS_SUPPORT_IDLESYNCFIXTURE_H

#include <cerrno>
#include <string>
#include <vector>

#include "dbhlink.h"
#include "dbjournal.h"
#include "support/controllerfixture.h"
#include "support/idlehost.h"
#include "support/msgcapture.h"

namespace bvtest {

enum { NRECORDS = 4 };

// The journal's writes fail as on a full disk while it lives.
struct FullDisk {
    FullDisk() : saved(dbj_calls)
    {
        dbj_calls.write = [](int, const void*, size_t) -> ssize_t {
            errno = ENOSPC;
            return -1;
        };
    }
    ~FullDisk() { dbj_calls = saved; }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;
    DBJournalCalls saved;
};

template <class Base>
class IdleSyncCatalogFixture : public Base {
protected:
    void SetUp() override
    {
        Base::SetUp();
        path = this->Catalog("idle");
        this->OpenWith(path, NRECORDS);
        ASSERT_TRUE(this->ctx()->SyncDB());
        this->main->idleSync()->SetHost(&host);
    }
    void TearDown() override
    {
        if (this->main)
            this->main->idleSync()->SetHost(nullptr);
        Base::TearDown();
    }
    void SetSubject(int i, const char* value)
    {
        this->main->NewChange("Subject");
        this->main->ChangeRecord(i).SetField(PDBFsubject, value);
        ASSERT_EQ(this->main->CompleteChange(), 1);
    }
    // The subject of image i as a second, read-only reader of the file
    // finds it: what a crash now would leave.
    std::string OnDisk(int i) { return OnDisk(i, PDBFsubject); }
    // Field of image i so found.
    std::string OnDisk(int i, PDBFieldID field)
    {
        bvtest::MessageCapture quiet;
        PContext reader;
        if (!reader.OpenDB(path.c_str(), true))
            return "(no catalog)";
        std::vector<DBRecord> records((size_t)reader.GetDB()->TotalRecords());
        const int n = reader.GetDB()->GetRecords(records.data(), (int)records.size(), 0);
        const std::string file = "img" + std::to_string(i) + ".jpg";
        std::string found = "(no record)";
        for (int k = 0; k < n; k++)
            if (file == PDBgetField(records[(size_t)k], PDBFfile).GetString(0))
                found = PDBgetField(records[(size_t)k], field).GetString(0);
        reader.CloseDB();
        return found;
    }

    std::string path;
    ScriptedIdleHost host;
};

} // namespace bvtest

#endif
