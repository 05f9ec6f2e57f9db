/*
 * Connects the core's exchange interface to the functions that do the work. Calls arrive through
 * gExchange, which InstallExchange points at a single shared port, and go straight on to free
 * functions. The port holds no state of its own.
 */
#include "exchangeport.h"

#include "clipboard.h"
#include "filechecks.h"
#include "filedialogs.h"
#include "imgexport.h"
#include "indexprintout.h"
#include "pmainw.h"
#include "printing.h"
#include "printoptions.h"
#include "recordexchange.h"
#include "saveimage.h"
#include "webalbum.h"

// One member per command; each forwards to its module.

PrintOptions* ExchangePort::NewPrintOptions()
{
    return new PrintOptions;
}

void ExchangePort::DeletePrintOptions(PrintOptions* options)
{
    // Counterpart of NewPrintOptions: options are created and destroyed in the same place, with
    // the full type known.
    delete options;
}

bool ExchangePort::checkRecords(bool update, PContext* ctx)
{
    return checkRecordFiles(update, ctx);
}

bool ExchangePort::exportImages()
{
    // The function returns the number of images written, so an export that wrote none answers
    // false. The leading :: is needed in members like this one, because the plain name would find
    // the member itself and recurse without end.
    return ::exportImages() > 0;
}

bool ExchangePort::exportWebPage()
{
    return saveDialog(saveWebPage, gMain ? gMain->context() : nullptr, "Web Page", FT_HTML) > 0;
}

bool ExchangePort::exportRecords()
{
    return exportRecordsCmd();
}

bool ExchangePort::exportCatalog()
{
    return exportCatalogCmd();
}

bool ExchangePort::importRecords(const char* path)
{
    return ::importRecords(path);
}

bool ExchangePort::clipRecords(PCommand command)
{
    return ::clipRecords(command);
}

bool ExchangePort::pasteRecords()
{
    return ::pasteRecords();
}

bool ExchangePort::copyFilenames()
{
    return ::copyFilenames();
}

bool ExchangePort::copyGlobalPositions()
{
    return ::copyGlobalPositions();
}

bool ExchangePort::checkGlobalPositions()
{
    return ::checkGlobalPositions();
}

bool ExchangePort::printCmd(ParentWindow from)
{
    return ::printCmd(from);
}

bool ExchangePort::printPreviewCmd(ParentWindow from)
{
    return ::printPreviewCmd(from);
}

bool ExchangePort::printSetupCmd(ParentWindow from)
{
    return ::printSetupCmd(from);
}

bool ExchangePort::printIndexCmd()
{
    return printIndexCommand();
}

bool ExchangePort::printIndexPreviewCmd()
{
    return printIndexPreviewCommand();
}

bool ExchangePort::saveImage(DBRecord* rec, const _ImgStruct* img, const char* offeredName)
{
    return ::saveImage(rec, img, offeredName);
}

bool ExchangePort::chooseImage(char* buffer, int size, const DBRecord* rec)
{
    return ::chooseImage(buffer, size, rec);
}

ExchangePort& TheExchange()
{
    // Built on the first call and kept at one address, which the comparison in RemoveExchange
    // relies on.
    static ExchangePort port;
    return port;
}

void InstallExchange()
{
    gExchange = &TheExchange();
}

void RemoveExchange()
{
    // A different port installed in the meantime is left in place.
    if (gExchange == &TheExchange())
        gExchange = nullptr;
}
