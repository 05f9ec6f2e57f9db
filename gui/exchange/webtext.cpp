/*
 * Produces the pieces of an album's HTML page as strings and works out the names and sizes of its
 * pictures. Text from a record goes through escapeWith, which fix4web and htmlEscape share with
 * different entity rules, while paths go through percentEncodePath. webInfoLines collects the
 * lines that its flag word asks for, and webEntryHtml places that finished HTML under the picture
 * without escaping it again. A page is webPageHead, then the entries, then webPageEnd. Nothing but
 * constant tables outlives a call.
 */
#include "webtext.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "dbase.h"
#include "exportnames.h"
#include "main.h"
#include "quorvex.h"

namespace {

// Dialog box bit and the info bits it stands for.
const struct {
    int box;
    // The masks are sums of WebInfoFlags: 0x2078 is subject, owner, keywords, comments and user
    // fields, 0x380 is size, format and length, and 0x1c00 is source, exposure and global.
    // WIF_USER belongs to two boxes, so it turns both on in webBitsFromInfo.
    int info;
} kInfoBoxes[] = {
    {WEB_TITLE, WIF_TITLE},       {WEB_DATE, WIF_DATE},         {WEB_CAPTION, WIF_CAPTION},
    {WEB_SETTINGS, 0x2078},       {WEB_FILEINFO, 0x380},        {WEB_ORIGIN, 0x1c00},
    {WEB_OTHER, WIF_USER},
};

// Length of the valid UTF-8 sequence at s (n bytes left) and its code
// point; 0 when it is not one.
int utf8Sequence(const unsigned char* s, size_t n, unsigned* code)
{
    int len;
    unsigned c;
    // 0xc0 and 0xc1 could only begin overlong forms and bytes above 0xf4 only codes past 0x10ffff,
    // so they are refused as lead bytes, as is a stray continuation byte.
    if (s[0] >= 0xc2 && s[0] <= 0xdf) {
        len = 2;
        c = s[0] & 0x1f;
    } else if (s[0] >= 0xe0 && s[0] <= 0xef) {
        len = 3;
        c = s[0] & 0x0f;
    } else if (s[0] >= 0xf0 && s[0] <= 0xf4) {
        len = 4;
        c = s[0] & 0x07;
    } else {
        return 0;
    }
    // Must come before the loop, which would otherwise read past the end of a sequence cut short.
    if (size_t(len) > n)
        return 0;
    for (int i = 1; i < len; ++i) {
        if ((s[i] & 0xc0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: for 0xc3 0xbc, c starts as 3 and becomes 3 * 64 +
        // 60 = 252.
        c = c << 6 | (s[i] & 0x3f);
    }
    // Smallest code point that needs each length, indexed by len. A smaller one is an overlong
    // form: 0xe0 0x80 0x80 decodes to 0, below 0x800, and is refused. Surrogates are refused too,
    // since they are not characters.
    const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < least[len] || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
        return 0;
    *code = c;
    return len;
}

// Bytes beyond ASCII at text[*i]: a reference or "?"; advances *i past
// what it took.
void appendBeyondAscii(std::string* out, const std::string& text, size_t* i)
{
    unsigned code;
    const int len = utf8Sequence(reinterpret_cast<const unsigned char*>(text.data()) + *i,
                                 text.size() - *i, &code);
    if (len == 0) {
        *out += '?';
        // Only one byte is skipped, so valid text right after a bad byte is still decoded.
        ++*i;
        return;
    }
    *out += "&#" + std::to_string(code) + ";";
    *i += len;
}

// Escapes text byte by byte: bytes beyond ASCII become references or
// "?", unprintable ASCII "?"; special may replace an ASCII byte at *i
// (true when it did, *i moved past what it took).
template <class Special> std::string escapeWith(const std::string& text, Special special)
{
    std::string out;
    // The loop has no step of its own: each branch moves i, and a special that returned true
    // without moving it would loop forever.
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = text[i];
        if (c >= 0x80) {
            appendBeyondAscii(&out, text, &i);
        } else if (!special(&out, text, &i)) {
            // Tabs and line ends are below 0x20, so they also become "?" unless special takes
            // them.
            out += c >= 0x20 && c < 0x7f ? char(c) : '?';
            ++i;
        }
    }
    return out;
}

// The entity of c from a table of (character, entity) pairs.
bool appendEntity(std::string* out, char c, const char* const (*table)[2], int n, size_t* i)
{
    for (int k = 0; k < n; ++k)
        if (table[k][0][0] == c) {
            *out += table[k][1];
            ++*i;
            return true;
        }
    return false;
}

bool isSeparator(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Value i of a string field, or null when the field has fewer values or another type. Callers test
// for null before use.
const char* fieldText(const DBRecord& rec, PDBFieldID id, int i = 0)
{
    const DBField& f = PDBgetField(rec, id);
    return f.GetNV() > i && f.GetDT() == DBDTstring ? f.GetString(i) : nullptr;
}

// On false *value is left unset, so callers read it only behind a true result, as the && chains
// below do.
bool fieldNumber(const DBRecord& rec, PDBFieldID id, double* value)
{
    const DBField& f = PDBgetField(rec, id);
    if (f.GetNV() == 0)
        return false;
    if (f.GetDT() == DBDTint)
        *value = f.GetInt(0);
    else if (f.GetDT() == DBDTfloat)
        *value = f.GetFloat(0);
    else
        return false;
    return true;
}

// A number in the stream's default form.
std::string plainNumber(double value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

// size is what the formatter is told and must not exceed the 64 bytes of buffer; the callers pass
// 8, 12, 16 or 64. A field without a value, a null result and an empty text all give an empty
// string, which callers take as nothing to show.
std::string formatted(char* (*formatter)(char*, int, const DBField&), const DBField& value,
                      int size)
{
    char buffer[64];
    if (value.GetNV() == 0 || !formatter(buffer, size, value) || !*buffer)
        return std::string();
    return buffer;
}

std::string degrees(double value, char positive, char negative)
{
    char text[64];
    snprintf(text, sizeof text, "%.6f&deg; %c", value > 0 ? value : 0.0 - value,
             value > 0 ? positive : negative);
    return text;
}

// Inserts label and text as they are, so the caller has to escape the text first.
std::string lineOf(const char* label, const std::string& text)
{
    return std::string("<i>") + label + "</i> " + text + "<br>\n";
}

// With eachLine every value gets its own labelled and broken line; otherwise the values share one
// line, separated by ", ". At most 32 values are shown. Each is escaped before joining, so the
// markup added here stays intact.
void appendValues(std::string* out, const DBRecord& rec, PDBFieldID id, const char* label,
                  bool eachLine)
{
    const DBField& f = PDBgetField(rec, id);
    if (f.GetNV() == 0 || f.GetDT() != DBDTstring)
        return;
    const int n = f.GetNV() < 32 ? f.GetNV() : 32;
    std::string joined;
    for (int i = 0; i < n; ++i) {
        std::string value = fix4web(f.GetString(i));
        if (eachLine) {
            breakLine(value);
            *out += lineOf(label, value);
        } else {
            joined += (i ? ", " : "") + value;
        }
    }
    if (!eachLine)
        *out += lineOf(label, joined);
}

// Needs both exposure time and aperture and returns an empty string without either. Speed, flash
// and white balance are added only when present, which gives a text such as "t @ a, ASA 100".
std::string exposureLine(const DBRecord& rec)
{
    const DBField& time = PDBgetField(rec, PDBFexptime);
    const DBField& aperture = PDBgetField(rec, PDBFaperture);
    const std::string t = formatted(PDBformatExposure, time, 12);
    const std::string a = formatted(PDBformatAperture, aperture, 8);
    if (time.GetNV() == 0 || aperture.GetNV() == 0)
        return std::string();
    std::string text = htmlEscape(t) + " @ " + htmlEscape(a);
    double asa;
    if (fieldNumber(rec, PDBFasa, &asa))
        text += ", ASA " + plainNumber(asa);
    const std::string flash = formatted(PDBformatFlash, PDBgetField(rec, PDBFflash), 16);
    if (!flash.empty())
        text += ", Flash " + htmlEscape(flash);
    const std::string white = formatted(PDBformatWhiteBal, PDBgetField(rec, PDBFwhitebal), 16);
    if (!white.empty())
        text += ", White balance " + htmlEscape(white);
    return lineOf("Exposure", text);
}

std::string globalLines(const DBRecord& rec)
{
    std::string out;
    const std::string gmt = formatted(PDBformatDate, PDBgetField(rec, PDBFgmtdate), 64);
    if (!gmt.empty())
        out += lineOf("GMT", htmlEscape(gmt));
    double lat, lon, alt, bearing;
    // A position is shown only when both coordinates are numbers, and the altitude only as part of
    // that line. The sight bearing stands on its own.
    if (fieldNumber(rec, PDBFlatitude, &lat) && fieldNumber(rec, PDBFlongitude, &lon)) {
        std::string text = degrees(lat, 'N', 'S') + " latitude " + degrees(lon, 'E', 'W') +
                           " longitude ";
        if (fieldNumber(rec, PDBFaltitude, &alt))
            text += plainNumber(alt) + " meters altitude";
        out += lineOf("GPS", text);
    }
    if (fieldNumber(rec, PDBFbearing, &bearing))
        out += lineOf("Sight bearing", plainNumber(bearing) + "&deg; East of North");
    return out;
}

// Lists the user-defined fields that may be edited and have a value in this record. One buffer
// serves all fields, and c_str() ends each value at its first null, so remains of a longer earlier
// value do not show.
std::string userFieldLines(const DBRecord& rec)
{
    std::string out;
    std::string value(8192, '\0');
    for (int i = 0; i < rec.GetNFields(); ++i) {
        const DBFDetails* details = rec.GetFieldDetails(i);
        if (!details || !(details->flags & DBF_USERDEF) || (details->flags & DBF_NOEDIT) ||
            !rec.GetField(i))
            continue;
        const char* name = rec.GetFieldName(i);
        if (!rec.FormatField(i, &value[0], int(value.size())))
            continue;
        out += std::string("<i>") + htmlEscape(name ? name : "") + "</i> " +
               htmlEscape(value.c_str()) + "<br>\n";
    }
    return out;
}

std::string sizeLines(const DBRecord& rec, int flags)
{
    std::string out;
    double x, y, n;
    // The flag is tested first and the numbers only after both lookups succeed, so x and y are
    // never read unset.
    if ((flags & WIF_SIZE) && fieldNumber(rec, PDBFxsize, &x) && fieldNumber(rec, PDBFysize, &y))
        out += lineOf("Size", plainNumber(x) + "x" + plainNumber(y) + " pixels");
    const char* format = fieldText(rec, PDBFformat);
    if ((flags & WIF_FORMAT) && format)
        out += lineOf("Format", htmlEscape(format));
    if ((flags & WIF_LENGTH) && fieldNumber(rec, PDBFnbytes, &n))
        out += lineOf("Length", plainNumber(n) + " bytes");
    const char* make = fieldText(rec, PDBFmake);
    const char* model = fieldText(rec, PDBFmodel);
    if ((flags & WIF_SOURCE) && make && model)
        out += lineOf("Source", htmlEscape(make) + " " + htmlEscape(model));
    return out;
}

} // namespace

int webInfoFromBits(int bits)
{
    int info = 0;
    for (const auto& box : kInfoBoxes)
        if (bits & box.box)
            info |= box.info;
    return info;
}

// Not the inverse of webInfoFromBits: WIF_OWNER alone turns on WEB_SETTINGS, and converting that
// back gives all of 0x2078.
int webBitsFromInfo(int info)
{
    int bits = 0;
    for (const auto& box : kInfoBoxes)
        if (info & box.info)
            bits |= box.box;
    return bits;
}

// Apply it once only: a second pass would turn "&amp;" into "&amp;amp;". Hyphens are taken in
// pairs from the left, so "---" becomes "&mdash;&ndash;".
std::string fix4web(const std::string& text)
{
    return escapeWith(text, [](std::string* out, const std::string& t, size_t* i) {
        static const char* const entities[][2] = {{"\"", "&quot;"}, {"'", "&rsquo;"},
                                                  {"`", "&lsquo;"}, {"&", "&amp;"},
                                                  {"<", "&lt;"},    {">", "&gt;"}};
        if (t[*i] == '-') {
            const bool pair = *i + 1 < t.size() && t[*i + 1] == '-';
            *out += pair ? "&mdash;" : "&ndash;";
            *i += pair ? 2 : 1;
            return true;
        }
        return appendEntity(out, t[*i], entities, 6, i);
    });
}

// Copies word by word and drops separators at both ends. With words of 30, 25 and 4 bytes, the
// count is 30 after the first, so its separator stays; the second makes it 55, so a newline
// follows and the count restarts. Separators are not counted, but the bytes of entities are. A
// browser shows the newline as a space, so only the page source is broken into lines.
void breakLine(std::string& text)
{
    std::string out;
    size_t count = 0;
    size_t i = 0;
    while (i < text.size() && isSeparator(text[i]))
        ++i;
    while (i < text.size()) {
        const size_t start = i;
        while (i < text.size() && !isSeparator(text[i]))
            ++i;
        const size_t length = i - start;
        out.append(text, start, length);
        if (i == text.size())
            break;
        const char separator = text[i];
        while (i < text.size() && isSeparator(text[i]))
            ++i;
        if (i == text.size())
            break;
        count += length;
        if (count <= 50) {
            out += separator;
        } else {
            out += '\n';
            count = 0;
        }
    }
    text = out;
}

// Unlike fix4web it leaves hyphens and grave accents alone, so file names and formatted values
// read exactly as stored.
std::string htmlEscape(const std::string& text)
{
    return escapeWith(text, [](std::string* out, const std::string& t, size_t* i) {
        static const char* const entities[][2] = {
            {"&", "&amp;"}, {"<", "&lt;"}, {">", "&gt;"}, {"\"", "&quot;"}, {"'", "&#39;"}};
        return appendEntity(out, t[*i], entities, 5, i);
    });
}

std::string percentEncodePath(const std::string& path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // c must be unsigned: a negative char would be out of range for isalnum and would index hex
    // below its start. "a b/c#1" becomes "a%20b/c%231".
    for (unsigned char c : path) {
        if (isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

uint32_t webCopyHash(const DBRecord& rec)
{
    const DBField& f = PDBgetField(rec, PDBFhashval);
    // The cast makes the remainder unsigned: a stored -1 counts as 4294967295 and gives 2303. A
    // missing or non-integer hash counts as 0.
    const uint32_t value = f.GetNV() && f.GetDT() == DBDTint ? uint32_t(f.GetInt(0)) : 0;
    return value % 4093;
}

uint32_t webImageHash(const DBRecord& rec)
{
    const DBField& f = PDBgetField(rec, PDBFhashval);
    uint32_t value = f.GetNV() && f.GetDT() == DBDTint ? uint32_t(f.GetInt(0)) : 0;
    // The edit fields are mixed in so that changing the crop or the orientation normally changes
    // the picture's name, which webCopyHash leaves out because it ignores edits. Different edits
    // can still share a remainder.
    for (PDBFieldID id : {PDBFcrop, PDBForient, PDBFflip, PDBFredeye, PDBFspotexp})
        value ^= uint32_t(PDBgetField(rec, id).Hash(31));
    return value % 4093;
}

std::string webPictureName(const std::string& base, char kind, uint32_t hash,
                           const std::string& suffix)
{
    char tail[16];
    // The remainder is at most 4092, or FFC, so three digits are enough and tail has room to
    // spare. Base "img", kind 'h', hash 255 and suffix "jpg" give "img_h0FF.jpg".
    snprintf(tail, sizeof tail, "_%c%03X", kind, unsigned(hash % 4093));
    return base + tail + (suffix.empty() ? "" : "." + suffix);
}

// Leaves both outputs untouched when the name is refused. The last dot divides: "a.b.jpg" gives
// "a.b" and "jpg". A dot in first place does not count, so ".jpg" is all base with no suffix.
bool webBaseName(const char* file, std::string* base, std::string* suffix)
{
    std::string leaf;
    if (!exportLeafName(file, &leaf))
        return false;
    const size_t dot = leaf.rfind('.');
    const bool hasSuffix = dot != std::string::npos && dot > 0;
    *suffix = hasSuffix ? leaf.substr(dot + 1) : std::string();
    *base = hasSuffix ? leaf.substr(0, dot) : leaf;
    if (base->size() > 127)
        base->resize(127);
    return true;
}

void webInlineSize(int W, int H, int bw, int bh, int* w, int* h)
{
    *w = bw;
    *h = bh;
    if (W < 1 || H < 1)
        return;
    // Compares the proportions by cross-multiplying in 64 bits, which avoids both rounding and int
    // overflow. For 3000 by 2000 in a box of 160 by 160, 320000 is below 480000, so the height
    // becomes 160 * 2000 / 3000 = 106.
    if (int64_t(bw) * H < int64_t(W) * bh)
        *h = int(int64_t(bw) * H / W);
    if (H < *h)
        *h = H;
}

bool webLinkedSize(int W, int H, int lw, int lh, int* w, int* h)
{
    // Pictures are only ever reduced: one that already fits keeps its size. In a box of 800 by
    // 800, 3000 by 2000 becomes 800 by 533 and 2000 by 3000 becomes 533 by 800, the fraction being
    // cut off.
    if (lw >= 1 && lh >= 1 && (W > lw || H > lh)) {
        *w = lw;
        *h = lh;
        if (H < W)
            *h = int(int64_t(lw) * H / W);
        else
            *w = int(int64_t(lh) * W / H);
        return true;
    }
    *w = W;
    *h = H;
    return false;
}

// The lines come in the fixed order of the code, whatever the flags. A line whose field is missing
// is left out without a gap.
std::string webInfoLines(const DBRecord& rec, int flags, const char* caption)
{
    std::string out;
    const char* title = fieldText(rec, PDBFtitle);
    if ((flags & WIF_TITLE) && title)
        out += "<b>" + fix4web(title) + "</b><br>\n";
    if ((flags & WIF_CAPTION) && caption && *caption) {
        std::string text = fix4web(caption);
        // Has to follow the escaping: fix4web would turn the newlines that breakLine inserts into
        // "?".
        breakLine(text);
        out += text + "<br>\n";
    }
    const std::string date = formatted(PDBformatDate, PDBgetField(rec, PDBFcapdate), 64);
    if ((flags & WIF_DATE) && !date.empty())
        out += lineOf("Captured", htmlEscape(date));
    const char* subject = fieldText(rec, PDBFsubject);
    if ((flags & WIF_SUBJECT) && subject)
        out += lineOf("Subject", fix4web(subject));
    const char* owner = fieldText(rec, PDBFowner);
    if ((flags & WIF_OWNER) && owner)
        out += lineOf("Owner", fix4web(owner));
    if (flags & WIF_KEYWORDS)
        appendValues(&out, rec, PDBFkeyword, "Keywords", false);
    if (flags & WIF_COMMENTS)
        appendValues(&out, rec, PDBFcomment, "Comment", true);
    out += sizeLines(rec, flags);
    if (flags & WIF_EXPOSURE)
        out += exposureLine(rec);
    if (flags & WIF_GLOBAL)
        out += globalLines(rec);
    if (flags & WIF_USER)
        out += userFieldLines(rec);
    return out;
}

std::string webPageHead(const std::string& title, const unsigned char rgb[3])
{
    const std::string t = fix4web(title);
    // Six digits and the closing null fit: {255, 128, 0} gives "FF8000".
    char colour[8];
    snprintf(colour, sizeof colour, "%02X%02X%02X", rgb[0], rgb[1], rgb[2]);
    std::string out = std::string("<HTML>\n<HEAD>\n<! Web page created by ") + gName + " >\n";
    // An empty title leaves out both the TITLE element and the heading below.
    if (!t.empty())
        out += "<TITLE>" + t + "</TITLE>\n";
    out += std::string("</HEAD>\n<BODY bgcolor=#") + colour + ">\n";
    if (!t.empty())
        out += "\n<H1>" + t + "</H1>\n";
    return out;
}

std::string webPageEnd(const std::string& when)
{
    return "\n<P>\n<i>Page created " + htmlEscape(when) + "</i></P>\n</BODY>\n</HTML>\n";
}

namespace {

// A quote in the path becomes "%22" and one in alt "&quot;", so neither can end its attribute
// early.
std::string imageTag(const WebEntry& e)
{
    return "<IMG src=\"" + percentEncodePath(e.inlinePath) + "\" alt=\"" + htmlEscape(e.alt) +
           "\" align=\"top\" border=\"0\">";
}

// Leaves the A element open; whoever calls it must add "</A>".
std::string linkOpen(const std::string& target)
{
    return "<A href=\"" + percentEncodePath(target) + "\">";
}

const char* const kBreak = "<BR clear=\"all\">";

std::string fileLine(const WebEntry& e)
{
    if (e.copyPath.empty())
        return htmlEscape(e.file) + kBreak + "\n";
    return linkOpen(e.copyPath) + "\n" + htmlEscape(e.file) + "</A>" + kBreak + "\n";
}

} // namespace

// Takes one of three forms. A linked copy puts picture and file name inside one link. Without a
// linked picture the image is plain, and with one the image links to it; in both of these fileLine
// links the name to the copy if there is one. info must already be HTML, as webInfoLines returns
// it.
std::string webEntryHtml(const WebEntry& e, const std::string& info)
{
    std::string out = "\n<P>\n";
    if (e.copyIsLinked && !e.copyPath.empty())
        return out + linkOpen(e.copyPath) + "\n" + imageTag(e) + "\n" + htmlEscape(e.file) +
               "</A>" + kBreak + "\n" + info;
    if (e.linkedPath.empty())
        return out + imageTag(e) + "\n" + fileLine(e) + info;
    return out + linkOpen(e.linkedPath) + "\n" + imageTag(e) + "</A>\n" + fileLine(e) + info +
           "</P>";
}
