#include "filedialogs.h"

#include <cstring>
#include <string>

#include <wx/filedlg.h>

#include "bv_events.h"
#include "dialoghost.h"
#include "dmessage.h"
#include "imgreader.h"
#include "pathbytes.h"

namespace {

// Filters and default names by kind; %s is the writer record's suffix.
const struct {
    int kind;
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

const char* const kRecordsFilter = "Records (*.txt;*.qvc)|*.txt;*.qvc";

wxString WithSuffix(const char* pattern, const IWInterface* writer)
{
    wxString text(pattern);
    if (writer)
        text.Replace("%s", wxString(writer->suffix, strnlen(writer->suffix,
                                                            sizeof writer->suffix)));
    return text;
}

wxString Word(const char* what)
{
    return what ? wxString(what, wxConvLibc) : wxString("File");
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

// The working folder stays as it is: no wxFD_CHANGE_DIR.
bool openDialog(wxString& path, const char* what, int kind)
{
    const wxString word = Word(what);
    wxFileDialog chooser(MainFrameWindow(), wxString::Format(_("Open %s"), word), wxEmptyString,
                         wxEmptyString, FileTypeFilter(kind, true),
                         wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    gConfirmResponse = chooser.ShowModal() == wxID_OK ? wxID_OK : wxID_CANCEL;
    if (gConfirmResponse == wxID_CANCEL) {
        dmessagef(DMCtrace, __FILE__, __LINE__, "Choose %s cancelled",
                  static_cast<const char*>(word.mb_str(wxConvLibc)));
        return false;
    }
    const wxString chosen = chooser.GetPath();
    if (chosen.empty()) {
        dmessage(DMCwarning, "No path returned", __FILE__, __LINE__);
        return false;
    }
    std::string bytes;
    if (!ChosenPathBytes(chosen, &bytes))
        return false;
    path = chosen;
    return true;
}

int saveDialog(FileWriter writer, void* data, const char* what, int kind)
{
    const wxString word = Word(what);
    wxFileDialog chooser(MainFrameWindow(), wxString::Format(_("Save %s as"), word),
                         wxEmptyString, FileTypeDefaultName(kind), FileTypeFilter(kind, false),
                         wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    gConfirmResponse = chooser.ShowModal() == wxID_OK ? wxID_OK : wxID_CANCEL;
    if (gConfirmResponse == wxID_CANCEL) {
        dmessagef(DMCtrace, __FILE__, __LINE__, "Save %s cancelled",
                  static_cast<const char*>(word.mb_str(wxConvLibc)));
        return 0;
    }
    const wxString chosen = chooser.GetPath();
    if (chosen.empty()) {
        dmessage(DMCwarning, "No path returned", __FILE__, __LINE__);
        return 0;
    }
    std::string bytes;
    if (!ChosenPathBytes(chosen, &bytes) || !writer)
        return 0;
    return writer(chosen, data);
}
