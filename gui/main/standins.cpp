/*
 * Keeps one static object for each of the two ports and points gImager and gExchange at them on
 * request. The commands defined here go through NotAvailable, whose false they pass on as their
 * own answer where they have one. Installing fills only null pointers and removing clears only
 * pointers that still hold these objects, so a port set by other code survives both.
 */
#include "standins.h"

const char* const kNotAvailableText = "Not available yet";

namespace {

// The ports hold the plain addresses of these objects, so installing and removing them allocates
// and deletes nothing.
StandInImager standInImager;
StandInExchange standInExchange;

bool NotAvailable()
{
    // Without a main window the command still answers false, but silently.
    if (gMainWindow)
        gMainWindow->ShowMessage(kNotAvailableText, false);
    return false;
}

} // namespace

void StandInImager::OpenImager(int) { NotAvailable(); }
bool StandInImager::AddImage(const DBRecord&) { return NotAvailable(); }
void StandInImager::SlideShow() { NotAvailable(); }
bool StandInImager::makeHDR() { return NotAvailable(); }
bool StandInImager::makePano(ParentWindow) { return NotAvailable(); }

bool StandInExchange::checkRecords(bool, PContext*) { return NotAvailable(); }
bool StandInExchange::exportImages() { return NotAvailable(); }
bool StandInExchange::exportWebPage() { return NotAvailable(); }
bool StandInExchange::exportRecords() { return NotAvailable(); }
bool StandInExchange::exportCatalog() { return NotAvailable(); }
bool StandInExchange::importRecords(const char*) { return NotAvailable(); }
bool StandInExchange::clipRecords(PCommand) { return NotAvailable(); }
bool StandInExchange::pasteRecords() { return NotAvailable(); }
bool StandInExchange::copyFilenames() { return NotAvailable(); }
bool StandInExchange::copyGlobalPositions() { return NotAvailable(); }
bool StandInExchange::printCmd(ParentWindow) { return NotAvailable(); }
bool StandInExchange::printPreviewCmd(ParentWindow) { return NotAvailable(); }
bool StandInExchange::printSetupCmd(ParentWindow) { return NotAvailable(); }
bool StandInExchange::printIndexCmd() { return NotAvailable(); }
bool StandInExchange::printIndexPreviewCmd() { return NotAvailable(); }

bool StandInExchange::saveImage(DBRecord*, const _ImgStruct*, const char*)
{
    return NotAvailable();
}
bool StandInExchange::chooseImage(char*, int, const DBRecord*) { return NotAvailable(); }

void InstallStandIns()
{
    if (!gImager)
        gImager = &standInImager;
    if (!gExchange)
        gExchange = &standInExchange;
}

void RemoveStandIns()
{
    // Comparing addresses leaves a port alone that was replaced after InstallStandIns.
    if (gExchange == &standInExchange)
        gExchange = nullptr;
    if (gImager == &standInImager)
        gImager = nullptr;
}
