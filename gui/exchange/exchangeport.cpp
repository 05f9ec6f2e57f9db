#include "exchangeport.h"

#include "filechecks.h"
#include "indexprintout.h"
#include "recordexchange.h"
#include "saveimage.h"

// One member per command; each forwards to its module.

PrintOptions* ExchangePort::NewPrintOptions()
{
    return standIn.NewPrintOptions();
}

void ExchangePort::DeletePrintOptions(PrintOptions* options)
{
    standIn.DeletePrintOptions(options);
}

bool ExchangePort::checkRecords(bool update, PContext* ctx)
{
    return checkRecordFiles(update, ctx);
}

bool ExchangePort::exportImages()
{
    return standIn.exportImages();
}

bool ExchangePort::exportWebPage()
{
    return standIn.exportWebPage();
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

bool ExchangePort::clipRecords(int command)
{
    return standIn.clipRecords(command);
}

bool ExchangePort::pasteRecords()
{
    return standIn.pasteRecords();
}

bool ExchangePort::copyFilenames()
{
    return standIn.copyFilenames();
}

bool ExchangePort::copyGlobalPositions()
{
    return standIn.copyGlobalPositions();
}

bool ExchangePort::checkGlobalPositions()
{
    return standIn.checkGlobalPositions();
}

bool ExchangePort::printCmd(ParentWindow from)
{
    return standIn.printCmd(from);
}

bool ExchangePort::printPreviewCmd(ParentWindow from)
{
    return standIn.printPreviewCmd(from);
}

bool ExchangePort::printSetupCmd(ParentWindow from)
{
    return standIn.printSetupCmd(from);
}

bool ExchangePort::printIndexCmd()
{
    return printIndexCommand();
}

bool ExchangePort::printIndexPreviewCmd()
{
    return printIndexPreviewCommand();
}

bool ExchangePort::saveImage(DBRecord* rec, const _ImgStruct* img)
{
    return ::saveImage(rec, img);
}

bool ExchangePort::chooseImage(char* buffer, int size, const DBRecord* rec)
{
    return ::chooseImage(buffer, size, rec);
}

ExchangePort& TheExchange()
{
    static ExchangePort port;
    return port;
}

void InstallExchange()
{
    gExchange = &TheExchange();
}

void RemoveExchange()
{
    if (gExchange == &TheExchange())
        gExchange = nullptr;
}
