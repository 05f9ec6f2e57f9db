// The main frame's menu commands as one table: each menu item id with the
// command it runs. The frame binds every row; the core's Set submenus
// (value items, "Other...", Set > Other) route their own id blocks.
#ifndef BV_MAINCOMMANDS_H
#define BV_MAINCOMMANDS_H

#include <string>

class Brevantoria_Frame;
class PContextState;
class wxCommandEvent;

struct MainCommand {
    int id;
    void (*run)(Brevantoria_Frame& frame, wxCommandEvent& event);
};

extern const MainCommand kMainCommands[];
extern const int kMainCommandCount;

// The absolute folder of the first selected record's file (the empty
// record when none is selected); false with "Cannot retreave file
// location" or "Cannot find the file" reported (class data).
bool ContainingFolder(PContextState& context, std::string* folder);
// Shows that folder with the desktop's folder viewer, as one argument;
// false when there is none or the viewer could not be started (class
// system).
bool OpenContainingFolder(PContextState& context);

#endif
