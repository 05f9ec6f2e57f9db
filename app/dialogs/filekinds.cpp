/*
 * Turns a file kind into the wildcard and file name that a file chooser starts with. One table
 * holds a pattern pair for each listed kind, and WithSuffix completes the image patterns from
 * their writer record. The two question builders combine these texts with a title and the checks
 * that opening or saving needs.
 */
#include "filekinds.h"

#include <cstring>

#include <wx/intl.h>

#include "imgreader.h"

namespace {

// Filters and default names by kind; %s is the writer record's suffix.
const struct {
    int kind;
    // Null for kinds whose patterns are already complete.
    const IWInterface* writer;
    const char* filter;
    const char* name;
} kFileTypes[] = {
    {FT_CATALOG, nullptr, "Database files (*.qvc)|*.qvc", "Untitled.qvc"},
    {FT_TIFF, &IWInterfaceTIFF, "TIFF files (*.%s)|*.%s", "Untitled.%s"},
    {FT_RADIANCE, &IWInterfaceRad, "RAD files (*.%s)|*.%s", "Untitled.%s"},
    {FT_EXR, &IWInterfaceEXR, "EXR files (*.%s)|*.%s", "Untitled.%s"},
    {FT_JPEG, &IWInterfaceJPEG, "JPEG files (*.%s)|*.%s", "Untitled.%s"},
    {FT_TEXT, nullptr, "TEXT files (*.txt)|*.txt", "Untitled.txt"},
    {FT_HTML, nullptr, "HTML files (*.html)|*.html", "Untitled.html"},
};

// Kept out of the table, so that FT_RECORDS when saving falls through to "*.*" and "Untitled".
const char* const kRecordsFilter = "Records (*.txt;*.qvc)|*.txt;*.qvc";

// Replace changes every "%s": with a suffix of "xyz", "TIFF files (*.%s)|*.%s" becomes "TIFF files
// (*.xyz)|*.xyz". The strnlen bound covers a suffix that fills its array with no ending zero.
wxString WithSuffix(const char* pattern, const IWInterface* writer)
{
    wxString text(pattern);
    if (writer)
        text.Replace("%s", wxString(writer->suffix, strnlen(writer->suffix,
                                                            sizeof writer->suffix)));
    return text;
}

wxString Word(const wxString& what)
{
    return what.empty() ? wxString("File") : what;
}

} // namespace

wxString FileTypeFilter(int kind, bool forOpen)
{
    if (forOpen && kind == FT_RECORDS)
        return kRecordsFilter;
    for (const auto& type : kFileTypes)
        if (type.kind == kind)
            return WithSuffix(type.filter, type.writer);
    return "*.*";
}

wxString FileTypeDefaultName(int kind)
{
    for (const auto& type : kFileTypes)
        if (type.kind == kind)
            return WithSuffix(type.name, type.writer);
    return "Untitled";
}

PathQuestion OpenFileQuestion(const wxString& what, int kind)
{
    PathQuestion question;
    // An empty what gives the title "Open File".
    question.title = wxString::Format(_("Open %s"), Word(what));
    question.wildcard = FileTypeFilter(kind, true);
    question.mustExist = true;
    question.over = ASK_OVER_MAIN_FRAME;
    return question;
}

PathQuestion SaveFileQuestion(const wxString& what, int kind)
{
    PathQuestion question;
    question.title = wxString::Format(_("Save %s as"), Word(what));
    question.name = FileTypeDefaultName(kind);
    question.wildcard = FileTypeFilter(kind, false);
    question.confirmReplace = true;
    question.over = ASK_OVER_MAIN_FRAME;
    return question;
}
