// The display-free text of a web album page: escaping, line breaking,
// path encoding, picture names, the info lines of a record, the option
// and info words, and the page's head, entries and end.
//
// Invariants:
// 1. The page is ASCII: text beyond it becomes numeric character
//    references ("&#252;") when it is valid UTF-8, "?" otherwise.
// 2. Every record-derived text reaches the page escaped: titles and the
//    fields of the info lines through fix4web, names, formats, makes,
//    models and user fields through plain entities (htmlEscape), paths in
//    src and href percent-encoded per segment.
// 3. Picture names are built from one path component of the File value
//    (exportLeafName), so they never leave the image folder.
#ifndef BV_WEBTEXT_H
#define BV_WEBTEXT_H

#include <cstdint>
#include <string>

class DBRecord;

// The option word of the web export dialog.
enum WebExportBits {
    WEB_TONEMAP = 0x1,
    WEB_HUMAN = 0x2,
    WEB_SAVEHDR = 0x4,
    WEB_LINKORIG = 0x8,
    WEB_TITLE = 0x10,
    WEB_DATE = 0x20,
    WEB_CAPTION = 0x40,
    WEB_SETTINGS = 0x80,
    WEB_FILEINFO = 0x100,
    WEB_ORIGIN = 0x200,
    WEB_OTHER = 0x400
};

// The info lines under each picture, one bit per line.
enum WebInfoFlags {
    WIF_TITLE = 0x1,
    WIF_DATE = 0x2,
    WIF_CAPTION = 0x4,
    WIF_SUBJECT = 0x8,
    WIF_OWNER = 0x10,
    WIF_KEYWORDS = 0x20,
    WIF_COMMENTS = 0x40,
    WIF_SIZE = 0x80,
    WIF_FORMAT = 0x100,
    WIF_LENGTH = 0x200,
    WIF_SOURCE = 0x400,
    WIF_EXPOSURE = 0x800,
    WIF_GLOBAL = 0x1000,
    WIF_USER = 0x2000,
    WIF_DEFAULT = 0x7
};

// Info word of the dialog's info boxes; a box gives all of its bits.
int webInfoFromBits(int bits);
// Dialog info boxes of an info word; a box is on when any of its bits is.
int webBitsFromInfo(int info);

// Title and caption escaping: quotes, apostrophes, grave accents, "&",
// "<", ">" to entities, "--" to "&mdash;", "-" to "&ndash;", other
// unprintable bytes to "?".
std::string fix4web(const std::string& text);
// Breaks text into lines after the word with which a line's letters reach
// 51; separators collapse to the first after each word.
void breakLine(std::string& text);
// Plain entities for "&", "<", ">", '"' and "'"; nothing else changes in
// ASCII but control bytes, which become "?".
std::string htmlEscape(const std::string& text);
// Each "/"-separated segment percent-encoded (letters, digits and "-._~"
// stay).
std::string percentEncodePath(const std::string& path);

// h: HashVal xor the hashes of the edit fields, modulo 4093. h2: HashVal
// alone, modulo 4093. Both unsigned.
uint32_t webImageHash(const DBRecord& rec);
uint32_t webCopyHash(const DBRecord& rec);
// "<base>_<kind><hhh>.<suffix>"; suffix empty: no dot.
std::string webPictureName(const std::string& base, char kind, uint32_t hash,
                           const std::string& suffix);
// B (File without suffix, at most 127 bytes) and the suffix of the File
// value's last component; false when the name is refused.
bool webBaseName(const char* file, std::string* base, std::string* suffix);

// Inline picture size in a box of bw by bh for an image of W by H.
void webInlineSize(int W, int H, int bw, int bh, int* w, int* h);
// Linked picture size in a box of lw by lh (0: full size); true when it
// is fitted (zoom-to-fit), false at full size and 1:1. lw or lh negative
// is no linked picture: the caller does not ask.
bool webLinkedSize(int W, int H, int lw, int lh, int* w, int* h);

// The info lines of flags for rec; caption is the record's album caption
// (may be null).
std::string webInfoLines(const DBRecord& rec, int flags, const char* caption);

// The page head with the title (escaped here) and the background colour.
std::string webPageHead(const std::string& title, const unsigned char rgb[3]);
// The page end with the creation time text.
std::string webPageEnd(const std::string& when);

// What one entry links, in page-relative paths (not yet encoded).
struct WebEntry {
    std::string inlinePath;
    std::string alt;        // B
    std::string file;       // the File value
    std::string copyPath;   // empty without a file copy
    std::string linkedPath; // empty without a linked picture
    bool copyIsLinked = false;
};
// The entry from its paragraph opening to the end of its info lines.
std::string webEntryHtml(const WebEntry& entry, const std::string& info);

#endif
