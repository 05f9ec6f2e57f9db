// Folder loading and the folder tree: folders made by the tests (hostile
// names, FIFOs, looping and dangling links, a link to /dev/zero, paths
// past the record limit), loaded through a recording controller and an
// in-memory directory control; and the real directory control under Xvfb.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <wx/frame.h> // before dirctrl.h, which needs wx's set-up
#include <wx/dirctrl.h>
#include <wx/treectrl.h>

#include "bv_select.h"
#include "imgreader.h"
#include "pcontextstate.h"
#include "quorvex.h"
#include "support/msgcapture.h"
#include "support/tempfile.h"
#include "support/wxtestapp.h"

namespace {

using bvtest::MessageCapture;
using bvtest::TempDir;

std::string Sample(const std::string& name)
{
    return bvtest::ReadFile(std::string(BV_SOURCE_DIR) + "/tests/data/wild/" + name);
}

void Put(const std::string& path, const std::string& bytes)
{
    ASSERT_TRUE(bvtest::WriteFile(path, bytes)) << path;
}

class RecordingController : public SelectorController {
public:
    void LoadingRecords(const DBFieldInfo* table) override
    {
        calls.push_back(table ? "LoadingRecords(table)" : "LoadingRecords(null)");
        state.ClearRecords(&PDBFInfo, false);
    }
    void LoadedRecords(int total) override
    {
        calls.push_back("LoadedRecords(" + std::to_string(total) + ")");
    }
    PContextState& State() override { return state; }

    PContextState state;
    std::vector<std::string> calls;
};

// A directory control of folders added by path; items hold their bytes.
class MemoryDir : public DirControlOps {
public:
    MemoryDir() { tree.AddRoot("Sections"); }
    wxTreeItemId Add(const wxTreeItemId& parent, const std::string& path)
    {
        wxTreeItemId item = tree.AppendItem(parent.IsOk() ? parent : tree.GetRootItem(),
                                            SelDisplayText(path.c_str()), nullptr);
        paths[item.GetID()] = path;
        return item;
    }
    TreeControlOps* Tree() override { return &tree; }
    const TreeControlOps* Tree() const override { return &tree; }
    std::string GetPath() const override
    {
        wxTreeItemId at = tree.GetSelection();
        return at.IsOk() ? ItemPath(at) : std::string();
    }
    bool SetPath(const std::string& path) override
    {
        setPaths.push_back(path);
        for (const auto& p : paths)
            if (p.second == path) {
                tree.UnselectAll();
                tree.SelectItem(wxTreeItemId(p.first), true);
                return true;
            }
        return false;
    }
    std::string ItemPath(const wxTreeItemId& item) const override
    {
        auto it = paths.find(item.GetID());
        return it == paths.end() ? std::string() : it->second;
    }

    MemoryTree tree;
    std::map<void*, std::string> paths;
    std::vector<std::string> setPaths;
};

class FolderLoad : public testing::Test {
protected:
    static void SetUpTestSuite() { PloadStandardReaders(); }
    void SetUp() override
    {
        setlocale(LC_ALL, "C.UTF-8");
        saved = gSelectorController;
        gSelectorController = &controller;
        model.set_control(&dir);
        ASSERT_FALSE(folder.path().empty());
    }
    void TearDown() override
    {
        gSelectorController = saved;
        folderOpenDir = opendir;
    }
    // Three images, a text file and a subfolder holding an image.
    void ThreeImages()
    {
        Put(folder.File("a.bmp"), Sample("bitfields16.bmp"));
        Put(folder.File("b.hdr"), Sample("black.hdr"));
        Put(folder.File("c.tif"), Sample("black16.tif"));
        Put(folder.File("notes.txt"), "three images and me\n");
        ASSERT_EQ(mkdir(folder.File("sub").c_str(), 0755), 0);
        Put(folder.File("sub/d.bmp"), Sample("rgb565.bmp"));
    }
    std::vector<std::string> Files() const
    {
        std::vector<std::string> out;
        const DBRecordList& list = controller.state.Display();
        for (int i = 0; i < list.GetSize(); i++)
            out.push_back(list[i][PDBFfile].GetString(0));
        std::sort(out.begin(), out.end());
        return out;
    }

    TempDir folder;
    RecordingController controller;
    SelectorController* saved = nullptr;
    MemoryDir dir;
    FolderTree model;
    MessageCapture messages;
};

TEST_F(FolderLoad, ThreeImagesOfFourFilesWithSourceMessageAndBoldItem)
{
    ThreeImages();
    const wxTreeItemId item = dir.Add(wxTreeItemId(), folder.path());
    controller.state.SetAlbumShown("Holiday");
    EXPECT_EQ(model.load_folder(folder.path()), 3);
    EXPECT_EQ(Files(), (std::vector<std::string>{"a.bmp", "b.hdr", "c.tif"}));
    EXPECT_EQ(controller.calls,
              (std::vector<std::string>{"LoadingRecords(null)", "LoadedRecords(3)"}));
    EXPECT_EQ(std::string(controller.state.GetSource()), folder.path());
    EXPECT_STREQ(controller.state.GetAlbumShown(), "");
    EXPECT_TRUE(messages.Has(DMCinfo, "Loaded folder '" + folder.path() + "' (3 images)"))
        << messages.Dump();
    EXPECT_EQ(messages.Size(), 1u) << messages.Dump();
    EXPECT_TRUE(dir.tree.IsBold(item));
    EXPECT_EQ(dir.setPaths, std::vector<std::string>{folder.path()});
    const DBRecord& rec = controller.state.Display()[0];
    EXPECT_EQ(std::string(rec[PDBFlocation].GetString(0)), folder.path());
}

TEST_F(FolderLoad, EmptyPathLoadsControlsFolderAndNoImagesReportNothing)
{
    ThreeImages();
    const wxTreeItemId item = dir.Add(wxTreeItemId(), folder.path());
    const wxTreeItemId sub = dir.Add(item, folder.File("sub"));
    dir.tree.SelectItem(sub, true);
    EXPECT_EQ(model.load_folder(""), 1);
    EXPECT_EQ(Files(), std::vector<std::string>{"d.bmp"});
    EXPECT_TRUE(dir.setPaths.empty());

    TempDir empty;
    const wxTreeItemId none = dir.Add(wxTreeItemId(), empty.path());
    dir.tree.UnselectAll();
    dir.tree.SelectItem(none, true);
    messages.Clear();
    EXPECT_EQ(model.load_folder(empty.path()), 0);
    EXPECT_TRUE(Files().empty());
    EXPECT_EQ(messages.Size(), 0u) << messages.Dump();
    EXPECT_FALSE(dir.tree.IsBold(none));
}

TEST_F(FolderLoad, HiddenAndUpperCaseLoadDamagedAndUnclaimedDoNot)
{
    Put(folder.File(".hidden.bmp"), Sample("rgb555.bmp"));
    Put(folder.File("SHOT.JPG"), Sample("cut.jpg"));
    Put(folder.File("broken.tif"), "II*\0 this is no TIFF at all");
    Put(folder.File("photo.xyz"), Sample("cut.jpg")); // no reader claims it
    EXPECT_EQ(model.load_folder(folder.path()), 2);
    EXPECT_EQ(Files(), (std::vector<std::string>{".hidden.bmp", "SHOT.JPG"}));
    EXPECT_TRUE(messages.Has(DMCinfo, "Skipped 1 unreadable image files")) << messages.Dump();
}

TEST_F(FolderLoad, HostileEntriesSkippedRealBytesLoaded)
{
    const std::string longName = std::string(251, 'n') + ".bmp"; // 255 bytes
    const std::vector<std::string> names = {"\xff\xfe.bmp", "two\nlines.bmp", longName,
                                            "100% %s.bmp"};
    for (const std::string& n : names)
        Put(folder.File(n), Sample("bitfields32.bmp"));
    ASSERT_EQ(mkfifo(folder.File("pipe.jpg").c_str(), 0644), 0);
    ASSERT_EQ(symlink("/dev/zero", folder.File("zero.tif").c_str()), 0);
    ASSERT_EQ(symlink(folder.File("nowhere.bmp").c_str(), folder.File("gone.bmp").c_str()), 0);
    ASSERT_EQ(symlink(folder.File("loop2.jpg").c_str(), folder.File("loop1.jpg").c_str()), 0);
    ASSERT_EQ(symlink(folder.File("loop1.jpg").c_str(), folder.File("loop2.jpg").c_str()), 0);
    ASSERT_EQ(symlink(folder.File(longName).c_str(), folder.File("link.bmp").c_str()), 0);
    Put(folder.File("broken.tif"), "II*\0 this is no TIFF at all");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(model.load_folder(folder.path()), 5);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    std::vector<std::string> want = names;
    want.push_back("link.bmp"); // a link to a regular file is followed
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Files(), want);
    // pipe, /dev/zero, dangling, two loops, the damaged TIFF
    EXPECT_TRUE(messages.Has(DMCinfo, "Skipped 6 unreadable image files")) << messages.Dump();
}

TEST_F(FolderLoad, PathsPastTheRecordLimitRefusedNeverCut)
{
    // A folder just under the limit whose files' paths pass it.
    std::string deep = folder.path();
    while (deep.size() < SEL_PATHMAX - 40) {
        deep += "/" + std::string(std::min<size_t>(200, SEL_PATHMAX - 40 - deep.size()), 'd');
        ASSERT_EQ(mkdir(deep.c_str(), 0755), 0) << deep.size();
    }
    Put(deep + "/short.bmp", Sample("bitfields16.bmp"));
    Put(deep + "/" + std::string(60, 'l') + ".bmp", Sample("bitfields16.bmp"));
    EXPECT_EQ(model.load_folder(deep), 1);
    EXPECT_EQ(Files(), std::vector<std::string>{"short.bmp"});
    EXPECT_TRUE(messages.Has(DMCinfo, "Skipped 1 unreadable image files")) << messages.Dump();

    // A folder past the limit: refused before the display changes.
    std::string deeper = deep + "/" + std::string(60, 'x');
    ASSERT_EQ(mkdir(deeper.c_str(), 0755), 0);
    Put(deeper + "/a.bmp", Sample("bitfields16.bmp"));
    controller.calls.clear();
    messages.Clear();
    EXPECT_EQ(model.load_folder(deeper), -1);
    EXPECT_TRUE(controller.calls.empty());
    EXPECT_EQ(Files(), std::vector<std::string>{"short.bmp"});
    EXPECT_EQ(messages.Count(DMCsystem), 1) << messages.Dump();
    EXPECT_FALSE(FolderHasImgs(deeper));
}

DIR* refuse_open(const char*)
{
    errno = EACCES;
    return nullptr;
}

TEST_F(FolderLoad, UnreadableFolderReportedAndDisplayEmptied)
{
    ThreeImages();
    const std::string missing = folder.File("missing");
    EXPECT_EQ(model.load_folder(missing), -1);
    EXPECT_TRUE(messages.Has(DMCsystem, "Cannot read folder '" + missing +
                                            "' (No such file or directory)"))
        << messages.Dump();
    EXPECT_EQ(std::string(controller.state.GetSource()), missing);
    EXPECT_EQ(controller.calls.back(), "LoadedRecords(-1)");

    folderOpenDir = refuse_open; // CI runs as root: no mode bit refuses it
    messages.Clear();
    EXPECT_EQ(model.load_folder(folder.path()), -1);
    EXPECT_TRUE(Files().empty());
    EXPECT_TRUE(messages.Has(DMCsystem, "Cannot read folder '" + folder.path() +
                                            "' (Permission denied)"))
        << messages.Dump();
    EXPECT_FALSE(FolderHasImgs(folder.path()));
}

TEST_F(FolderLoad, FolderHasImgsIsQuietAndMarksItems)
{
    ThreeImages();
    TempDir none;
    Put(none.File("broken.jpg"), "not a jpeg");
    const wxTreeItemId withImages = dir.Add(wxTreeItemId(), folder.path());
    const wxTreeItemId without = dir.Add(wxTreeItemId(), none.path());
    EXPECT_TRUE(FolderHasImgs(folder.path()));
    EXPECT_TRUE(FolderHasImgs(folder.File("sub")));
    EXPECT_FALSE(FolderHasImgs(none.path()));
    EXPECT_FALSE(FolderHasImgs(folder.File("missing")));
    EXPECT_TRUE(model.folder_has_imgs(withImages));
    EXPECT_TRUE(dir.tree.IsBold(withImages));
    dir.tree.SetItemBold(without, true);
    EXPECT_FALSE(model.folder_has_imgs(without));
    EXPECT_FALSE(dir.tree.IsBold(without));
    EXPECT_FALSE(model.folder_has_imgs(wxTreeItemId()));
    EXPECT_EQ(model.full_folder_path(withImages), folder.path());
    EXPECT_EQ(model.full_folder_path(wxTreeItemId()), "");
    EXPECT_EQ(messages.Size(), 0u) << messages.Dump();
    const FolderScan scan = ScanFolder(folder.path(), nullptr);
    EXPECT_EQ(scan.added, 1); // stopped at the first image
}

TEST_F(FolderLoad, ImageTestsOfSingleFiles)
{
    Put(folder.File("a.bmp"), Sample("bitfields16.bmp"));
    ASSERT_EQ(mkfifo(folder.File("p.bmp").c_str(), 0644), 0);
    EXPECT_TRUE(grokImageRecordLight(folder.File("a.bmp")));
    EXPECT_FALSE(grokImageRecordLight(""));
    EXPECT_FALSE(grokImageRecordLight(folder.File("p.bmp")));
    EXPECT_FALSE(grokImageRecordLight(folder.path()));
    DBRecordList list(&PDBFInfo);
    EXPECT_TRUE(grokImageRecord(folder.File("a.bmp"), &list));
    EXPECT_FALSE(grokImageRecord(folder.File("p.bmp"), &list));
    ASSERT_EQ(list.GetSize(), 1);
    EXPECT_STREQ(list[0][PDBFfile].GetString(0), "a.bmp");
}

// ---- The real directory control --------------------------------------------

class FolderControl : public bvtest::WxTest {
protected:
    static void SetUpTestSuite() { PloadStandardReaders(); }
};

TEST_F(FolderControl, ExpandedFolderShowsImageSubfoldersBoldWithRealBytes)
{
    setlocale(LC_ALL, "C.UTF-8");
    TempDir folder;
    const std::string odd = folder.File("odd\xff");
    ASSERT_EQ(mkdir(odd.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(folder.File("empty").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(folder.File("plain").c_str(), 0755), 0);
    Put(odd + "/a.bmp", Sample("bitfields16.bmp"));
    Put(folder.File("plain/b.hdr"), Sample("black.hdr"));
    Put(folder.File("c.tif"), Sample("black16.tif"));

    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "folders", wxPoint(0, 0), wxSize(320, 360));
    wxGenericDirCtrl* ctrl = new wxGenericDirCtrl(frame, wxID_ANY, "/", wxDefaultPosition,
                                                  wxDefaultSize, wxDIRCTRL_DIR_ONLY);
    FolderTree model(ctrl);
    frame->Show();
    ASSERT_TRUE(model.tree()->SetPath(folder.path()));
    bvtest::Yield();
    EXPECT_EQ(model.tree()->GetPath(), folder.path());
    wxTreeCtrl* tree = ctrl->GetTreeCtrl();
    const wxTreeItemId top = tree->GetSelection();
    ASSERT_TRUE(top.IsOk());
    tree->Expand(top);
    bvtest::Yield();
    std::map<std::string, bool> bold;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = tree->GetFirstChild(top, cookie); c.IsOk();
         c = tree->GetNextChild(top, cookie)) {
        const std::string path = model.full_folder_path(c);
        bold[path] = model.folder_has_imgs(c);
        EXPECT_EQ(tree->IsBold(c), bold[path]) << path;
    }
    EXPECT_EQ(bold, (std::map<std::string, bool>{
                        {odd, true}, {folder.File("empty"), false}, {folder.File("plain"), true}}));

    RecordingController controller;
    SelectorController* saved = gSelectorController;
    gSelectorController = &controller;
    MessageCapture messages;
    EXPECT_EQ(model.load_folder(""), 1);
    gSelectorController = saved;
    EXPECT_TRUE(tree->IsBold(top));
    const std::string shot = bvtest::SaveScreenshot(frame, "folder_tree");
    EXPECT_FALSE(bvtest::IsBlankImage(shot)) << shot;
}

} // namespace
