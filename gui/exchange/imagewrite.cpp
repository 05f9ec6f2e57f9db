/*
 * Offers formats and file names for a picture, writes it, and updates its database record to
 * describe the new file. The writers that accept the picture's color space form a list of offers,
 * and an index into that list stands for the format from the filter to the typed suffix. Output
 * goes to a temporary file in the target folder that is then renamed over the target, so a failed
 * write leaves an existing file as it was. errno is carried through the cleanup so that the reason
 * for a failure survives it.
 */
#include "imagewrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "cache.h"
#include "bvcompat.h"
#include "dmessage.h"
#include "filedialogs.h"
#include "pfileid.h"
#include "picache.h"
#include "system.h"

namespace {

// The order here is the order of the offers, and so decides which format is preselected when the
// record's own is not offered.
const struct {
    const IWInterface* writer;
    int kind;
    const char* name;
} kWriters[] = {
    {&IWInterfaceTIFF, FT_TIFF, "TIFF"},
    {&IWInterfaceRad, FT_RADIANCE, "Radiance"},
    {&IWInterfaceEXR, FT_EXR, "OpenEXR"},
    {&IWInterfaceJPEG, FT_JPEG, "JPEG"},
};

std::string WriterSuffix(const IWInterface* w)
{
    // Bounded by the field's size, so a suffix that fills it without a closing zero is not read
    // past its end.
    return std::string(w->suffix, strnlen(w->suffix, sizeof w->suffix));
}

// Every suffix a person may type for a writer's format, its own first.
const struct {
    const char* own;
    const char* other;
} kSuffixes[] = {{"tif", "tiff"}, {"jpg", "jpeg"}, {"hdr", "pic"}, {"exr", nullptr}};

// Whether the typed suffix (no dot) names the format whose own suffix is own.
bool SuffixOf(const char* typed, const std::string& own)
{
    if (strcasecmp(typed, own.c_str()) == 0)
        return true;
    // own must be spelled as in the table, while typed may be in either case: "JPEG" matches the
    // own suffix "jpg" through its second spelling.
    for (const auto& s : kSuffixes)
        if (own == s.own && s.other && strcasecmp(typed, s.other) == 0)
            return true;
    return false;
}

std::string Bounded(const char* text)
{
    return text ? std::string(text, strnlen(text, SAVE_NAME_MAX)) : std::string();
}

// Offset of the suffix's dot in the last component; npos for none.
size_t SuffixDot(const std::string& path)
{
    const size_t slash = path.rfind('/');
    // A dot in a folder name is no suffix: in "/a.b/photo" the name starts at 5 and the only dot
    // is at 2, so the answer is npos.
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.rfind('.');
    return dot == std::string::npos || dot < start ? std::string::npos : dot;
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // For "/photo.tif" the part before the slash is empty, so the root is named outright.
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A new file's mode: the replaced file's, else what the umask allows.
mode_t NewFileMode(const std::string& path)
{
    struct stat st;
    // Masking with 07777 keeps the permission bits and drops the file type.
    if (stat(path.c_str(), &st) == 0)
        return st.st_mode & 07777;
    return bv_created_file_mode();
}

// An empty temporary file beside path; empty when none can be made.
// " (the system's reason)", or "" when the system gave none.
std::string Reason(int err)
{
    return err ? std::string(" (") + std::strerror(err) + ")" : std::string();
}

// The file lies in the target's own folder because rename cannot cross file systems. mkstemp fills
// in the X's within name and creates the file, which reserves the name after the descriptor is
// closed. An empty result means failure, with errno from mkstemp.
std::string TempBeside(const std::string& path)
{
    std::string name = FolderOf(path) + "/.bvsave-XXXXXX";
    const int fd = mkstemp(&name[0]);
    if (fd < 0)
        return std::string();
    close(fd);
    return name;
}

bool CopyBytes(const char* from, const char* to)
{
    const int in = open(from, O_RDONLY);
    if (in < 0)
        return false;
    // There is no O_CREAT: the target must already exist, as the file from TempBeside does.
    const int out = open(to, O_WRONLY | O_TRUNC);
    bool ok = out >= 0;
    char block[65536];
    while (ok) {
        const ssize_t n = read(in, block, sizeof block);
        if (n == 0)
            break;
        ok = n > 0 && writeall(out, block, (size_t)n);
    }
    // Closing may overwrite errno, so the first error is kept. A failing close after a good copy
    // counts as a failure of its own, since some write errors appear only then.
    const int err = errno;
    if (out >= 0 && close(out) != 0 && ok) {
        ok = false;
    } else if (!ok) {
        errno = err;
    }
    const int kept = errno;
    close(in);
    errno = kept;
    return ok;
}

// Puts temp in place of path; removes temp when that fails.
bool Commit(const std::string& temp, const std::string& path)
{
    // The mode is set before the rename, while the old file is still there to take it from;
    // mkstemp grants access to the owner only.
    chmod(temp.c_str(), NewFileMode(path));
    if (rename(temp.c_str(), path.c_str()) == 0)
        return true;
    const int err = errno;
    unlink(temp.c_str());
    errno = err;
    return false;
}

// Reads the reader's whole picture at full size in its native space into
// wb; *buffer owns the pixels. false with the reason reported.
bool ReadWhole(_ImgReader* reader, _ImgWriteBuf* wb, _ImgColorSpace* cs, uchar** buffer)
{
    *cs = reader->cs;
    const int64_t pixel = ImgPixelSize(cs);
    const int64_t w = reader->xres, h = reader->yres;
    if (pixel <= 0 || w <= 0 || h <= 0 || !reader->ri->readRec)
        return false;
    // The row length must fit the int rowsize, and the second test divides so that the total size
    // cannot overflow.
    if (w * pixel > INT32_MAX || w * h > INT64_MAX / pixel) {
        dmessage(DMCmemory, "Image too large to read whole", __FILE__, __LINE__);
        return false;
    }
    *buffer = static_cast<uchar*>(CacheMalloc((unsigned long)(w * h * pixel), __FILE__, __LINE__));
    if (!*buffer)
        return false;
    _ImgReadBuf rb = {*cs, {0, (int)w, 0, (int)h}, 1, *buffer};
    // The reader may answer with a buffer or color space of its own. The result is accepted only
    // in the buffer given and with the same pixel size, for which the memory was measured.
    if (reader->ri->readRec(reader, &rb) != 0 || rb.buf != *buffer ||
        ImgPixelSize(&rb.cs) != pixel) {
        PreportReaderErr(reader);
        // Frees only the reader's replacement; *buffer stays with WriteImageFile, which frees it
        // on success and failure alike.
        if (rb.buf != *buffer)
            std::free(rb.buf);
        return false;
    }
    *cs = rb.cs;
    cs->cstatic = 0;
    wb->xres = (int)w;
    wb->yres = (int)h;
    wb->rowsize = (int)(w * pixel);
    wb->pixaspect = reader->pixaspect;
    wb->csp = cs;
    wb->img = *buffer;
    return true;
}

// Whether the reader's file can stand for the offer unchanged; for JPEG
// the requested quality becomes the file's own.
bool CanCopy(const DBRecord& rec, _ImgReader* reader, _ImgInfo* info, const WriterOffer& offer)
{
    const DBField& format = PDBgetField(rec, PDBFformat);
    if (format.GetNV() <= 0 || offer.encoding != format.GetString(0))
        return false;
    if (offer.encoding.compare(0, 5, "JPEG ") != 0)
        return true;
    _ImgInfo own = defImgInfo;
    // A JPEG is copied only if its quality is known and no higher than requested. With 90
    // requested, a file of quality 80 is copied and info then says 80, while one of 95 is encoded
    // again.
    if (!reader->ri->getInfo || reader->ri->getInfo(reader, &own) != 0 ||
        !(own.flags & IIFquality) || own.quality > info->quality)
        return false;
    info->quality = own.quality;
    return true;
}

void DescribeFile(DBRecord* rec, const WriterOffer& offer, const _ImgInfo& info,
                  const std::string& path, bool keepIdentity)
{
    const int hashField = PDBfieldIndex(*rec, PDBFhashval);
    const int sizeField = PDBfieldIndex(*rec, PDBFnbytes);
    const bool hasIdentity = rec->GetField(hashField) && rec->GetField(sizeField);
    int hash = 0, length = 0;
    // A copy has the same bytes, so a hash and size already in the record still hold and the file
    // need not be read again.
    if (!(keepIdentity && hasIdentity) && PhashFile(&hash, &length, path.c_str())) {
        rec->SetField(hashField, hash);
        rec->SetField(sizeField, length);
    }
    rec->SetField(PDBfieldIndex(*rec, PDBFfile), PgetFilename(path.c_str()));
    rec->SetField(PDBfieldIndex(*rec, PDBFlocation), FolderOf(path).c_str());
    rec->SetField(PDBfieldIndex(*rec, PDBFformat), offer.encoding.c_str());
    if (offer.encoding.compare(0, 5, "JPEG ") == 0)
        rec->SetField(PDBfieldIndex(*rec, PDBFquality), info.quality);
    const time_t t = getfiletime(path.c_str());
    if (t != 0)
        rec->SetField(PDBfieldIndex(*rec, PDBFmodtime), (int)t);
}

// Copies the reader's file to path; onto itself nothing is copied.
bool CopyFile(_ImgReader* reader, const std::string& path)
{
    // The file is already in place, so this counts as success and the record is still brought up
    // to date.
    if (SameFile(reader->file, path))
        return true;
    const std::string temp = TempBeside(path);
    if (temp.empty() || !CopyBytes(reader->file, temp.c_str())) {
        const int err = errno;
        if (!temp.empty())
            unlink(temp.c_str());
        dmessagef(DMCsystem, __FILE__, __LINE__, "Cannot copy '%s' to '%s'%s", reader->file,
                  path.c_str(), Reason(err).c_str());
        // Reporting may change errno, so it is set again for the caller.
        errno = err;
        return false;
    }
    return Commit(temp, path);
}

bool WriteFile(const WriterOffer& offer, const _ImgWriteBuf& wb, const std::string& path)
{
    const std::string temp = TempBeside(path);
    // The writer sees only the temporary name; a result of 0 or less is a failure, and the partial
    // file is removed.
    const bool ok = !temp.empty() && offer.writer->writeImage(temp.c_str(), &wb) > 0;
    if (!ok) {
        const int err = errno;
        if (!temp.empty())
            unlink(temp.c_str());
        dmessagef(DMCdata, __FILE__, __LINE__, "Error writing image '%s'%s", path.c_str(),
                  Reason(err).c_str());
        errno = err;
        return false;
    }
    return Commit(temp, path);
}

} // namespace

std::vector<WriterOffer> OfferWriters(const _ImgColorSpace* cs, int quality)
{
    std::vector<WriterOffer> offers;
    for (const auto& w : kWriters) {
        // The writer's answer names the encoding it would use; null or empty means that it cannot
        // take this color space.
        const char* name = w.writer->supportedCS ? w.writer->supportedCS(cs, quality) : nullptr;
        if (name && *name)
            offers.push_back({w.writer, w.kind, name, WriterSuffix(w.writer)});
    }
    return offers;
}

// Finds the offer whose encoding equals format exactly. A null or unmatched format gives the first
// offer, and an empty list gives -1.
int PreselectWriter(const std::vector<WriterOffer>& offers, const char* format)
{
    for (size_t i = 0; format && i < offers.size(); ++i)
        if (offers[i].encoding == format)
            return (int)i;
    return offers.empty() ? -1 : 0;
}

// A recognized suffix overrules the chosen filter: "shot.jpeg" typed with TIFF chosen gives the
// JPEG offer if there is one. A missing or unknown suffix keeps chosen.
int OfferForTypedName(const std::vector<WriterOffer>& offers, const std::string& typed, int chosen)
{
    const size_t dot = SuffixDot(typed);
    if (dot == std::string::npos)
        return chosen;
    for (size_t i = 0; i < offers.size(); ++i)
        if (SuffixOf(typed.c_str() + dot + 1, offers[i].suffix))
            return (int)i;
    return chosen;
}

// Explains a suffix that belongs to a known writer but not to an offer. The result is empty when
// there is nothing to explain: no suffix, an offered one, or one no writer uses.
std::string UnofferedFormat(const std::vector<WriterOffer>& offers, const std::string& typed)
{
    const size_t dot = SuffixDot(typed);
    if (dot == std::string::npos || OfferForTypedName(offers, typed, -1) >= 0)
        return std::string();
    for (const auto& w : kWriters)
        if (SuffixOf(typed.c_str() + dot + 1, WriterSuffix(w.writer))) {
            if (w.writer == &IWInterfaceEXR || w.writer == &IWInterfaceRad)
                return "OpenEXR and Radiance are offered for HDR pictures only";
            return std::string(w.name) + " cannot hold this picture";
        }
    return std::string();
}

std::string SaveFilter(const std::vector<WriterOffer>& offers)
{
    std::string filter;
    for (const WriterOffer& o : offers) {
        if (!filter.empty())
            filter += "|";
        // Each offer adds one description and pattern pair, such as "X (*.tif)|*.tif" for an
        // encoding X, so the filter's index is also the index into offers.
        filter += o.encoding + " (*." + o.suffix + ")|*." + o.suffix;
    }
    return filter;
}

std::string DefaultSaveName(const char* file, const std::string& suffix)
{
    if (!file)
        return "Untitled." + suffix;
    const std::string name = Bounded(file);
    const size_t dot = SuffixDot(name);
    // With suffix "jpg", "beach.jpeg" is kept as it is, while "beach.tif" becomes "beach.jpg".
    // SavePathWithSuffix, given a typed name, adds to it and replaces nothing.
    if (dot != std::string::npos && SuffixOf(name.c_str() + dot + 1, suffix))
        return name;
    return PathWithSuffix(name, suffix);
}

std::string SavePathWithSuffix(const std::string& typed, const std::string& suffix)
{
    const size_t dot = SuffixDot(typed);
    if (dot != std::string::npos && SuffixOf(typed.c_str() + dot + 1, suffix))
        return typed;
    // What follows a dot of another kind is the person's name ("Trip 1.5",
    // "q.png"): kept, and the format said by the suffix added.
    if (dot + 1 == typed.size())
        return typed + suffix;
    // "photo" comes here too: npos + 1 wraps to 0, which differs from the size of a name that is
    // not empty.
    return typed + "." + suffix;
}

std::string FolderProblem(const std::string& path)
{
    const std::string folder = FolderOf(path);
    struct stat st;
    if (stat(folder.c_str(), &st) != 0)
        return std::strerror(errno);
    if (!S_ISDIR(st.st_mode))
        return std::strerror(ENOTDIR);
    // Root passes the mode bits but not a read-only or virtual file system.
    const std::string probe = TempBeside(path);
    // Making a real file is the test, and errno still holds the reason when it fails.
    if (probe.empty())
        return std::strerror(errno);
    unlink(probe.c_str());
    return std::string();
}

std::string PathWithSuffix(const std::string& path, const std::string& suffix)
{
    const size_t dot = SuffixDot(path);
    return (dot == std::string::npos ? path : path.substr(0, dot)) + "." + suffix;
}

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat sa, sb;
    // Device and inode are compared, not names, so links to one file count as the same. If either
    // path cannot be read by stat, the answer is false.
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// img is written when given; otherwise the reader's file is copied if CanCopy allows it, or else
// read whole and encoded. rec changes only after the file is in place, but info may already have
// taken the file's own quality.
bool WriteImageFile(DBRecord* rec, const _ImgStruct* img, _ImgReader* reader, _ImgInfo* info,
                    const WriterOffer& offer, const std::string& path)
{
    if (!rec || !info || (!img && !reader))
        return false;
    // Cleared so that a failure that sets no errno is not reported with an older reason.
    errno = 0;
    _ImgWriteBuf wb;
    _ImgColorSpace cs;
    uchar* buffer = nullptr;
    const bool copy = !img && CanCopy(*rec, reader, info, offer);
    bool ok;
    if (copy) {
        ok = CopyFile(reader, path);
    } else {
        if (img)
            ok = PsetWriteBuf(&wb, img) != 0;
        else
            ok = ReadWhole(reader, &wb, &cs, &buffer);
        wb.info = *info;
        ok = ok && WriteFile(offer, wb, path);
    }
    const int err = errno;
    std::free(buffer);
    if (!ok) {
        errno = err;
        return false;
    }
    dmessagef(DMCinfo, __FILE__, __LINE__, "Image written to '%s'", path.c_str());
    // Must follow the write, because the hash, size and time are taken from the finished file.
    DescribeFile(rec, offer, *info, path, copy);
    return true;
}
