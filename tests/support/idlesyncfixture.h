// A controller on a catalog file whose idle syncs run on a scripted clock;
// Base is the controller fixture (with or without a display).
#ifndef BV_TESTS_SUPPORT_IDLESYNCFIXTURE_H
#define BV_TESTS_SUPPORT_IDLESYNCFIXTURE_H

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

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

// The disk reports an error (err) when a file's writes are synced: a
// sync's writes may have reached the file in part.
struct FailingFileSync {
    explicit FailingFileSync(int err) : saved(dbj_calls)
    {
        Error() = err;
        dbj_calls.fsync = [](int) -> int {
            errno = Error();
            return -1;
        };
    }
    ~FailingFileSync() { dbj_calls = saved; }
    FailingFileSync(const FailingFileSync&) = delete;
    FailingFileSync& operator=(const FailingFileSync&) = delete;
    static int& Error()
    {
        static int err = EIO;
        return err;
    }
    DBJournalCalls saved;
};

// The same for the files whose path holds part alone (the shadow
// catalog's on a disk of its own).
struct FullDiskFor {
    explicit FullDiskFor(const std::string& part) : saved(dbj_calls)
    {
        Part() = part;
        dbj_calls.write = [](int fd, const void* data, size_t size) -> ssize_t {
            char link[64], target[4096];
            std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
            const ssize_t n = readlink(link, target, sizeof target - 1);
            if (n > 0 && std::string(target, (size_t)n).find(Part()) != std::string::npos) {
                errno = ENOSPC;
                return -1;
            }
            return ::write(fd, data, size);
        };
    }
    ~FullDiskFor() { dbj_calls = saved; }
    FullDiskFor(const FullDiskFor&) = delete;
    FullDiskFor& operator=(const FullDiskFor&) = delete;
    static std::string& Part()
    {
        static std::string part;
        return part;
    }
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
    std::string OnDisk(int i, PDBFieldID field) { return OnDiskAt(path, i, field); }
    // The same in the catalog file at file.
    static std::string OnDiskAt(const std::string& file, int i, PDBFieldID field = PDBFsubject)
    {
        bvtest::MessageCapture quiet;
        PContext reader;
        if (!reader.OpenDB(file.c_str(), true))
            return "(no catalog)";
        std::vector<DBRecord> records((size_t)reader.GetDB()->TotalRecords());
        const int n = reader.GetDB()->GetRecords(records.data(), (int)records.size(), 0);
        const std::string name = "img" + std::to_string(i) + ".jpg";
        std::string found = "(no record)";
        for (int k = 0; k < n; k++)
            if (name == PDBgetField(records[(size_t)k], PDBFfile).GetString(0))
                found = PDBgetField(records[(size_t)k], field).GetString(0);
        reader.CloseDB();
        return found;
    }

    std::string path;
    ScriptedIdleHost host;
};

} // namespace bvtest

#endif
