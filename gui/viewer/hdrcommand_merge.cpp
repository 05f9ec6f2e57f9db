// The merging half of Make HDR: the builder over the selection, the
// camera response fallbacks, the result's record and its temporary TIFF.
#include <memory>
#include <string>

#include <unistd.h>

#include "bv_events.h"
#include "dmessage.h"
#include "guiops.h"
#include "hdrcommand.h"
#include "hdroptions.h"
#include "imgreader.h"
#include "main.h"
#include "pdbase.h"
#include "pfileid.h"
#include "phdflare.h"
#include "phdrimg.h"
#include "picache.h"
#include "pimagecache.h"
#include "pmainw.h"
#include "quorvex.h"
#include "tempresult.h"
#include "viewerport.h"

namespace {

// The generic response: the same three coefficients serve red, green and blue.
const float apoly[3] = {0.0f, 0.0f, 1.0f};

// Fields a merged image does not share with its inputs.
const PDBFieldID kClearedFields[] = {PDBFalbum, PDBFposition, PDBFcaption, PDBFquality,
                                     PDBFcrop,  PDBFredeye,   PDBFspotexp};
// Fields the result takes from the last input.
const PDBFieldID kLastInputFields[] = {PDBFcapdate,  PDBFgmtdate, PDBFlatitude, PDBFlongitude,
                                       PDBFaltitude, PDBFbearing, PDBFflip,     PDBForient};

int hdrProgress(const char* message, int percent) { return reportProgress(message, percent); }

PContextState* selection() { return gMain ? gMain->context() : nullptr; }

// Opens each selected record in the next input slot.
bool addInputs(PHDImageMaker* mk)
{
    // Dereferenced without a test; getHDROptions has already refused a missing context or an empty
    // selection. Inputs go in by display order, so the last slot belongs to the last selected
    // image.
    PContextState* cs = selection();
    for (int i = 0; cs->NextSelected(&i); i++) {
        PCacheImage* slot = mk->NewCacheImage();
        if (!slot) {
            dmessage(DMCparameter, "Too many input images", __FILE__, __LINE__);
            return false;
        }
        if (!slot->SetImage(cs->Display()[i], false))
            return false;
    }
    return true;
}

void setWanted(PHDImageMaker* mk, int flag, bool on)
{
    // Changes only the given flag and keeps the builder's other wanted parts.
    mk->wanted = on ? mk->wanted | flag : mk->wanted & ~flag;
}

bool acceptsSaved(PHDImageMaker* mk, int camIndex)
{
    // Has an effect beyond its answer: on success the saved response is installed in the builder.
    // The range test comes first because camIndex is -1 for an unknown camera.
    return camIndex >= 0 && camIndex < gCamResponse.GetSize() &&
           mk->SetResponse(gCamResponse[camIndex]);
}

// After a failed merge: offers the saved or the generic response and
// merges again. *generic tells which was used.
bool mergeWithFallback(PHDImageMaker* mk, _ImgStruct* img, int camIndex, int* options,
                       bool* generic)
{
    if (cancelResponse())
        return false;
    // Fine-tuning is given up before the builder is asked what is unsolved, and the second merge
    // runs without it as well. Only an unsolved response with at least two inputs can be helped
    // here; other failures end the command.
    setWanted(mk, HDRSexposures, false);
    if (mk->GetNI() < 2 || mk->Unsolved() != HDRSresponse)
        return false;
    *options &= ~HDRO_SAVE_RESPONSE;
    *generic = !acceptsSaved(mk, camIndex);
    // By now a usable saved response is already installed, so the question only settles whether to
    // go on. The save option has been cleared too, which keeps a fallback from being stored as
    // this camera's own response.
    gConfirmResponse = asker().AskMessage("Camera Response",
                                          *generic ? "Use generic camera response instead?"
                                                   : "Use saved response instead?",
                                          QB_OK | QB_CANCEL);
    if (cancelResponse())
        return false;
    if (*generic) {
        DBRecord resp(&CDBFInfo);
        resp.SetField(CDBFmake, "Generic");
        resp.SetField(CDBFmodel, "Camera");
        resp.SetField(CDBFversion, "0.0");
        // Relies on the red, green and blue field indices being consecutive.
        for (int ch = CDBFred; ch <= CDBFblue; ch++)
            resp.SetField(ch, apoly, 3);
        if (!mk->SetResponse(resp)) {
            dmessage(DMCparameter, "SetResponse failed!", __FILE__, __LINE__);
            return false;
        }
    }
    // The builder keeps its inputs, so the merge is simply run again with the substituted
    // response.
    return mk->GetHDImage(img, nullptr);
}

void storeResponse(PHDImageMaker* mk, int camIndex)
{
    DBRecord resp(&CDBFInfo);
    // When the builder has no response to give, the list stays as it was.
    if (!mk->GetResponse(&resp))
        return;
    // The list may have no field layout yet, as when no response was ever loaded; it gets one
    // before a record is added.
    if (!gCamResponse.GetFieldInfo())
        gCamResponse.Init(&CDBFInfo);
    // A known camera has its entry replaced in place, so there is no second one for findCamera to
    // miss; an unknown camera gets a new entry at the end.
    if (camIndex >= 0 && camIndex < gCamResponse.GetSize())
        gCamResponse[camIndex] = resp;
    else
        gCamResponse.NewRecord() = resp;
}

int fieldOf(const DBRecord& r, PDBFieldID id)
{
    return DBFieldID::XlateID(r.GetFieldInfo(), &PDBFInfo, id);
}

// What all inputs share, the last input's time and place, the factor.
void describeResult(DBRecord* result, float stonits)
{
    PContextState* cs = selection();
    result->Init(&PDBFInfo, false);
    const DBRecord* last = nullptr;
    for (int i = 0; cs->NextSelected(&i); i++) {
        const DBRecord& in = cs->Display()[i];
        // The first input fills the record and each later one cuts it down to what agrees.
        if (!last)
            result->FillFrom(in);
        else
            *result &= in;
        last = &in;
    }
    for (PDBFieldID id : kClearedFields)
        result->ClearField(id);
    // Cleared before copying, so a field the last input lacks ends up empty instead of keeping a
    // value from the intersection. last is not null, because the selection was found non-empty
    // before the merge.
    for (PDBFieldID id : kLastInputFields) {
        result->ClearField(id);
        const int f = fieldOf(*last, id);
        if (last->GetField(f))
            result->SetField(id, *last->GetField(f));
    }
    result->SetField(PDBFstonits, stonits);
}

std::string historyText(bool generic, int options)
{
    // Two inputs give a first line that ends in: from 'a.tif' 'b.tif'. Each further remark starts
    // with a newline, the same separator that is handed to PDBsetText.
    std::string text = std::string(gName) + " created HDR image from";
    PContextState* cs = selection();
    for (int i = 0; cs->NextSelected(&i); i++) {
        const DBField& file = PDBgetField(cs->Display()[i], PDBFfile);
        if (file.GetNV() > 0)
            text += std::string(" '") + file.GetString(0) + "'";
    }
    if (generic)
        text += "\nUsed generic camera response";
    if (options & HDRO_REMOVE_GHOSTS)
        text += "\nRemoved ghosts";
    return text;
}

// The builder's wanted parts from the option word.
void wantFromOptions(PHDImageMaker* mk, int options)
{
    // The masked int turns into a bool, so any nonzero bit switches the part on.
    setWanted(mk, HDRSalign, options & HDRO_ALIGN);
    setWanted(mk, HDRSexposures, options & HDRO_FINE_TUNE);
    setWanted(mk, HDRSskipextra, options & HDRO_SKIP_EXTRA);
    setWanted(mk, HDRSghosts, options & HDRO_REMOVE_GHOSTS);
    mk->progcb = hdrProgress;
}

} // namespace

bool recordTempHDR(DBRecord* result)
{
    int camIndex = -1;
    int options = getHDROptions(&camIndex);
    if (options < 0)
        return false;
    std::unique_ptr<PHDImageMaker> mk(new PHDImageMaker);
    if (!addInputs(mk.get()))
        return false;
    // Using a saved response and saving a new one exclude each other. Word 0x73 becomes 0x71 when
    // the saved response is accepted, and 0x72 when it is not, so that a newly solved one can be
    // stored.
    if (options & HDRO_USE_RESPONSE) {
        if (acceptsSaved(mk.get(), camIndex))
            options &= ~HDRO_SAVE_RESPONSE;
        else
            options &= ~HDRO_USE_RESPONSE;
    }
    wantFromOptions(mk.get(), options);
    // The result takes the size of the last input. The index is valid because at least one image
    // was selected and added.
    _ImgStruct img = {mk->inp[mk->GetNI() - 1].Width(), mk->inp[mk->GetNI() - 1].Height(),
                      &ICS_RGB709, 0, nullptr, nullptr};
    bool generic = false;
    // The fallback runs only when the first merge fails. It may clear the save bit in options, so
    // the test for storing the response has to come after it.
    if (!mk->GetHDImage(&img, nullptr) &&
        !mergeWithFallback(mk.get(), &img, camIndex, &options, &generic))
        return false;
    if (options & HDRO_SAVE_RESPONSE)
        storeResponse(mk.get(), camIndex);
    // The factor is read from the builder before Done is called on it.
    describeResult(result, mk->GetStoNits(-1));
    mk->Done();
    std::string history = historyText(generic, options);
    // Works on the merged pixels alone, so it can follow Done. The history mentions it only when
    // the removal succeeded.
    if ((options & HDRO_REMOVE_FLARE) && PHDremoveFlare(&img, hdrProgress))
        history += "\nRemoved lens flare";
    // The history has to be in the record before saveTempHDR, which passes the record on to
    // prepareTempWrite.
    PDBsetText(result, PDBFhistory, history.c_str(), '\n');
    const bool written = saveTempHDR(result, &img);
    PfreeImage(&img);
    return written;
}

namespace {

// The newest folder of the first selected record; empty when none.
std::string firstSelectedFolder()
{
    PContextState* cs = selection();
    int i = 0;
    if (!cs || !cs->NextSelected(&i))
        return std::string();
    const char* folder = PDBgetField(cs->Display()[i], PDBFlocation).GetString(0);
    // A null pointer must not reach the std::string constructor, so a missing folder becomes an
    // empty string.
    return folder ? folder : "";
}

} // namespace

bool saveTempHDR(DBRecord* result, const _ImgStruct* img)
{
    _ImgWriteBuf wb;
    // The write buffer is set up from record and image first; if that fails, no file has been
    // started.
    if (!prepareTempWrite(&wb, result, img)) {
        dmessage(DMCassert, "TIFF output format failure", __FILE__, __LINE__);
        return false;
    }
    return writeTempResult(result, &wb, firstSelectedFolder(), "hdrtmp");
}

bool makeHDR()
{
    ProgressRun run("Make HDR");
    DBRecord rec;
    if (!recordTempHDR(&rec))
        return run.Fail("The HDR image could not be made.");
    PContextState* cs = selection();
    int first = 0;
    // The selection is looked up afresh for the suggested name; with nothing selected the name is
    // empty.
    const bool any = cs && cs->NextSelected(&first);
    // A successful open ends the expression, so Fail is reached only when the result could not be
    // shown.
    return openTempResult(rec, "makeHDR",
                          any ? resultSaveName(cs->Display()[first], "HDR") : "") ||
           run.Fail("The HDR image could not be shown.");
}

// The leading :: is needed: a plain makeHDR() would find this member and call itself without end.
bool ViewerPort::makeHDR() { return ::makeHDR(); }
