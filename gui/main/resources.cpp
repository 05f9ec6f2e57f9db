/*
 * Works out the resource folder afresh at each call, and serves two pictures compiled in from XPM
 * data, which need no file on disk.
 */
#include "resources.h"

#include <cstdlib>

#include <wx/filename.h>
#include <wx/stdpaths.h>

#include "Brevantoria_icon_16.xpm"
#include "Info_button.xpm"

wxString ResourcesDir()
{
    const char* env = std::getenv("BREVANTORIA_RESOURCES");
    // DirName takes the whole text as a folder, so its last part is not mistaken for a file name.
    if (env && *env)
        return wxFileName::DirName(wxString(env, wxConvFile)).GetPath();
    // For a program /opt/x/prog this tries /opt/x/resources.
    wxFileName beside(wxStandardPaths::Get().GetExecutablePath());
    beside.AppendDir("resources");
    if (beside.DirExists())
        return beside.GetPath();
    return wxStandardPaths::Get().GetResourcesDir();
}

wxString ResourcePath(const wxString& name)
{
    return wxFileName(ResourcesDir(), name).GetFullPath();
}

wxIcon GetIconResource(const wxString& name)
{
    if (name == "Brevantoria_icon_16.xpm")
        return wxIcon(Brevantoria_icon_16_xpm);
    return wxNullIcon;
}

wxBitmap GetBitmapResource(const wxString& name)
{
    if (name == "Info_button.xpm")
        return wxBitmap(Info_button_xpm);
    return wxNullBitmap;
}
