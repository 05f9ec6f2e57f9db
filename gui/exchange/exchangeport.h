// The exchange, export and printing layer as the core sees it
// (ExchangeOps of guiops.h): one object the program installs as
// gExchange; each member runs its command's module.
#ifndef BV_EXCHANGEPORT_H
#define BV_EXCHANGEPORT_H

#include "guiops.h"

class ExchangePort : public ExchangeOps {
public:
    PrintOptions* NewPrintOptions() override;
    void DeletePrintOptions(PrintOptions* options) override;
    bool checkRecords(bool update, PContext* ctx) override;
    bool exportImages() override;
    bool exportWebPage() override;
    bool exportRecords() override;
    bool exportCatalog() override;
    bool importRecords(const char* path) override;
    bool clipRecords(PCommand command) override;
    bool pasteRecords() override;
    bool copyFilenames() override;
    bool copyGlobalPositions() override;
    bool checkGlobalPositions() override;
    bool printCmd(ParentWindow from) override;
    bool printPreviewCmd(ParentWindow from) override;
    bool printSetupCmd(ParentWindow from) override;
    bool printIndexCmd() override;
    bool printIndexPreviewCmd() override;

    bool saveImage(DBRecord* rec, const _ImgStruct* img, const char* offeredName) override;
    bool chooseImage(char* buffer, int size, const DBRecord* rec) override;
};

// The program's exchange port. InstallExchange sets gExchange to it;
// RemoveExchange clears gExchange when it is this port.
ExchangePort& TheExchange();
void InstallExchange();
void RemoveExchange();

#endif
