// The text header of a database file: what wrote it, the block geometry
// and byte order, its own size and the field table.
#ifndef BV_DBHEADER_H
#define BV_DBHEADER_H

#include <cstddef>
#include <iosfwd>
#include <string>

#include "dbase.h"
#include "dbjournal.h"

class DBHeaderLink;

enum {
    DBH_SOFTWARESIZE = 128,
    DBH_MAXSIZE = 1048576  // a larger header size is not a database
};

// True for the characters of field names in record text.
bool isFieldName(int c);

// Opaque writer and reader of the "FieldInfo" variable (object: a
// DBFieldInfo); they use the field table's own text form.
int DBHWriteFieldInfo(void* object, std::ostream* out, int depth);
int DBHReadFieldInfo(void* object, std::istream* in);

// Derived headers append their variables to the chain in their
// constructor, fold them into Hash(), and Sync() in their own destructor.
class DBHeader : public DBFieldInfo {
public:
    DBHeader();
    ~DBHeader() override;
    DBHeader(const DBHeader&) = delete;
    DBHeader& operator=(const DBHeader&) = delete;

    int WriteInfo(std::ostream* out, int depth) const override;
    int InfoSize() const override;
    int ReadInfo(std::istream* in) override;
    virtual unsigned long Hash() const;
    virtual bool CheckValues() const;
    virtual void SetDefaults();

    // Header size, or 0 when the stream holds no usable header. A sync
    // that a file's journal shows unfinished is finished first.
    int Attach(std::iostream* stream, bool read_only);
    // Why the last Attach refused a file whose journal holds a complete
    // sync it could not finish now (a full disk); empty otherwise.
    const std::string& Unfinished() const { return unfinished; }
    bool Sync() const;
    // 1 with the bytes of the header region when it must be written, 0
    // when unchanged, -1 when it cannot be written; hash: what it stands for.
    int Pending(std::string* bytes, long* hash) const;
    bool WriteBytes(const std::string& bytes) const;
    void Written(long hash) const { savedHash = hash; }
    DBJournal* Journal() const { return &journal; }
    bool PutMagic() const;
    bool CheckMagic() const;

    void SetChangedFlag(bool changed);
    bool HasChanged() const;
    bool NeedByteSwap() const;

    std::iostream* GetStream() const { return stream; }
    bool ReadOnly() const { return readOnly; }
    int GetSize() const { return headerSize; }
    const char* GetSoftware() const { return software; }
    void SetSoftware(const char* name);
    DBHeaderLink* GetVars() const { return vars; }

    static bool CheckBigendian();
    static bool bigendian;

protected:
    // 31-bit hash of seed and n more bytes.
    static unsigned long HashFold(unsigned long seed, const void* data, size_t n);

    int headerSize;
    int bigEndian;
    int fieldSize;
    int fieldsPerBlock;
    char software[DBH_SOFTWARESIZE];
    mutable long savedHash;
    bool readOnly;
    std::iostream* stream;
    DBHeaderLink* vars;
    mutable DBJournal journal;
    std::string unfinished;

private:
    bool Recover(bool read_only);
    bool SizeFitsText(long text_end);
    void SanitizeSortOrder();
};

#endif
