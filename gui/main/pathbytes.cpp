#include "pathbytes.h"

#include "dmessage.h"

bool ChosenPathBytes(const wxString& path, std::string* bytes)
{
    const wxScopedCharBuffer converted = path.fn_str();
    if (path.empty() || !converted.data() || converted.length() == 0) {
        dmessage(DMCinput, "Cannot use the chosen file name", __FILE__, __LINE__);
        return false;
    }
    bytes->assign(converted.data(), converted.length());
    return true;
}
