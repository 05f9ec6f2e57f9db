// Where the program's resource files (the grid's sound badge
// "control_play.png") are found, and its built-in pictures.
//
// The folder is, in this order: the folder named by the environment
// variable BREVANTORIA_RESOURCES when it is set and not empty; the folder
// "resources" beside the program, which the build copies there; else the
// toolkit's resources folder (<prefix>/share/brevantoria).
#ifndef BV_RESOURCES_H
#define BV_RESOURCES_H

#include <wx/bitmap.h>
#include <wx/icon.h>
#include <wx/string.h>

// The resources folder, without a trailing separator.
wxString ResourcesDir();
// The path of a resource file in ResourcesDir(); it may not exist.
wxString ResourcePath(const wxString& name);

// "Brevantoria_icon_16.xpm": the built-in window icon; any other name the
// toolkit's null icon.
wxIcon GetIconResource(const wxString& name);
// "Info_button.xpm": the built-in Info button picture; any other name the
// toolkit's null picture.
wxBitmap GetBitmapResource(const wxString& name);

#endif
