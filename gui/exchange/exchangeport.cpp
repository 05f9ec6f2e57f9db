#include "exchangeport.h"

#include "clipboard.h"
#include "printing.h"
#include "printoptions.h"

// One member per command; each forwards to its module.

PrintOptions* ExchangePort::NewPrintOptions()
{
    return new PrintOptions;
}

void ExchangePort::DeletePrintOptions(PrintOptions* options)
{
    delete options;
}

bool ExchangePort::checkRecords(bool update, PContext* ctx)
{
    return standIn.checkRecords(update, ctx);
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
    return standIn.exportRecords();
}

bool ExchangePort::exportCatalog()
{
    return standIn.exportCatalog();
}

bool ExchangePort::importRecords(const char* path)
{
    return standIn.importRecords(path);
}

bool ExchangePort::clipRecords(int command)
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
    return standIn.printIndexCmd();
}

bool ExchangePort::printIndexPreviewCmd()
{
    return standIn.printIndexPreviewCmd();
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
