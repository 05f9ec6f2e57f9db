/*
 * Asks for a path, puts the answer through one shared check, and only then hands the path on: to
 * the caller when opening, to the writer when saving. Because gConfirmResponse is set before the
 * path is checked, it still says wxID_OK when an accepted path turns out to be unusable.
 */
#include "filedialogs.h"

#include <string>

#include "bv_events.h"
#include "dmessage.h"
#include "pathbytes.h"

namespace {

wxString Word(const char* what)
{
    return what ? wxString(what, wxConvLibc) : wxString("File");
}

// The chooser's answer in gConfirmResponse; true for a path that names
// bytes on disk. A cancel is traced as "<verb> <word> cancelled".
bool Answered(int answer, const wxString& chosen, const char* verb, const wxString& word)
{
    gConfirmResponse = answer == wxID_OK ? wxID_OK : wxID_CANCEL;
    if (gConfirmResponse == wxID_CANCEL) {
        dmessagef(DMCtrace, __FILE__, __LINE__, "%s %s cancelled", verb,
                  static_cast<const char*>(word.mb_str(wxConvLibc)));
        return false;
    }
    if (chosen.empty()) {
        dmessage(DMCwarning, "No path returned", __FILE__, __LINE__);
        return false;
    }
    std::string bytes;
    // The bytes themselves are dropped; only the success of the conversion counts here.
    return ChosenPathBytes(chosen, &bytes);
}

} // namespace

bool openDialog(wxString& path, const char* what, int kind)
{
    const wxString word = Word(what);
    wxString chosen;
    const int answer = asker().AskOpenPath(OpenFileQuestion(word, kind), &chosen);
    if (!Answered(answer, chosen, "Choose", word))
        return false;
    path = chosen;
    return true;
}

int saveDialog(FileWriter writer, void* data, const char* what, int kind)
{
    const wxString word = Word(what);
    PathQuestion question = SaveFileQuestion(word, kind);
    wxString chosen;
    const int answer = asker().AskSavePath(&question, &chosen);
    // A null writer ends here too, after the question has been asked.
    if (!Answered(answer, chosen, "Save", word) || !writer)
        return 0;
    return writer(chosen, data);
}
