/*
 * Runs the web page export from choosing records to reporting the result. saveWebPage settles the
 * records, opens a WebAlbumAuthor, asks for options, protects the source files, writes the entries
 * and closes the page, in that order. The author is opened before the dialog so that an unusable
 * path is reported before any options are asked; as opening writes nothing, Cancel can simply
 * discard it. The options confirmed in one run are kept in gWeb and offered in the next.
 */
#include <cstring>
#include <string>
#include <vector>

#include "bv_events.h"
#include "dialoghost.h"
#include "dmessage.h"
#include "exportnames.h"
#include "guiops.h"
#include "lumicorder.h"
#include "pdispimg.h"
#include "pfileid.h"
#include "pmainw.h"
#include "webalbum.h"
#include "weboptions.h"
#include "webtext.h"

// What the album command keeps from one run to the next.

namespace {

// choices is also the dialog's highest multiplier, which readBack takes to mean full size.
struct WebMemory {
    int bits = 0;
    int quality = 0;
    int imageSize = 0;
    int multiplier = 3;
    int choices = 0; // 0 until the dialog was set up once
};

WebMemory gWeb;

// false on Cancel; *all when "Use All" was chosen.
bool askOneImage(bool* all)
{
    const wxString labels[4] = {wxString(), wxString(), _("Use All"), wxString()};
    gConfirmResponse = asker().AskQuestion(_("Web page"), _("Create web page with 1 image?"),
                                           "wxART_QUESTION", QB_YES | QB_NO | QB_CANCEL, QB_NO,
                                           labels);
    *all = gConfirmResponse == QB_ANSWER_NO;
    return !cancelResponse();
}

// The page is published: its title names the album's folder as a person
// would, without the local path above it.
std::string folderName(const char* path)
{
    std::string p(path);
    // "/pics/Trip/" gives "Trip". The loop stops at one character, so "/" stays "/".
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    const size_t slash = p.rfind('/');
    return slash == std::string::npos || p.size() == 1 ? p : p.substr(slash + 1);
}

// A database view is titled by the shown album, else by the database's file name without its
// suffix; other sources starting with "*" get no title, and a folder gives its own name. Album
// names are converted as UTF-8, file names as the file system's bytes.
wxString pageTitle(const PContextState& state)
{
    const char* source = state.GetSource();
    if (strcmp(source, "*DB") == 0) {
        if (state.GetAlbumShown()[0])
            return wxString(state.GetAlbumShown(), wxConvUTF8);
        const PContext* ctx = dynamic_cast<const PContext*>(&state);
        std::string name = ctx ? PgetFilename(ctx->GetDBPath()) : "";
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos && dot > 0)
            name.resize(dot);
        return wxString(name.c_str(), wxConvFile);
    }
    if (source[0] == '*')
        return wxString();
    return wxString(folderName(source).c_str(), wxConvFile);
}

// Turns the author's defaults into the options to switch on and off. Both masks are added to, not
// replaced, so a bit the caller has already set in both stays in both.
void forceFromDefaults(const WebAlbumAuthor& author, int* on, int* off)
{
    int first = webBitsFromInfo(author.infoFlags);
    first |= (author.exposureMode & 1 ? WEB_TONEMAP : 0) | (author.exposureMode & 4 ? WEB_HUMAN : 0);
    // WEB_SAVEHDR and WEB_LINKORIG are left out of the mask, so they are never put into *off here.
    const int all = 0x7ff & ~(WEB_SAVEHDR | WEB_LINKORIG);
    *on |= first;
    *off |= all & ~first;
}

// Called only after OK, so a cancelled dialog changes neither the remembered options nor the
// author. gWeb.choices must be set by then, as the linked size depends on it.
void readBack(const WebExportOptions& dialog, WebAlbumAuthor* author)
{
    gWeb.bits = dialog.get_web_options();
    gWeb.quality = dialog.quality();
    gWeb.imageSize = dialog.imgSize();
    gWeb.multiplier = dialog.limgMult();
    author->exposureMode = (gWeb.bits & WEB_TONEMAP ? 1 : 0) | (gWeb.bits & WEB_HUMAN ? 4 : 0);
    author->fileCopies = gWeb.bits & WEB_LINKORIG;
    author->includeHDR = gWeb.bits & WEB_SAVEHDR;
    author->infoFlags = webInfoFromBits(gWeb.bits);
    author->quality = gWeb.quality;
    author->imageWidth = author->imageHeight = gWeb.imageSize;
    const int m = gWeb.multiplier;
    // With size 300 and 5 choices, multiplier 1 gives -1 (no linked picture), 3 gives 900, and 5,
    // the last choice, gives 0 (full size).
    const int linked = m <= 1 ? -1 : m < gWeb.choices ? m * gWeb.imageSize : 0;
    author->linkedWidth = author->linkedHeight = linked;
}

bool askOptions(const PContextState& state, WebAlbumAuthor* author)
{
    WebExportOptions dialog(MainFrameWindow(), ID_WEBEXPORTOPTIONS, _("Web Export Options"),
                            wxDefaultPosition, wxSize(400, 300));
    int on = 0, off = 0;
    if (!state.GetAlbumShown()[0])
        on = off = WEB_CAPTION;
    // On the first run the author still holds its built-in defaults, and these seed the memory.
    // Later runs skip this and show what was remembered, even if the first dialog was cancelled.
    if (gWeb.choices == 0) {
        forceFromDefaults(*author, &on, &off);
        gWeb.choices = dialog.maxLimgMult();
        gWeb.bits = on;
        gWeb.quality = author->quality;
        gWeb.imageSize = author->imageWidth;
    }
    dialog.set_web_options(on, off, gWeb.bits);
    dialog.setQuality(gWeb.quality);
    dialog.setImgSize(gWeb.imageSize);
    dialog.setLimgMult(gWeb.multiplier);
    gConfirmResponse = dialog.ShowModal();
    if (gConfirmResponse != wxID_OK) {
        dmessage(DMCtrace, "User cancelled web export", __FILE__, __LINE__);
        return false;
    }
    readBack(dialog, author);
    return true;
}

} // namespace

void resetWebExportState()
{
    gWeb = WebMemory();
}

namespace {

// The records of the page; empty on Cancel.
std::vector<int> pageRecords(PContextState* state)
{
    std::vector<int> chosen = chosenRecords(*state);
    const int shown = state->Display().GetSize();
    // Only a single selection among several records is doubtful enough to ask about; one displayed
    // record or a larger selection is taken as it is.
    if (shown > 1 && state->TotalSelected() == 1) {
        bool all = false;
        if (!askOneImage(&all))
            return std::vector<int>();
        if (all) {
            // The values are positions in the display, not record ids, so they hold only while the
            // display stays unchanged.
            chosen.clear();
            for (int i = 0; i < shown; ++i)
                chosen.push_back(i);
        }
    }
    return chosen;
}

// The pictures left out, each by name up to a few, then how many more.
std::string missingText(const std::vector<std::string>& names, size_t chosen)
{
    const size_t kNamed = 8;
    std::string text = "Missing from the page: " + std::to_string(names.size()) + " of " +
                       std::to_string(chosen) + " pictures: ";
    // With 10 names out of 12 pictures, the first 8 are listed, followed by " and 2 more".
    for (size_t k = 0; k < names.size() && k < kNamed; ++k)
        text += (k ? ", " : "") + names[k];
    if (names.size() > kNamed)
        text += " and " + std::to_string(names.size() - kNamed) + " more";
    return text + ".";
}

// Tries the records in order and returns how many were written. A failed record is named in
// *missing and the loop goes on; records not reached after a stop are not named.
int writeEntries(PContextState* state, const std::vector<int>& chosen, WebAlbumAuthor* author,
                 std::vector<std::string>* missing)
{
    const int n = int(chosen.size());
    int written = 0, i = 0;
    for (; i < n; ++i) {
        const DBRecord& rec = state->Display()[chosen[size_t(i)]];
        const std::string name = recordFileName(rec);
        const wxString text =
            wxString::Format(_("Converting '%s'..."), wxString(name.c_str(), wxConvFile));
        // The percentage counts records already tried: with 4 records it shows 0, 25, 50 and 75.
        // The product is taken in 64 bits so that a large i cannot overflow. A false result means
        // stop.
        if (!reportProgress(text.mb_str(wxConvLibc), int(int64_t(i) * 100 / n)))
            break;
        if (author->ImageLink(rec))
            written++;
        else
            missing->push_back(name);
    }
    // 100 is reported only when the loop reached the end, not after a stop.
    if (i == n)
        reportProgress(nullptr, 100);
    return written;
}

} // namespace

int saveWebPage(const wxString& path, void* data)
{
    // An explicit state wins; otherwise the main window's is used, and with neither there is
    // nothing to write.
    PContextState* state = data ? static_cast<PContextState*>(data)
                                : gMain ? gMain->context() : nullptr;
    if (!state || state->Display().GetSize() == 0)
        return 0;
    std::vector<int> chosen = pageRecords(state);
    if (chosen.empty())
        return 0;
    ProgressRun run("Web Page");
    PContext* ctx = dynamic_cast<PContext*>(state);
    // Has to come before the author is made: if the display shrank below a chosen position, the
    // run ends with no page open.
    checkRecords(false, ctx);
    // The check may have changed the display.
    for (int i : chosen)
        if (i >= state->Display().GetSize())
            return 0;
    const std::string page = static_cast<const char*>(path.mb_str(wxConvFile));
    WebAlbumAuthor author(path, pageTitle(*state));
    if (!author.Ready()) {
        dmessagef(DMCresource, __FILE__, __LINE__, "Cannot open file '%s' for writing",
                  page.c_str());
        run.Fail("The web page was not written.");
        return -1;
    }
    if (!askOptions(*state, &author)) {
        author.Discard(); // Cancel leaves the disk as it was
        return 0;
    }
    // All sources are protected before the first picture is written, since an early entry could
    // otherwise replace a file that a later record still has to read.
    for (int i : chosen)
        author.Protect(state->Display()[i]);
    std::vector<std::string> missingNames;
    const int written = writeEntries(state, chosen, &author, &missingNames);
    // Closed here rather than left to the destructor, so that a failure can be reported. After a
    // stop, this still writes the page with the entries made so far.
    if (!author.Close()) {
        dmessagef(DMCsystem, __FILE__, __LINE__, "Error writing web page '%s'", page.c_str());
        run.Fail("The web page was not written.");
        return -1;
    }
    // Counts the records never reached as well as the failed ones, so it can exceed the number of
    // names.
    const int missing = int(chosen.size()) - written;
    if (missing > 0) // after a stop Fail says nothing
        run.Fail(missingText(missingNames, chosen.size()));
    dmessagef(DMCinfo, __FILE__, __LINE__, "Created web page '%s'", page.c_str());
    if (gMain)
        gMain->EchoAction("Exported", written);
    return written;
}
