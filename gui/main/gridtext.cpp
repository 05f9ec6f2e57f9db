/*
 * Turns record fields into the strings the thumbnail grid paints, and remembers how earlier
 * captions were shortened. A caption starts in GridCaptionSource, which reads the title, or else
 * the file name, through FormatFieldWhole; CutToWidth shortens it with widths supplied by a
 * measuring function. CaptionCuts lets that measuring be skipped: Find answers from cuts that Keep
 * accepted earlier. The info card takes a separate path, in which InfoCardText passes one string
 * through the Add functions in display order, and fields the record lacks add nothing.
 */
#include "gridtext.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <wx/intl.h>

#include "bv_select.h"
#include "dbase.h"
#include "picache.h"
#include "quorvex.h"

std::string FormatFieldWhole(const DBRecord& record, int i, int size)
{
    // A size of 1 has room for the terminator alone, so it yields no text, as a negative index
    // does.
    if (i < 0 || size <= 1)
        return std::string();
    std::vector<char> buffer(size_t(size), '\0');
    const char* text = record.FormatField(i, buffer.data(), size);
    if (!text)
        return std::string();
    std::string out(text, strnlen(text, size_t(size)));
    // Text shorter than size - 1 bytes did not fill the buffer, so its end needs no repair.
    if (int(out.size()) < size - 1)
        return out;
    // A full buffer may end inside a character: drop its lead and
    // continuation bytes when fewer arrived than the lead announces.
    size_t lead = out.size();
    int continuation = 0;
    while (lead > 0 && continuation < 4 && (uint8_t(out[lead - 1]) & 0xC0) == 0x80) {
        --lead;
        ++continuation;
    }
    if (lead == 0)
        return out;
    const uint8_t c = uint8_t(out[lead - 1]);
    const int needed = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    // With size 5, "abcé" can arrive as 61 62 63 C3. C3 announces one continuation byte and none
    // came, so the text goes back to "abc".
    if (c >= 0xC0 && continuation < needed)
        out.resize(lead - 1);
    return out;
}

wxString GridCaptionSource(const DBRecord& record, int picSize)
{
    // The picture side in pixels doubles as the byte limit, so a smaller cell formats less text.
    const int size = picSize < CAPTION_BUFFER_MAX ? picSize : CAPTION_BUFFER_MAX;
    std::string text = FormatFieldWhole(record, PDBfieldIndex(record, PDBFtitle), size);
    if (text.empty()) {
        text = FormatFieldWhole(record, PDBfieldIndex(record, PDBFfile), size);
        // A name is one line: a line break in it would draw below the cell.
        std::replace_if(text.begin(), text.end(),
                        [](char c) { return (unsigned char)c < 0x20 || c == 0x7f; }, ' ');
    }
    return SelDisplayText(text.c_str());
}

wxString CutToWidth(const wxString& text, int width, const PartialWidths& widths)
{
    if (text.empty())
        return text;
    const std::vector<int> w = widths(text);
    if (w.empty() || w.back() <= width)
        return text;
    size_t k = 0;
    // Six characters of 10 pixels each in a width of 45: four fit, k is 4, and the result is the
    // first two characters and "..". The dots stand in for two characters that fitted; their own
    // width is not measured.
    while (k < w.size() && w[k] <= width)
        ++k;
    return (k >= 2 ? text.Left(k - 2) : wxString()) + "..";
}

namespace {

bool PrintableAscii(const wxString& text)
{
    for (const wxUniChar c : text)
        if (c.GetValue() < 0x20 || c.GetValue() > 0x7e)
            return false;
    return !text.empty();
}

} // namespace

bool CaptionCuts::Find(const wxString& text, int width, CaptionCut* cut) const
{
    if (kept.empty() || !PrintableAscii(text))
        return false;
    // Kept beginnings always had more text after them, so a match must leave at least one
    // character of text over. PrintableAscii has already refused an empty text, so the subtraction
    // cannot wrap.
    const size_t most = std::min(longest, text.length() - 1);
    for (size_t n = shortest; n <= most; ++n) {
        const auto at = kept.find(std::make_pair(width, text.Left(n)));
        if (at != kept.end()) {
            *cut = at->second;
            return true;
        }
    }
    return false;
}

void CaptionCuts::Keep(const wxString& text, int width, const std::vector<int>& widths,
                       const CaptionCut& cut)
{
    if (cut.shown == text || !PrintableAscii(text) || widths.size() != text.length() ||
        widths[0] <= 0)
        return;
    for (size_t i = 1; i < widths.size(); ++i)
        if (widths[i] <= widths[i - 1])
            return;
    size_t k = 0;
    while (k < widths.size() && widths[k] <= width)
        ++k;
    // If 10 characters fit, n is 13: those 10, the first that does not fit, and the AFTER
    // characters behind it. A text of 13 characters is then refused and one of 14 is kept.
    const size_t n = k + 1 + AFTER;
    if (n >= text.length())
        return;
    if (kept.size() >= KEPT)
        Clear();
    // The key holds the width but no font, so an entry is valid only for the font it was measured
    // in.
    kept[std::make_pair(width, text.Left(n))] = cut;
    // Clear leaves shortest at 0, which std::min would never raise, so a sole entry sets it
    // outright.
    shortest = kept.size() == 1 ? n : std::min(shortest, n);
    longest = std::max(longest, n);
}

void CaptionCuts::Clear()
{
    kept.clear();
    shortest = longest = 0;
}

namespace {

wxString Text(const DBField& f, int i = 0)
{
    return SelDisplayText(f.GetString(i));
}

bool HasText(const DBField& f) { return f.GetNV() > 0 && f.GetDT() == DBDTstring; }
bool HasInt(const DBField& f) { return f.GetNV() > 0 && f.GetDT() == DBDTint; }

void AddTextLines(wxString* out, const DBRecord& r)
{
    const struct {
        PDBFieldID id;
        const char* format;
    } lines[] = {
        {PDBFfile, "File '%s'\n"},
        {PDBFlocation, "Folder '%s'\n"},
        {PDBFsubject, "Subject: %s\n"},
        {PDBFtitle, "Title: %s\n"},
    };
    for (const auto& line : lines) {
        const DBField& f = PDBgetField(r, line.id);
        if (HasText(f))
            *out += wxString::Format(line.format, Text(f));
    }
}

void AddDateAndOwner(wxString* out, const DBRecord& r)
{
    const DBField& date = PDBgetField(r, PDBFcapdate);
    char buffer[32];
    if (date.GetNV() > 0 && PDBformatDate(buffer, sizeof buffer, date))
        *out += "Captured " + SelDisplayText(buffer) + "\n";
    const DBField& owner = PDBgetField(r, PDBFowner);
    if (HasText(owner))
        *out += wxString::Format("Owner: %s\n", Text(owner));
}

void AddLists(wxString* out, const DBRecord& r)
{
    // A record with 20 keywords shows the first 16. Comments have the same limit, with a line for
    // each.
    const int kMaxValues = 16;
    const DBField& keys = PDBgetField(r, PDBFkeyword);
    if (HasText(keys)) {
        *out += wxString::Format("Keywords: %s", Text(keys, 0));
        for (int k = 1; k < keys.GetNV() && k < kMaxValues; ++k)
            *out += wxString::Format(", %s", Text(keys, k));
        *out += "\n";
    }
    const DBField& comments = PDBgetField(r, PDBFcomment);
    if (HasText(comments))
        for (int k = 0; k < comments.GetNV() && k < kMaxValues; ++k)
            *out += wxString::Format("Comment: %s\n", Text(comments, k));
}

void AddSize(wxString* out, const DBRecord& r)
{
    const DBField& xs = PDBgetField(r, PDBFxsize);
    const DBField& ys = PDBgetField(r, PDBFysize);
    if (!HasInt(xs) || !HasInt(ys))
        return;
    *out += wxString::Format("%dx%d ", xs.GetInt(), ys.GetInt());
    const DBField& format = PDBgetField(r, PDBFformat);
    *out += HasText(format) ? Text(format) : wxString("image");
    const DBField& length = PDBgetField(r, PDBFnbytes);
    if (HasInt(length)) {
        // Rounds up: 1024 bytes give 1 and 1025 give 2. Widening before the addition keeps a
        // length near INT_MAX from overflowing.
        const long long kbytes = (int64_t(length.GetInt()) + 1023) / 1024;
        *out += wxString::Format(" (%lld Kbytes)", kbytes);
    }
    *out += "\n";
}

void AddExposure(wxString* out, const DBRecord& r)
{
    const DBField& time = PDBgetField(r, PDBFexptime);
    const DBField& aperture = PDBgetField(r, PDBFaperture);
    // Two buffers, because C++ may run both formatters below before either result is copied into a
    // wxString.
    char a[64], b[64];
    if (time.GetNV() > 0 && aperture.GetNV() > 0) {
        *out += _("Exposure: ") + SelDisplayText(PDBformatExposure(a, sizeof a, time)) +
                _(" @ ") + SelDisplayText(PDBformatAperture(b, sizeof b, aperture));
        const DBField& asa = PDBgetField(r, PDBFasa);
        if (asa.GetNV() > 0)
            *out += wxString::Format(", ASA %.0f", double(asa.GetFloat()));
        *out += "\n";
    }
    const DBField& flash = PDBgetField(r, PDBFflash);
    const DBField& white = PDBgetField(r, PDBFwhitebal);
    // A flash value of 0 counts as no flash and lets the white balance line appear instead.
    if (flash.GetNV() > 0 && flash.GetInt() != 0)
        *out += _("Flash ") + SelDisplayText(PDBformatFlash(a, sizeof a, flash)) + "\n";
    else if (white.GetNV() > 0)
        *out += _("White balance ") + SelDisplayText(PDBformatWhiteBal(a, sizeof a, white)) + "\n";
}

} // namespace

wxString InfoCardText(const DBRecord& record)
{
    wxString out;
    AddTextLines(&out, record);
    AddDateAndOwner(&out, record);
    AddLists(&out, record);
    AddSize(&out, record);
    AddExposure(&out, record);
    if (out.EndsWith("\n"))
        out.RemoveLast();
    return out;
}
