// Stand-ins for the viewer and exchange ports where nothing has set them:
// the main frame's window tests build it without the viewer and exchange
// libraries (the program sets the real ports first, so it never uses
// these). A command shows "Not available yet", changes nothing and
// answers false; checkGlobalPositions answers false without a message.
// The program's dialog host is programdialoghost.h's.
#ifndef BV_STANDINS_H
#define BV_STANDINS_H

#include "guiops.h"

// The text a command without its window layer shows.
extern const char* const kNotAvailableText;

// The viewer before its frame can exist: Exists() is false for good.
class StandInImager : public ImagerOps {
public:
    bool Exists() const override { return false; }
    void OpenImager(int) override;
    bool AddImage(const DBRecord&) override;
    PImageRing* GetCurrentIR() override { return nullptr; }
    PImageRing* MatchImage(const DBRecord&) override { return nullptr; }
    void Advance(int) override {}
    void Advance(const PImageRing*) override {}
    bool CloseImage(bool) override { return false; }
    bool AddImage(const DBRecord&, bool) override { return false; }
    void Redraw() override {}
    void ReloadAll() override {}
    void Reconcile() override {}
    void SlideShow() override;
    bool makeHDR() override;
    bool makePano(ParentWindow) override;
    void SetMenuItem(int, const wxString&, bool) override {}

    bool CloseImages(bool) override { return true; }
    bool Ready() override { return false; }
    void HideViewer() override {}
    void CloseViewer() override {}
};

class StandInExchange : public ExchangeOps {
public:
    // Null: there are no print options without the printing layer.
    PrintOptions* NewPrintOptions() override { return nullptr; }
    void DeletePrintOptions(PrintOptions*) override {}
    bool checkRecords(bool, PContext*) override;
    bool exportImages() override;
    bool exportWebPage() override;
    bool exportRecords() override;
    bool exportCatalog() override;
    bool importRecords(const char*) override;
    bool clipRecords(PCommand) override;
    bool pasteRecords() override;
    bool copyFilenames() override;
    bool copyGlobalPositions() override;
    bool checkGlobalPositions() override { return false; }
    bool printCmd(ParentWindow) override;
    bool printPreviewCmd(ParentWindow) override;
    bool printSetupCmd(ParentWindow) override;
    bool printIndexCmd() override;
    bool printIndexPreviewCmd() override;

    bool saveImage(DBRecord*, const _ImgStruct*, const char*) override;
    bool chooseImage(char*, int, const DBRecord*) override;
};

// Sets gImager and gExchange to the stand-ins where they are null.
void InstallStandIns();
// Takes down the stand-ins InstallStandIns set.
void RemoveStandIns();

#endif
