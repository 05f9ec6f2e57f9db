/*
 * Keeps the text header at the start of a database file in step with its in-memory fields. The
 * constructor links each field into the vars chain, which formats and scans them by name; the
 * field table joins it through two callbacks. Attach first syncs the old stream, then finishes any
 * journalled write, checks the magic, reads the variables and stores a hash of the result. Sync
 * compares a fresh hash with that one and, when they differ, journals and writes the whole header
 * region. A headerSize of 0 marks the header as unusable, and Pending then refuses to write.
 */
#include "dbheader.h"

#include <cctype>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "dbhlink.h"
#include "dmessage.h"
#include "pstrings.h"

static const char kMagic[] = "QVRM = {\n";
static const char kClosing[] = "}\t// QVRM\n";

bool isFieldName(int c)
{
    // The cast keeps a negative plain char inside the range isalnum accepts.
    return std::isalnum((unsigned char)c) || c == '_';
}

int DBHWriteFieldInfo(void* object, std::ostream* out, int depth)
{
    // The qualified call bypasses virtual dispatch. A plain WriteInfo would reach
    // DBHeader::WriteInfo, which writes the chain holding this variable, and so recurse without
    // end.
    return static_cast<DBFieldInfo*>(object)->DBFieldInfo::WriteInfo(out, depth);
}

int DBHReadFieldInfo(void* object, std::istream* in)
{
    return static_cast<DBFieldInfo*>(object)->DBFieldInfo::ReadInfo(in);
}

bool DBHeader::CheckBigendian()
{
    // A little-endian machine stores the 1 in the lowest byte, so first is 1; a big-endian one
    // stores 0 there.
    const int one = 1;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    return first == 0;
}

bool DBHeader::bigendian = DBHeader::CheckBigendian();

DBHeader::DBHeader()
    : headerSize(0), bigEndian(bigendian ? 1 : 0), fieldSize(8), fieldsPerBlock(8192),
      savedHash(-1), readOnly(true), stream(nullptr), vars(nullptr)
{
    std::memset(software, 0, sizeof software);
    // Each new link becomes the head of the chain. WriteVars goes from tail to head, so the text
    // comes out in the order of these lines, Software first.
    vars = new DBHeaderLink("Software", software, DBH_SOFTWARESIZE, vars);
    vars = new DBHeaderLink("FieldSize", &fieldSize, 1, vars);
    vars = new DBHeaderLink("FieldsPerBlock", &fieldsPerBlock, 1, vars);
    vars = new DBHeaderLink("BigEndian", &bigEndian, 1, vars);
    vars = new DBHeaderLink("HeaderSize", &headerSize, 1, vars);
    // The pointer passes through void* and the callbacks cast it back to DBFieldInfo*, so it must
    // be converted to exactly that type here.
    vars = new DBHeaderLink("FieldInfo", static_cast<DBFieldInfo*>(this), DBHWriteFieldInfo,
                            DBHReadFieldInfo, DBFieldInfo::InfoSize(), vars);
    vars->SetVal(software, "(unknown)");
    headerSize = (int)vars->GetMaxLength();
}

DBHeader::~DBHeader()
{
    // Must run before the chain is deleted, because the header is formatted through it. Virtual
    // calls made from here reach DBHeader's own Hash and WriteInfo, so variables of a derived
    // header would be left out.
    Sync();
    delete vars;
}

// The field table is always written: a table read empty may have gained
// fields since.
int DBHeader::WriteInfo(std::ostream* out, int depth) const
{
    DBHeaderLink* fields = vars->FindVar("FieldInfo");
    // WriteVar skips a variable whose count is below 1, so an unset table gets a count of 1.
    if (fields && fields->NValues() < 1)
        fields->SetNValues(1);
    return vars->WriteVars(out, depth);
}

int DBHeader::InfoSize() const
{
    // The sum runs over the whole chain, so variables linked in by a derived header are counted
    // too.
    return (int)vars->GetMaxLength();
}

// Variables missing from a file must not keep the values of an earlier
// header, so the storage is reset before scanning.
int DBHeader::ReadInfo(std::istream* in)
{
    headerSize = 0;
    bigEndian = 0;
    fieldSize = 0;
    fieldsPerBlock = 0;
    std::memset(software, 0, sizeof software);
    DBFieldInfo::Clear();
    // The stream must stand just past the magic, where CheckMagic leaves it. A variable that
    // failed to read makes the result negative.
    const int n = vars->ScanVars(in);
    if (n < 0)
        return n;
    SanitizeSortOrder();
    // Thanks to the reset above, a file that lacks FieldSize or FieldsPerBlock still has 0 there
    // and is rejected by DBHeader::CheckValues.
    return CheckValues() ? n : -1;
}

// Keeps at most DB_MAXSORT keys naming distinct fields of the table, and
// always the terminating 0.
void DBHeader::SanitizeSortOrder()
{
    int* key = SortOrder().Array();
    bool seen[DB_MAXFIELDS] = {false};
    int kept = 0;
    for (int k = 0; k <= DB_MAXSORT && key[k] != 0; k++) {
        // Key 3 and key -3 both name field 2, as 3 - 1 and ~(-3). The complement also works for
        // INT_MIN, where a negation would overflow.
        const int field = key[k] > 0 ? key[k] - 1 : ~key[k];
        if (field < 0 || field >= GetNFields() || seen[field])
            continue;
        seen[field] = true;
        // Compacting in place is sound because kept never exceeds k. With three fields, the keys
        // 3, -3, 2 become 3, 2, 0: the second repeats field 2 and is dropped.
        if (kept < DB_MAXSORT)
            key[kept++] = key[k];
    }
    for (int k = kept; k <= DB_MAXSORT; k++)
        key[k] = 0;
}

unsigned long DBHeader::HashFold(unsigned long seed, const void* data, size_t n)
{
    std::string bytes(reinterpret_cast<const char*>(&seed), sizeof seed);
    bytes.append(static_cast<const char*>(data), n);
    return (unsigned long)memhash(bytes.data(), bytes.size(), 31);
}

namespace {

void put(std::string& s, const void* data, size_t n)
{
    s.append(static_cast<const char*>(data), n);
}

void put_text(std::string& s, const char* text)
{
    if (text)
        s.append(text);
    // The zero byte keeps neighbouring texts apart: "ab" then "c" must not hash like "a" then
    // "bc". A null text counts as an empty one.
    s.push_back('\0');
}

} // namespace

unsigned long DBHeader::Hash() const
{
    std::string s;
    const int numbers[5] = {headerSize, bigEndian, fieldSize, fieldsPerBlock,
                            vars->GetVar("Software")->NValues()};
    put(s, numbers, sizeof numbers);
    // The whole buffer is hashed, including bytes past the text, so code that replaces the text
    // must clear the rest.
    put(s, software, sizeof software);
    for (int i = 0; i < GetNFields(); i++) {
        put_text(s, GetName(i));
        const DBFDetails* d = GetDetails(i);
        if (!d)
            continue;
        put(s, &d->type, sizeof d->type);
        put(s, &d->flags, sizeof d->flags);
        put_text(s, d->description);
        put(s, &d->formatter, sizeof d->formatter);
    }
    put(s, SortOrder().Array(), sizeof(int) * (DB_MAXSORT + 1));
    return (unsigned long)memhash(s.data(), s.size(), 31);
}

bool DBHeader::CheckValues() const
{
    return fieldSize == 8 && fieldsPerBlock == 8192;
}

void DBHeader::SetDefaults()
{
    // SetVal appends, so without this reset "(unknown)" would be stored as a second string after
    // the current one.
    vars->Clear();
    std::memset(software, 0, sizeof software);
    vars->SetVal(software, "(unknown)");
    vars->SetVal(&fieldSize, 8);
    vars->SetVal(&fieldsPerBlock, 8192);
    vars->SetVal(&bigEndian, bigendian ? 1 : 0);
    // InfoSize is virtual, so a derived header can reserve room for more than the base variables.
    vars->SetVal(&headerSize, InfoSize());
    DBFieldInfo::Clear();
    vars->FindVar("FieldInfo")->SetNValues(1);
}

void DBHeader::SetSoftware(const char* name)
{
    DBHeaderLink* link = vars->FindVar("Software");
    // With the count at 0 the new name lands at the start of the buffer instead of after the old
    // one. A name of 128 or more characters is cut to 127.
    link->SetNValues(0);
    std::memset(software, 0, sizeof software);
    vars->SetVal(software, name ? name : "");
}

void DBHeader::SetChangedFlag(bool changed)
{
    // Hash yields a 31-bit value, so -1 can't equal a real hash and forces the next Sync to write.
    savedHash = changed ? -1 : (long)Hash();
}

bool DBHeader::HasChanged() const
{
    return savedHash < 0 || savedHash != (long)Hash();
}

bool DBHeader::NeedByteSwap() const
{
    // A little-endian machine reading a file with BigEndian = 1 compares false with true and must
    // swap.
    return bigendian != (bigEndian != 0);
}

bool DBHeader::PutMagic() const
{
    stream->clear();
    stream->seekp(0);
    stream->write(kMagic, sizeof kMagic - 1);
    return !stream->bad();
}

bool DBHeader::CheckMagic() const
{
    // Clears an earlier end-of-file or failure state, which would make the seek and the reads
    // fail. On success the stream is left at the first variable.
    stream->clear();
    stream->seekg(0);
    return MatchInput(stream, kMagic);
}

// The header text must end inside the header region, and the region must
// be of a plausible size.
bool DBHeader::SizeFitsText(long text_end)
{
    if (headerSize <= 0 || headerSize > DBH_MAXSIZE) {
        dmessagef(DMCdata, __FILE__, __LINE__, "Absurd database header size (%d)", headerSize);
        return false;
    }
    // A negative text_end means that tellg failed.
    if (text_end < 0 || text_end > headerSize) {
        dmessagef(DMCdata, __FILE__, __LINE__,
                  "Database header size (%d) is smaller than its text (%ld)", headerSize,
                  text_end);
        return false;
    }
    return true;
}

int DBHeader::Attach(std::iostream* s, bool read_only)
{
    // Must come before the stream and the chain are replaced: pending changes belong to the old
    // file.
    Sync();
    vars->Clear();
    DBFieldInfo::Clear();
    stream = s;
    journal.Unbind();
    unfinished.clear();
    if (!stream) {
        headerSize = 0;
        return 0;
    }
    // Replay may rewrite the header itself, so recovery has to come before the magic is checked.
    if (journal.Bind(stream) && !Recover(read_only)) {
        headerSize = 0;
        return 0;
    }
    if (!CheckMagic()) {
        stream->clear();
        // MatchInput consumes even the character that fails to match, so position 0 means the
        // stream is empty. Such a stream becomes a new database if writing is allowed; other
        // content is refused, not overwritten.
        const long pos = (long)stream->tellg();
        if (pos != 0 || read_only) {
            headerSize = 0;
            return 0;
        }
        SetDefaults();
        // Nothing is written yet; the flag makes the next Sync write the new header.
        SetChangedFlag(true);
        readOnly = false;
        return headerSize;
    }
    if (ReadInfo(stream) < 0) {
        headerSize = 0;
        return 0;
    }
    // Scanning may have stopped at the end of the file, and tellg returns -1 while the stream is
    // in a failed state.
    stream->clear();
    if (!SizeFitsText((long)stream->tellg())) {
        headerSize = 0;
        return 0;
    }
    savedHash = (long)Hash();
    readOnly = read_only;
    return headerSize;
}

// A complete journal belongs in the file: the writer that holds the file
// finishes it; a reader cannot, and refuses rather than read a file that
// may be half-written. A journal cut short never reached the file.
bool DBHeader::Recover(bool read_only)
{
    stream->clear();
    stream->seekg(0, std::ios::end);
    const long length = (long)stream->tellg();
    const DBJournalKind kind = journal.Load(length);
    if (kind == DBJnone) {
        if (!read_only)
            journal.Remove();  // an emptied one a killed writer left
        return true;
    }
    if (kind == DBJtorn) {
        if (!read_only) {
            dmessagef(DMCinfo, __FILE__, __LINE__, "Dropping unfinished database journal '%s'",
                      journal.Path());
            journal.Remove();
        }
        return true;
    }
    if (kind == DBJbad) {
        dmessagef(DMCdata, __FILE__, __LINE__, "Bad database journal '%s' (%s)", journal.Path(),
                  journal.Problem());
        return false;
    }
    if (read_only) {
        dmessagef(DMCdata, __FILE__, __LINE__,
                  "Database journal '%s' holds a sync not yet finished: open it for writing",
                  journal.Path());
        return false;
    }
    // A file put at the path since (a backup put back, another catalog)
    // is never written into: the journal goes aside, named.
    if (!journal.Belongs()) {
        std::string kept;
        if (!journal.KeepAside(&kept))
            return false;
        dmessagef(DMCdata, __FILE__, __LINE__,
                  "The journal of an unfinished write was made for another file than the one "
                  "now at '%s': that file was not written into, and the journal is kept as '%s'",
                  journal.FilePath().c_str(), kept.c_str());
        return true;
    }
    // Block images are placed by the header size, so a journal that does
    // not carry the header must agree with the file's.
    if (!journal.HasHeader()) {
        // CheckMagic positions the stream for ReadInfo, so the order of these tests matters. The
        // values read serve just this comparison and are cleared again; Attach reads the header
        // afresh afterwards.
        const bool same =
            CheckMagic() && ReadInfo(stream) >= 0 && headerSize == journal.HeaderSize();
        vars->Clear();
        DBFieldInfo::Clear();
        if (!same) {
            dmessagef(DMCdata, __FILE__, __LINE__, "Bad database journal '%s' (%s)",
                      journal.Path(), "header size differs from the file's");
            return false;
        }
    }
    if (!journal.Replay()) {
        if (journal.ReplayError() != 0)
            unfinished = std::string("an interrupted write cannot be finished: ") +
                         std::strerror(journal.ReplayError());
        return false;
    }
    // Reached after a successful replay. On failure the journal stays, so a later Attach can try
    // again.
    journal.Remove();
    dmessagef(DMCinfo, __FILE__, __LINE__, "Finished an interrupted sync from journal '%s'",
              journal.Path());
    return true;
}

// The header is formatted in memory first, so that one which no longer
// fits its region never overwrites the first block.
int DBHeader::Pending(std::string* bytes, long* hash) const
{
    if (!stream || headerSize <= 0)
        return -1;
    *hash = (long)Hash();
    // Tested before readOnly, so that syncing an unchanged read-only header succeeds while a
    // changed one fails.
    if (*hash == savedHash)
        return 0;
    if (readOnly)
        return -1;
    std::ostringstream text;
    text << kMagic;
    if (WriteInfo(&text, 0) < 0 || !text) {
        dmessage(DMCsystem, "Database header write error", __FILE__, __LINE__);
        return -1;
    }
    text << kClosing;
    *bytes = text.str();
    if ((long)bytes->size() > headerSize) {
        dmessage(DMCparameter, "Database header overflowed", __FILE__, __LINE__);
        return -1;
    }
    // Newlines fill the region to exactly headerSize bytes, which also wipes the tail of a longer
    // earlier text. With a size of 2000 and 1200 bytes of text, 800 are added.
    bytes->append((size_t)headerSize - bytes->size(), '\n');
    return 1;
}

bool DBHeader::WriteBytes(const std::string& bytes) const
{
    stream->clear();
    stream->seekp(0);
    stream->write(bytes.data(), (std::streamsize)bytes.size());
    // Flushing here brings a delayed write error to light before the caller records success.
    stream->flush();
    if (!*stream) {
        dmessage(DMCsystem, "Database header write error", __FILE__, __LINE__);
        return false;
    }
    return true;
}

bool DBHeader::Sync() const
{
    std::string bytes;
    long hash = 0;
    const int pending = Pending(&bytes, &hash);
    if (pending <= 0)
        return pending == 0;
    // The new bytes must be committed to the journal before the file is touched, so that Recover
    // can finish a write cut off halfway. If that fails, the file stays as it was.
    if (journal.Active() && !(journal.Begin(headerSize) &&
                              journal.Add(0, bytes.data(), bytes.size()) && journal.Commit()))
        return false;
    bool ok = WriteBytes(bytes);
    if (journal.Active() && !journal.Finish(ok))
        ok = false;
    // Updated on success alone, so a failed header is still seen as changed and tried again.
    if (ok)
        savedHash = hash;
    return ok;
}
