/*
 * Saves the records of a catalog whose changes are still unwritten to tab-separated text files,
 * and later offers those files for import. WriteRescueFiles makes up to two files, one for the
 * catalog and one for the shadow catalog. OfferRescuedRecords has TakeRescueFiles find and rename
 * them, then asks about each. The two sides share only the folder and the file name, from which
 * the catalog's name is read back, so both must be given the same folder.
 */
#include "rescue.h"

#include <cstdio>
#include <ctime>
#include <fstream>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bv_events.h"
#include "bv_select.h"
#include "dmessage.h"
#include "guiops.h"
#include "lumicorder.h"

namespace {

// Writing and finding both go by this prefix and suffix; after a change to either, files written
// before are no longer found.
const char kPrefix[] = "Brevantoria-rescued-";
const char kShadow[] = "shadow";
const char kSuffix[] = ".txt";

bool exists(const std::string& path)
{
    struct stat st;
    // lstat, so that a symbolic link whose target is gone still counts as taken.
    return lstat(path.c_str(), &st) == 0;
}

// Names that cannot make a path or hide the file: '/' and a leading dot.
std::string safeName(const char* name)
{
    std::string out = name && *name ? name : "catalog";
    for (char& c : out)
        if (c == '/')
            c = '_';
    if (out[0] == '.')
        out[0] = '_';
    return out;
}

std::string freshPath(const std::string& folder, const std::string& stem)
{
    // The stem "pets" gives pets.txt, then pets-2.txt, pets-3.txt and so on while the name is
    // taken.
    std::string path = folder + "/" + stem + kSuffix;
    for (int k = 2; exists(path) && k < 1000; k++)
        path = folder + "/" + stem + "-" + std::to_string(k) + kSuffix;
    return path;
}

// Through a temporary name, so that a half-written file is never offered.
bool writeRecords(DBAccess* db, const std::string& path)
{
    // Ending in ".part", the name fails isRescueName, and in the same folder the rename stays
    // within one file system.
    const std::string temp = path + ".part";
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (out.is_open())
        db->WriteSorted(&out, '\t');
    // Flushed before the test so that a full disk shows in ok; closing can fail too and is tested
    // after it.
    out.flush();
    const bool ok = out.is_open() && !out.fail();
    out.close();
    if (ok && !out.fail() && std::rename(temp.c_str(), path.c_str()) == 0)
        return true;
    std::remove(temp.c_str());
    dmessagef(DMCsystem, __FILE__, __LINE__, "Cannot write rescue file '%s'", path.c_str());
    return false;
}

void rescue(DBAccess* db, const std::string& path, std::vector<std::string>* written)
{
    if (!writeRecords(db, path))
        return;
    dmessagef(DMCwarning, __FILE__, __LINE__, "Kept unwritten changes in rescue file '%s'",
              path.c_str());
    written->push_back(path);
}

std::string stamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local = {};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H.%M.%S", &local);
    return text;
}

bool isRescueName(const std::string& name)
{
    // sizeof counts the closing zero byte, hence the - 1. The name must be longer than both parts
    // together, 20 + 4 characters, so that catalogOf has something left to cut out.
    const size_t p = sizeof kPrefix - 1, s = sizeof kSuffix - 1;
    return name.size() > p + s && name.compare(0, p, kPrefix) == 0 &&
           name.compare(name.size() - s, s, kSuffix) == 0;
}

// The catalog's name from a rescue file's: without "-<n>" of a second one.
std::string catalogOf(const std::string& name)
{
    // Needs a name that passed isRescueName. Brevantoria-rescued-pets-2.txt has 30 characters, so
    // 6 are taken from position 20, "pets-2", and the ending goes to leave "pets"; "pets-old"
    // stays whole.
    std::string stem =
        name.substr(sizeof kPrefix - 1, name.size() - (sizeof kPrefix - 1) - (sizeof kSuffix - 1));
    const size_t dash = stem.rfind('-');
    if (dash != std::string::npos && dash + 1 < stem.size() &&
        stem.find_first_not_of("0123456789", dash + 1) == std::string::npos)
        stem.erase(dash);
    // An empty name stands for the shadow catalog in RescuedFile, and offerText and
    // TakeRescueFiles word their texts by it.
    return stem == kShadow ? std::string() : stem;
}

wxString offerText(const RescuedFile& file)
{
    const wxString which =
        file.catalog.empty() ? wxString("the shadow catalog (changes to pictures in no catalog)")
                             : wxString::Format("catalog '%s'", SelDisplayText(file.catalog.c_str()));
    return wxString::Format(
        "When the program was last ended from outside (a logout, a signal or the display's end), "
        "changes to %s could not be written. Its records, with those changes, were kept in "
        "'%s'.\n\nShow these records now? Import Records of that file shows them at any time; "
        "Add puts them into a catalog.",
        which, SelDisplayText(file.path.c_str()));
}

} // namespace

// "/a/b/prefs" gives "/a/b" and "/prefs" gives "/". A path without a slash gives an empty folder,
// with which nothing is written or taken.
std::string RescueFolder(const char* prefFile)
{
    const std::string pref = prefFile ? prefFile : "";
    const size_t slash = pref.rfind('/');
    return slash == std::string::npos ? std::string() : slash == 0 ? "/" : pref.substr(0, slash);
}

// The two files are independent: if one fails, the other is still tried. The result holds only the
// paths that were written.
std::vector<std::string> WriteRescueFiles(PContext* ctx, const std::string& folder)
{
    std::vector<std::string> written;
    if (folder.empty())
        return written;
    if (ctx->CatalogUnwritten())
        rescue(ctx->GetDB(), freshPath(folder, kPrefix + safeName(ctx->GetDBName())), &written);
    if (ctx->ShadowUnwritten())
        rescue(ctx->GetShadow(), freshPath(folder, std::string(kPrefix) + kShadow), &written);
    return written;
}

std::vector<RescuedFile> TakeRescueFiles(const std::string& folder)
{
    std::vector<RescuedFile> taken;
    DIR* dir = folder.empty() ? nullptr : opendir(folder.c_str());
    if (!dir)
        return taken;
    // Names are gathered before the first rename, since renaming during readdir could make entries
    // show up twice or not at all.
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir))
        if (isRescueName(entry->d_name))
            names.push_back(entry->d_name);
    closedir(dir);
    for (const std::string& name : names) {
        RescuedFile file;
        file.catalog = catalogOf(name);
        const std::string from = folder + "/" + name;
        // The new name lacks the rescue prefix, so a later call does not take the file again.
        file.path = freshPath(folder, "Rescued records of " +
                                          (file.catalog.empty() ? std::string("the shadow catalog")
                                                                : file.catalog) +
                                          " " + stamp());
        // If the rename fails, the file is offered under its old name and will be found again next
        // time.
        if (std::rename(from.c_str(), file.path.c_str()) != 0)
            file.path = from;
        taken.push_back(file);
    }
    return taken;
}

void OfferRescuedRecords(const std::string& folder)
{
    for (const RescuedFile& file : TakeRescueFiles(folder)) {
        dmessagef(DMCwarning, __FILE__, __LINE__, "Changes kept at the last end are in '%s'",
                  file.path.c_str());
        MessageQuestion box;
        box.title = "Changes Kept at the Last End";
        box.message = offerText(file);
        box.buttons = QB_YES | QB_NO;
        box.icon = BOX_WARNING;
        box.over = ASK_OVER_MAIN_FRAME;
        gConfirmResponse = asker().AskMessage(box);
        // Nothing is deleted here whatever the answer, so the file can still be imported later.
        if (gConfirmResponse == QB_ANSWER_YES && gExchange)
            gExchange->importRecords(file.path.c_str());
    }
}
