// The body every window's Create shares. The toolkit's Create comes first;
// a window it refused gets no controls, and its Create answers false, so
// nothing is built on a window that does not exist.
#ifndef BV_WINDOWCREATE_H
#define BV_WINDOWCREATE_H

class wxTopLevelWindow;

// made: what the toolkit's Create answered. Runs build (the window's
// controls and layout) only when made; answers made.
template <typename Build>
bool CreateThen(bool made, Build build)
{
    if (made)
        build();
    return made;
}

// The common layout of a dialog or tool window once its controls exist:
// sized to its sizer's hints (when it has a sizer) and centred.
void FitAndCentre(wxTopLevelWindow* window);

#endif
