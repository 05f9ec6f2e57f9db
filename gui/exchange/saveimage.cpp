#include "saveimage.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <wx/intl.h>

#include "bv_events.h"
#include "dmessage.h"
#include "guiops.h"
#include "pathbytes.h"
#include "picache.h"
#include "pimagecache.h"

namespace {

// Closes a reader when it goes.
struct ReaderHold {
    _ImgReader* reader = nullptr;
    ~ReaderHold()
    {
        if (reader && reader->ri && reader->ri->close)
            reader->ri->close(reader);
    }
};

bool Exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

bool Cancelled()
{
    dmessage(DMCtrace, "Save image cancelled", __FILE__, __LINE__);
    return false;
}

// The suffix change aimed at another existing file: the chooser's
// confirmation was about the typed name, so ask for this one.
bool ReplaceAgreed(const std::string& typed, const std::string& path)
{
    if (path == typed || !Exists(path))
        return true;
    const wxString message = wxString::Format(_("Replace existing file '%s'?"),
                                              wxString(path.c_str(), wxConvLibc));
    gConfirmResponse = asker().AskMessage(_("Save Image"), message, QB_YES | QB_NO);
    if (gConfirmResponse == QB_ANSWER_YES)
        return true;
    gConfirmResponse = QB_ANSWER_CANCEL;
    return false;
}

// Said over the window the save was asked from (the viewer for its Save
// As): a failed save loses the work unless the person sees it.
bool WriteFailed(const std::string& path, int err)
{
    const std::string why = err ? std::strerror(err) : FolderProblem(path);
    wxString text = wxString::Format(_("The image was not saved to '%s'"),
                                     wxString(path.c_str(), wxConvLibc));
    if (!why.empty())
        text += ": " + wxString(why.c_str(), wxConvLibc);
    asker().Alert(text + ".");
    // Callers stop as after a cancel: a temporary result whose save
    // failed stays open instead of being deleted.
    gConfirmResponse = QB_ANSWER_CANCEL;
    return false;
}

// A typed suffix of a format the picture cannot be written in: said
// before anything is written, and the save stops as after a cancel.
bool FormatRefused(const std::string& typed, const std::string& why)
{
    dmessagef(DMCtrace, __FILE__, __LINE__, "Save image refused: %s", why.c_str());
    asker().Alert(wxString::Format(_("The image was not saved to '%s': %s."),
                                   wxString(typed.c_str(), wxConvLibc),
                                   wxString(why.c_str(), wxConvLibc)));
    gConfirmResponse = QB_ANSWER_CANCEL;
    return false;
}

} // namespace

_ImgInfo SaveInfo(const DBRecord& rec)
{
    _ImgInfo info = defImgInfo;
    PsetInfo(&info, rec);
    if (!(info.flags & IIFquality)) {
        info.quality = 90;
        info.flags |= IIFquality;
    }
    return info;
}

void AddJpegParams(_ImgInfo* info)
{
    static const char kLine[] = "JHtmo=multiscale\n";
    const size_t used = (info->flags & IIFparams) ? strnlen(info->params, sizeof info->params) : 0;
    if (used + sizeof kLine > sizeof info->params)
        return;
    std::memcpy(info->params + used, kLine, sizeof kLine);
    info->flags |= IIFparams;
}

bool AskImagePath(const std::string& folder, const std::string& name, const std::string& filter,
                  int* index, std::string* path)
{
    PathQuestion question;
    question.title = _("Save Image");
    question.folder = wxString(folder.c_str(), wxConvLibc);
    question.name = wxString(name.c_str(), wxConvLibc);
    question.wildcard = wxString(filter.c_str(), wxConvLibc);
    question.filter = *index;
    question.confirmReplace = true;
    wxString chosen;
    gConfirmResponse = asker().AskSavePath(&question, &chosen) == wxID_OK ? wxID_OK : wxID_CANCEL;
    if (gConfirmResponse == wxID_CANCEL)
        return false;
    *index = question.filter;
    if (chosen.empty()) {
        dmessage(DMCwarning, "No path returned", __FILE__, __LINE__);
        return false;
    }
    return ChosenPathBytes(chosen, path);
}

bool saveImage(DBRecord* rec, const _ImgStruct* img, const char* offeredName)
{
    if (!rec)
        return false;
    ReaderHold hold;
    if (!img && !(hold.reader = PopenImageD(*rec, false)))
        return false;
    const _ImgColorSpace* cs = img ? img->csp : &hold.reader->cs;
    _ImgInfo info = SaveInfo(*rec);
    const std::vector<WriterOffer> offers = OfferWriters(cs, info.quality);
    int index = PreselectWriter(offers, FirstText(rec, PDBFformat));
    if (index < 0) {
        dmessage(DMCparameter, "Unsupported image format", __FILE__, __LINE__);
        return false;
    }
    const std::string folder(FirstText(rec, PDBFlocation) ? FirstText(rec, PDBFlocation) : "");
    const char* offered = offeredName ? offeredName : FirstText(rec, PDBFfile);
    const std::string name = DefaultSaveName(offered, offers[index].suffix);
    std::string typed;
    if (!AskImagePath(folder.substr(0, SAVE_NAME_MAX), name, SaveFilter(offers), &index, &typed))
        return gConfirmResponse == wxID_CANCEL ? Cancelled() : false;
    if (index < 0 || index >= (int)offers.size())
        return false;
    const std::string refused = UnofferedFormat(offers, typed);
    if (!refused.empty())
        return FormatRefused(typed, refused);
    // The typed suffix, when an entry has it, says the format more surely
    // than an entry left as it was preselected.
    const WriterOffer& offer = offers[OfferForTypedName(offers, typed, index)];
    const std::string path = SavePathWithSuffix(typed, offer.suffix);
    if (!ReplaceAgreed(typed, path))
        return Cancelled();
    if (offer.writer == &IWInterfaceJPEG)
        AddJpegParams(&info);
    if (WriteImageFile(rec, img, hold.reader, &info, offer, path))
        return true;
    return WriteFailed(path, errno);
}
