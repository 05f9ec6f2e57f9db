// The selector models on the real controls: thin adapters over wxTreeCtrl,
// wxListBox and wxGenericDirCtrl.
#include "bv_select.h"

#include <cstring>
#include <vector>

#include <wx/dirctrl.h>
#include <wx/listbox.h>
#include <wx/treectrl.h>

namespace {

// Passes the tree interface on to a wxTreeCtrl that it does not own, so the control must outlive
// it. The two selection queries do more than forward: wxTreeCtrl expects GetSelection in single
// and GetSelections in multiple selection mode, and callers here need not know the mode.
class TreeCtrlAdapter : public TreeControlOps {
public:
    explicit TreeCtrlAdapter(wxTreeCtrl* tree) : tree(tree) {}
    size_t GetCount() const override { return tree->GetCount(); }
    wxTreeItemId GetRootItem() const override { return tree->GetRootItem(); }
    wxTreeItemId AddRoot(const wxString& text) override { return tree->AddRoot(text); }
    wxTreeItemId AppendItem(const wxTreeItemId& parent, const wxString& text,
                            wxTreeItemData* data) override
    {
        // -1 means no image, normal or selected. The control takes over data and deletes it with
        // the item.
        return tree->AppendItem(parent, text, -1, -1, data);
    }
    wxTreeItemId InsertItem(const wxTreeItemId& parent, const wxTreeItemId& previous,
                            const wxString& text, wxTreeItemData* data) override
    {
        return tree->InsertItem(parent, previous, text, -1, -1, data);
    }
    wxTreeItemId InsertItem(const wxTreeItemId& parent, size_t index, const wxString& text,
                            wxTreeItemData* data) override
    {
        return tree->InsertItem(parent, index, text, -1, -1, data);
    }
    void DeleteAllItems() override { tree->DeleteAllItems(); }
    wxTreeItemId GetFirstChild(const wxTreeItemId& item, wxTreeItemIdValue& cookie) const override
    {
        return tree->GetFirstChild(item, cookie);
    }
    wxTreeItemId GetNextChild(const wxTreeItemId& item, wxTreeItemIdValue& cookie) const override
    {
        return tree->GetNextChild(item, cookie);
    }
    wxTreeItemId GetNextSibling(const wxTreeItemId& item) const override
    {
        return tree->GetNextSibling(item);
    }
    wxTreeItemId GetItemParent(const wxTreeItemId& item) const override
    {
        return tree->GetItemParent(item);
    }
    bool ItemHasChildren(const wxTreeItemId& item) const override
    {
        return tree->ItemHasChildren(item);
    }
    wxString GetItemText(const wxTreeItemId& item) const override
    {
        return tree->GetItemText(item);
    }
    wxTreeItemData* GetItemData(const wxTreeItemId& item) const override
    {
        return tree->GetItemData(item);
    }
    size_t GetSelections(wxArrayTreeItemIds& selection) const override
    {
        selection.Clear();
        if (tree->HasFlag(wxTR_MULTIPLE))
            return tree->GetSelections(selection);
        wxTreeItemId one = tree->GetSelection();
        if (one.IsOk())
            selection.Add(one);
        return selection.GetCount();
    }
    wxTreeItemId GetSelection() const override
    {
        if (!tree->HasFlag(wxTR_MULTIPLE))
            return tree->GetSelection();
        wxArrayTreeItemIds all;
        // In multiple mode the first selected item stands for all; with none selected the item
        // returned fails IsOk().
        return tree->GetSelections(all) ? all[0] : wxTreeItemId();
    }
    void SelectItem(const wxTreeItemId& item, bool select) override
    {
        tree->SelectItem(item, select);
    }
    void UnselectAll() override { tree->UnselectAll(); }
    void SetItemBold(const wxTreeItemId& item, bool bold) override
    {
        tree->SetItemBold(item, bold);
    }
    bool IsBold(const wxTreeItemId& item) const override { return tree->IsBold(item); }

private:
    wxTreeCtrl* tree;
};

// Forwards to a wxListBox that it does not own; the box must outlive it.
class ListBoxAdapter : public ListControlOps {
public:
    explicit ListBoxAdapter(wxListBox* box) : box(box) {}
    unsigned GetCount() const override { return box->GetCount(); }
    void Set(const wxArrayString& items) override { box->Set(items); }
    wxArrayString GetStrings() const override { return box->GetStrings(); }
    int GetSelections(wxArrayInt& selections) const override
    {
        return box->GetSelections(selections);
    }
    int FindString(const wxString& text, bool caseSensitive) const override
    {
        return box->FindString(text, caseSensitive);
    }
    void SetSelection(int n) override { box->SetSelection(n); }
    void DeselectAll() override { box->DeselectAll(); }

private:
    wxListBox* box;
};

// Bytes of a toolkit file name; "" when it does not convert.
std::string file_bytes(const wxString& name)
{
    wxCharBuffer buffer = name.mb_str(*wxConvFileName);
    return buffer.data() ? std::string(buffer.data(), buffer.length()) : std::string();
}

// The one entry of folder whose name the control would show as label;
// "" when none or several do.
std::string resolve_label(const std::string& folder, const wxString& label)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return std::string();
    std::string found;
    int matches = 0;
    while (const dirent* e = readdir(dir)) {
        // Either spelling of the name may match, and an entry that matches both ways still counts
        // once. Two names shown alike make matches 2 and the result empty, which is why the loop
        // does not stop at the first hit.
        if (wxString(e->d_name, *wxConvFileName) == label || SelDisplayText(e->d_name) == label) {
            found = e->d_name;
            matches++;
        }
    }
    closedir(dir);
    return matches == 1 ? found : std::string();
}

// Joins a directory control with an adapter on its inner tree, which is fetched once at
// construction. Paths are read through the tree, item by item, and set through the control itself.
// Neither control is owned.
class DirCtrlAdapter : public DirControlOps {
public:
    explicit DirCtrlAdapter(wxGenericDirCtrl* dir) : dir(dir), tree(dir->GetTreeCtrl()) {}
    TreeControlOps* Tree() override { return dir->GetTreeCtrl() ? &tree : nullptr; }
    const TreeControlOps* Tree() const override { return dir->GetTreeCtrl() ? &tree : nullptr; }
    std::string GetPath() const override
    {
        // A selected item whose path cannot be resolved gives an empty string; the control's own
        // path is used only when nothing is selected.
        wxTreeItemId at = tree.GetSelection();
        return at.IsOk() ? ItemPath(at) : file_bytes(dir->GetPath());
    }
    bool SetPath(const std::string& path) override
    {
        wxString name(path.c_str(), *wxConvFileName);
        // An empty or unconvertible path is refused before the control sees it. A result of true
        // says only that the path was passed on, not that the folder was found.
        if (name.empty())
            return false;
        dir->SetPath(name);
        return true;
    }
    std::string ItemPath(const wxTreeItemId& item) const override;

private:
    wxGenericDirCtrl* dir;
    TreeCtrlAdapter tree;
};

// From the top folder's own path down, each level's label resolved
// against the real names of its parent, so no name is taken from a label
// that lost bytes.
std::string DirCtrlAdapter::ItemPath(const wxTreeItemId& item) const
{
    // chain runs from item up to its top folder, without the root. For 2011 in photos below a top
    // folder / it holds 2011, photos, /, and the path grows from "/" to "/photos" to
    // "/photos/2011". The root itself gives an empty chain and so an empty path.
    std::vector<wxTreeItemId> chain;
    const wxTreeItemId root = tree.GetRootItem();
    for (wxTreeItemId at = item; at.IsOk() && at != root; at = tree.GetItemParent(at))
        chain.push_back(at);
    if (chain.empty())
        return std::string();
    // The label of a top folder may be a display name, so its stored path is preferred; the label
    // serves only where the item has no such data.
    const wxDirItemData* top = dynamic_cast<const wxDirItemData*>(tree.GetItemData(chain.back()));
    std::string path = file_bytes(top ? top->m_path : tree.GetItemText(chain.back()));
    // The top folder is already used, so the first index is size - 2. Decrementing inside the test
    // lets the unsigned i reach 0 in the body without wrapping there; a chain of one skips the
    // loop.
    for (size_t i = chain.size() - 1; i-- > 0 && !path.empty();) {
        std::string name = resolve_label(path, tree.GetItemText(chain[i]));
        if (name.empty())
            return std::string();
        path += (path.back() == '/' ? "" : "/") + name;
    }
    return path.size() > SEL_PATHMAX ? std::string() : path;
}

} // namespace

std::unique_ptr<TreeControlOps> NewTreeControl(wxTreeCtrl* tree)
{
    return std::unique_ptr<TreeControlOps>(new TreeCtrlAdapter(tree));
}

std::unique_ptr<ListControlOps> NewListControl(wxListBox* box)
{
    return std::unique_ptr<ListControlOps>(new ListBoxAdapter(box));
}

// dir must not be null: the adapter's constructor asks it for its tree.
std::unique_ptr<DirControlOps> NewDirControl(wxGenericDirCtrl* dir)
{
    return std::unique_ptr<DirControlOps>(new DirCtrlAdapter(dir));
}

TimelineTree::TimelineTree(const PTimeline* timeline, wxTreeCtrl* control)
    : TimelineTree(timeline)
{
    if (control)
        set_tree(control);
}

ListBoxCombo::ListBoxCombo(wxListBox* box, const PStringSet* set) : ListBoxCombo()
{
    // sync() comes last, when values and the box are in place; it runs without a box too.
    values = set;
    if (box)
        set_lb(box);
    sync();
}

FolderTree::FolderTree(wxGenericDirCtrl* control) : FolderTree()
{
    if (control)
        set_tree(control);
}

void TimelineTree::set_tree(wxTreeCtrl* control)
{
    // adapter owns the object and tree only points to it. The assignment destroys the former
    // adapter, so tree must be renewed right after; a null control clears both.
    adapter = control ? NewTreeControl(control) : nullptr;
    tree = adapter.get();
}

void ListBoxCombo::set_lb(wxListBox* box)
{
    // Does not call sync(), unlike the constructor above.
    adapter = box ? NewListControl(box) : nullptr;
    lbox = adapter.get();
}

void FolderTree::set_tree(wxGenericDirCtrl* control)
{
    // dir has to follow adapter at once, as the object it pointed to is gone after this line.
    adapter = control ? NewDirControl(control) : nullptr;
    dir = adapter.get();
}
