/*
 * Carries out cut, copy, clear, delete and paste on the records of the main window's catalog
 * context. A record command runs through clipRecords, which counts the selection, asks its
 * questions, puts text on the clipboard, deletes files and last calls RemoveSelected to change the
 * view and the catalogs. These steps share the selection and bit maps indexed by display position,
 * so the display must keep its order until RemoveSelected runs. Paste goes the other way, from
 * clipboard text into a newly loaded display.
 */
#include "clipboard.h"

#include <cstdio>
#include <cstring>
#include <sstream>

#include <wx/clipbrd.h>
#include <wx/dataobj.h>

#include "bv_events.h"
#include "guiops.h"
#include "cliptext.h"
#include "dialoghost.h"
#include "dmessage.h"
#include "filechecks.h"
#include "pfileid.h"
#include "pimagering.h"
#include "pmainw.h"
#include "questiondialog.h"
#include "quorvex.h"

namespace {

enum { PATH_ROOM = 4096 };

// NextSelected moves the index to the next selected record, counting the start itself, so starting
// at 0 finds the first one; -1 means nothing is selected.
int FirstSelected(const PContextState& state)
{
    int i = 0;
    return state.NextSelected(&i) ? i : -1;
}

// The question box over the main frame; the answer goes into
// gConfirmResponse.
int AskOverMainFrame(const wxString& message, int shown, int custom, const wxString labels[4],
                     bool focusCancel)
{
    wxWindow* parent = gDialogHost ? gDialogHost->MainFrame() : nullptr;
    QuestionDialog box(parent, _("Delete files"), message, "wxART_QUESTION", shown, custom,
                       labels[0], labels[1], labels[2], labels[3]);
    if (focusCancel)
        box.setFocusCancel();
    gConfirmResponse = box.ShowModal();
    return gConfirmResponse;
}

// The first question of delete; the command it leaves, or PC_NONE on
// Cancel.
PCommand AskDelete(int n, PContextState& state, ABitMap* marks)
{
    const int first = FirstSelected(state);
    // Only a single record is called read-only in the first question; with several, the marks stay
    // for ConfirmReadOnly to ask file by file.
    const bool readOnly = n == 1 && first >= 0 && marks->Check(first);
    const wxString labels[4] = {"", "", _("Just cut"), ""};
    const int answer = AskOverMainFrame(wxString::FromUTF8(DeleteQuestionText(n, readOnly)),
                                        QB_YES | QB_NO | QB_CANCEL, QB_NO, labels, true);
    if (answer == QB_ANSWER_CANCEL)
        return PC_NONE;
    // The No button carries the "Just cut" label, so this answer keeps the files and turns the
    // command into a cut.
    if (answer == QB_ANSWER_NO)
        return PC_CUT;
    // The question has already covered this one file, so its mark goes; otherwise DeleteFiles
    // would ask about it a second time.
    if (n == 1)
        marks->ClearBitMap(false);
    return PC_DELETE_FILES;
}

// false on Cancel; "Yes to All" clears every mark.
bool ConfirmReadOnly(const char* path, ABitMap* marks)
{
    const wxString labels[4] = {_("Yes"), _("Yes to All"), "", ""};
    const int answer = AskOverMainFrame(
        wxString::Format("Delete read-only file '%s'?", wxString::FromUTF8(path)),
        QB_OK | QB_YES | QB_CANCEL, QB_OK | QB_YES, labels, false);
    if (answer == QB_ANSWER_CANCEL)
        return false;
    // OK is the plain "Yes" here and leaves the marks alone, so the next marked file brings the
    // question up again.
    if (answer == QB_ANSWER_YES)
        marks->ClearBitMap(false);
    return true;
}

// Closes the viewer's image of the record; forgets *kept when it was that.
void CloseViewed(const DBRecord& rec, PImageRing** kept)
{
    ImagerOps* viewer = LiveImager();
    PImageRing* ir = viewer ? viewer->MatchImage(rec) : nullptr;
    if (!ir)
        return;
    if (*kept == ir)
        *kept = nullptr;
    // CloseImage takes no image argument, so the viewer is moved to this one first.
    viewer->Advance(ir);
    viewer->CloseImage(false);
}

void RemoveFile(const DBRecord& rec, const char* path)
{
    const char* file = PDBgetField(rec, PDBFfile).GetString(0);
    // std::remove would also take an empty directory, so DeletablePath has to accept the path
    // first. A refused path and a failed removal both end in the warning.
    if (DeletablePath(file, path) && std::remove(path) == 0)
        dmessagef(DMCinfo, __FILE__, __LINE__, "Deleted file '%s'", path);
    else
        dmessagef(DMCwarning, __FILE__, __LINE__, "Cannot delete '%s'", path);
}

// Deletes the selected records' files; *done gets those handled. false
// when the user cancelled at a read-only file.
bool DeleteFiles(PContextState& state, ABitMap* marks, ABitMap* done)
{
    ImagerOps* viewer = LiveImager();
    // Remembered so that the viewer can return to it after CloseViewed has moved it to other
    // images; it becomes null when this very image is closed.
    PImageRing* kept = viewer ? viewer->GetCurrentIR() : nullptr;
    const int n = state.Display().GetSize();
    done->NewBitMap(n, false);
    char path[PATH_ROOM];
    bool cancelled = false;
    // Records stay in the display during the loop, so i means the same record in marks, done and
    // the display.
    for (int i = 0; !cancelled && state.NextSelected(&i) && i < n; ++i) {
        const DBRecord& rec = state.Display()[i];
        if (!PcurrentFile(path, sizeof path, rec))
            continue;
        if (marks->Check(i) && !ConfirmReadOnly(path, marks)) {
            cancelled = true;
            break;
        }
        CloseViewed(rec, &kept);
        RemoveFile(rec, path);
        if (gMain)
            gMain->thumbnailer()->DeleteThumbnail(rec);
        done->Set(i);
    }
    if (viewer && viewer->Exists()) {
        if (viewer->Ready()) {
            if (kept)
                viewer->Advance(kept);
        } else {
            viewer->HideViewer();
        }
    }
    return !cancelled;
}

void CopySelection(const PContextState& state)
{
    // This is the form pasteRecords reads back, field-name line first, so Paste is enabled along
    // with it.
    PutClipboardText(RecordClipText(state));
    if (gMainWindow)
        gMainWindow->EnableCommand(wxID_PASTE, true);
}

// Takes the selected records out of the view and, as the command asks, the
// catalogs; then shows the outcome.
void RemoveSelected(PCommand command)
{
    PContext* ctx = gMain->catalog();
    const char* source = ctx->GetSource();
    // A leading '*' tells special sources from folders: "*DB" is the catalog, "*EX" is set by
    // pasteRecords, and a source such as "/photos" makes folderShown true.
    const bool catalogShown = std::strcmp(source, "*DB") == 0;
    const bool folderShown = source[0] != '*';
    const bool cut = command == PC_CUT, del = command == PC_DELETE_FILES;
    if (cut && catalogShown) {
        // The shadow copies have to be made before DeleteRecords, while the selected records can
        // still be read from the display.
        DBRecordList shadows(ctx->Display().GetFieldInfo());
        for (int i = 0; ctx->NextSelected(&i); ++i)
            shadows.NewRecord() = ctx->Display()[i];
        ctx->AddShadowList(shadows);
    }
    // Delete passes true twice, the clear commands false twice. Cut sets the first flag for the
    // catalog, the second for a folder, and neither for pasted records.
    const int removed = ctx->DeleteRecords((cut && catalogShown) || del, (cut && folderShown) || del);
    // A negative count is a database error; the catalog is closed and the redisplay below is
    // skipped.
    if (removed < 0) {
        dmessage(DMCdata, "Database error", __FILE__, __LINE__);
        gMain->CloseCatalog();
        return;
    }
    if (removed == 0) {
        gMain->ShowMessage(_("No records changed"), false);
        gMain->album()[0] = '\0';
        gMain->ShowMode("");
    } else if (del) {
        // Removed files cannot be brought back by undo, unlike records that were only cut.
        gMain->SetUndoable(false);
        gMain->EchoAction("Deleted", removed);
    } else {
        gMain->EchoAction("Cut", removed);
    }
    gMain->BrowserRedisplay();
    if (del && LiveImager())
        LiveImager()->Redraw();
    // The records left are those the user had selected before clipRecords inverted the selection,
    // so selecting all restores that selection.
    if (command == PC_CLEAR_INVERSE && gMainWindow)
        gMainWindow->SelectAll();
    if (gMain->browser())
        gMain->browser()->Refresh(false);
}

} // namespace

bool PutClipboardText(const std::string& utf8)
{
    // The locker opens the clipboard and closes it again on leaving the scope, on early returns
    // too.
    wxClipboardLocker locker;
    if (!locker)
        return false;
    // The clipboard takes ownership of the data object, so it must not be deleted here.
    return wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(utf8.c_str())));
}

bool GetClipboardText(std::string* utf8)
{
    wxClipboardLocker locker;
    if (!locker || !(wxTheClipboard->IsSupported(wxDF_UNICODETEXT) ||
                     wxTheClipboard->IsSupported(wxDF_TEXT)))
        return false;
    wxTextDataObject data;
    if (!wxTheClipboard->GetData(data))
        return false;
    const wxString text = data.GetText();
    const wxScopedCharBuffer bytes = text.utf8_str();
    // Copied by length, not as a C string, so that a NUL inside the text survives for
    // UsableClipText to refuse.
    utf8->assign(bytes.data(), bytes.length());
    // The toolkit hands over the text with its terminating NUL.
    while (!utf8->empty() && utf8->back() == '\0')
        utf8->pop_back();
    return UsableClipText(*utf8);
}

bool clipRecords(PCommand command)
{
    if (!gMain)
        return false;
    PContext* ctx = gMain->catalog();
    // Inverted before the count, so with everything selected nothing is left to clear and the
    // command returns false.
    if (command == PC_CLEAR_INVERSE)
        ctx->SelectInverse();
    const int n = ctx->TotalSelected();
    if (n < 1 || !ctx->Display().GetFieldInfo())
        return false;
    // Cutting from the catalog shown and deleting files take records out
    // of the catalog, which a read-only one would keep.
    const bool cutFromCatalog = command == PC_CUT && std::strcmp(ctx->GetSource(), "*DB") == 0;
    const bool takesOut = cutFromCatalog || command == PC_DELETE_FILES;
    // Records cut from the catalog go to the shadow catalog.
    if (takesOut && gMain->RefuseChange(nullptr, cutFromCatalog))
        return false;
    ABitMap marks;
    if (command == PC_DELETE_FILES) {
        ABitMap common;
        // In a read-only catalog the records it shares with the display are marked too, so
        // deleting their files needs the extra confirmation.
        if (ctx->ReadOnly())
            ctx->GetCommon(&common);
        if (!BuildDeleteMarks(*ctx, ctx->ReadOnly() ? &common : nullptr, SystemFiles(), &marks))
            return false;
        // The answer may turn delete into cut, so the tests below must look at the new command and
        // not at the one passed in.
        command = AskDelete(n, *ctx, &marks);
        if (command == PC_NONE)
            return false;
    }
    if (command == PC_CUT || command == PC_COPY) {
        // The text is taken while the records are still displayed; a cut goes on to RemoveSelected
        // afterwards.
        CopySelection(*ctx);
        if (command == PC_COPY) {
            gMain->EchoAction("Copied", n);
            return true;
        }
    }
    if (command == PC_DELETE_FILES) {
        ABitMap done;
        // Records of files already deleted leave view and catalog even when
        // the user stops at a later file.
        if (!DeleteFiles(*ctx, &marks, &done)) {
            // The selection is narrowed to the handled records, since RemoveSelected works on the
            // selection. With five selected and a cancel at the third, the first two are selected
            // again and leave the view.
            ctx->SelectNone();
            for (uint32_t i = 0; i < done.Length(); ++i)
                if (done.Check(i))
                    ctx->Select(static_cast<int>(i), true);
            if (ctx->TotalSelected() == 0)
                return false;
        }
    }
    RemoveSelected(command);
    return true;
}

namespace {

// The text of the selection on the clipboard and its count on the message
// line; catalog and pasted records are checked first when asked, so that
// moved files are found.
bool CopySelectionText(std::string (*text)(const PContextState&), const char* shown,
                       bool checkFirst)
{
    if (!gMain)
        return false;
    PContext* ctx = gMain->catalog();
    const int n = ctx->TotalSelected();
    if (n == 0)
        return false;
    // Only sources starting with '*' are checked, and before the text is built, because the check
    // may change the paths it is made from.
    if (checkFirst && ctx->GetSource()[0] == '*')
        checkRecords(false, nullptr);
    PutClipboardText(text(*ctx));
    gMain->ShowMessage(wxString::Format(shown, n), false);
    return true;
}

} // namespace

bool copyFilenames()
{
    // Paths depend on where the files are now, hence the check; positions below come from record
    // fields alone and need none.
    return CopySelectionText(FileNameClipText, "Copied %d file names", true);
}

bool copyGlobalPositions()
{
    return CopySelectionText(PositionClipText, "Copied %d global position(s)", false);
}

bool checkGlobalPositions()
{
    return gMain && SelectionHasPositions(*gMain->context());
}

bool pasteRecords()
{
    std::string text;
    // The clipboard is read before LoadingRecords, so unusable text leaves the present display as
    // it was.
    if (!gMain || !GetClipboardText(&text))
        return false;
    gMain->LoadingRecords(nullptr);
    PContext* ctx = gMain->catalog();
    std::istringstream in(text);
    char separator = '\0';
    const int count = ctx->Display().Read(&in, &separator);
    selectRecordsForUpdate(ctx);
    // With this source a later cut counts the records as neither catalog nor folder, and copying
    // file names checks them first.
    ctx->SetSource("*EX");
    checkRecords(true, nullptr);
    gMain->album()[0] = '\0';
    // Pairs with LoadingRecords above and runs even when no record could be read.
    gMain->LoadedRecords(0);
    if (count > 0)
        dmessagef(DMCinfo, __FILE__, __LINE__, "Pasted %d records", count);
    return count > 0;
}
