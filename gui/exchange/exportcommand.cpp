/*
 * Runs the image export command from its questions to the final count. exportImages settles the
 * records, then the folder, then the options, and only then lets ImgExporter write, so a cancel at
 * a question leaves no image written. The folder and dialog choices live in gExport and are
 * offered again on the next run. Answers pass through gConfirmResponse.
 */
#include "bv_events.h"
#include "dialoghost.h"
#include "dmessage.h"
#include "exportnames.h"
#include "exportoptions.h"
#include "guiops.h"
#include "imgexport.h"
#include "pdispimg.h"
#include "pmainw.h"

// What the export command keeps from one run to the next.

namespace {

struct ExportMemory {
    wxString folder;
    int bits = 0;
    int quality = 0;
    int sizeIdx = 0;
    int cropIdx = 0;
    int sizeChoices = 0; // 0 until the dialog was set up once
};

ExportMemory gExport;

bool askOneImage()
{
    gConfirmResponse = asker().AskMessage(_("Export"), _("Export 1 image?"), QB_OK | QB_CANCEL);
    return !cancelResponse();
}

bool chooseFolder()
{
    PathQuestion question;
    question.title = _("Choose folder for exported images");
    question.folder = gExport.folder;
    question.over = ASK_OVER_MAIN_FRAME;
    wxString chosen;
    gConfirmResponse = asker().AskFolder(question, &chosen);
    // The remembered folder changes only on OK with a path, so a cancel keeps the earlier one for
    // the next run.
    if (gConfirmResponse != wxID_OK || chosen.empty())
        return false;
    gExport.folder = chosen;
    return true;
}

// Sets the dialog, shows it and reads it back; false on Cancel.
bool askOptions(ImgExporter* exporter)
{
    ImageExportOptions dialog(MainFrameWindow(), ID_IMAGEEXPORTOPTIONS, _("Image Export Options"),
                              wxDefaultPosition, wxSize(400, 300));
    int on = 0, off = 0;
    // Only the first run, or the first after resetImageExportState, takes its defaults from
    // PEMDefault and the exporter. A PEMDefault of 1 gives on = IEB_TONEMAP and off = IEB_HUMAN; 5
    // turns both on. Later runs pass 0 for both and rely on the remembered bits.
    if (gExport.sizeChoices == 0) {
        on = (PEMDefault & 1 ? IEB_TONEMAP : 0) | (PEMDefault & 4 ? IEB_HUMAN : 0);
        off = (IEB_TONEMAP | IEB_HUMAN) & ~on;
        gExport.bits = on;
        gExport.quality = exporter->quality;
        gExport.sizeChoices = dialog.maxImgIdx();
    }
    dialog.set_iexp_options(on, off, gExport.bits);
    dialog.setQuality(gExport.quality);
    dialog.setImgIdx(gExport.sizeIdx);
    dialog.setCropIdx(gExport.cropIdx);
    gConfirmResponse = dialog.ShowModal();
    if (gConfirmResponse != wxID_OK) {
        dmessage(DMCtrace, "User cancelled image export", __FILE__, __LINE__);
        return false;
    }
    gExport.bits = dialog.get_iexp_options();
    gExport.quality = dialog.quality();
    gExport.sizeIdx = dialog.imgIdx();
    gExport.cropIdx = dialog.cropIdx();
    exporter->overwrite = gExport.bits & IEB_OVERWRITE;
    exporter->includeHDR = gExport.bits & IEB_SAVEHDR;
    // Without renaming, the number is 0. Renaming with overwrite starts at 1, as taken names do
    // not matter; renaming without it keeps the number the exporter came with.
    if (!(gExport.bits & IEB_RENAME))
        exporter->nextNumber = 0;
    else if (exporter->overwrite)
        exporter->nextNumber = 1;
    exporter->exposureMode = exposureModeFromBits(gExport.bits);
    exporter->quality = gExport.quality;
    exporter->maxWidth = exporter->maxHeight = dialog.imgSize();
    // The buffer must be a named local, because crop.data() points into it during the parse below.
    const wxCharBuffer crop = dialog.cropVal().mb_str(wxConvLibc);
    exporter->cropAspect = gExport.cropIdx == 0 ? 0.f : float(cropAspectFromText(crop.data()));
    return true;
}

} // namespace

void resetImageExportState()
{
    gExport = ExportMemory();
}

int exportImages()
{
    if (!gMain || gMain->context()->Display().GetSize() == 0)
        return 0;
    PContextState* state = gMain->context();
    // chosenRecords falls back to the whole display, so a display of one unselected record asks as
    // well.
    if (chosenRecords(*state).size() == 1 && !askOneImage())
        return 0;
    checkRecords(false, nullptr);
    // The check may have changed the display: take the records after it.
    const std::vector<int> chosen = chosenRecords(*state);
    const int k = int(chosen.size());
    if (k == 0 || !chooseFolder())
        return 0;
    ImgExporter exporter(gExport.folder);
    if (exporter.GetFolder().empty() || !askOptions(&exporter))
        return 0;
    // Every chosen record is handed to Protect before the first image is written, so early images
    // are checked against the later records too.
    for (int i : chosen)
        exporter.Protect(state->Display()[i]);
    // These point into the display, so it must not change until ExportAll returns.
    std::vector<const DBRecord*> recs;
    for (int i : chosen)
        recs.push_back(&state->Display()[i]);
    ProgressRun run("Export");
    const int written = exporter.ExportAll(recs, [&recs, k](int i) {
        const std::string name = recordFileName(*recs[i]);
        const wxString text = wxString::Format(_("Exporting '%s'..."), wxString(name.c_str(), wxConvFile));
        // Counts the images before this one: with k = 4 the steps are 0, 25, 50 and 75, and 100
        // follows after the run. The 64-bit product cannot overflow.
        return reportProgress(text.mb_str(wxConvLibc), int(int64_t(i) * 100 / k));
    });
    // A box closed by a stop is not opened again.
    const bool stopped = cancelResponse();
    if (!stopped)
        reportProgress(nullptr, 100);
    // Images left out by a user's stop are not reported as failures; otherwise 8 written of 10
    // gives "2 of 10".
    if (!stopped && written < k)
        run.Fail("Not exported: " + std::to_string(k - written) + " of " + std::to_string(k) +
                 " images.");
    gMain->EchoAction("Exported", written);
    return written;
}
