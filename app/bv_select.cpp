// The selector panel model, display text of record bytes, and the
// in-memory tree and list controls.
#include "bv_select.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "pcontextstate.h"

// Built in this order at program start: the panel, then the month names.
ContextGui gContext;
// Indexed from 0, as month is kept: index 2 is "March".
const wxString MonthLeaf::Month_en[12] = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

SelectorController* gSelectorController = nullptr;

// Converts one character at a time, so a bad byte costs only itself: in a UTF-8 locale the bytes
// 'a', 0xFF, 'b' come out as "a\xFFb", seven characters with the escape spelled out.
wxString SelDisplayText(const char* bytes)
{
    if (!bytes)
        return wxString();
    wxString out;
    std::mbstate_t state{};
    const size_t length = strlen(bytes);
    for (size_t at = 0; at < length;) {
        wchar_t wc;
        size_t used = std::mbrtowc(&wc, bytes + at, length - at, &state);
        // -1 is an invalid sequence, -2 one cut off by the end of the text. Both escape a single
        // byte and try again at the next, so a good character after a broken lead byte is still
        // found.
        if (used == static_cast<size_t>(-1) || used == static_cast<size_t>(-2) || used == 0) {
            out += wxString::Format("\\x%02X", static_cast<unsigned char>(bytes[at]));
            // After a failed or partial conversion the state can't be carried on; left as it is,
            // it would spoil the reading of the next byte.
            state = std::mbstate_t{};
            at++;
            continue;
        }
        out += wxUniChar(static_cast<wxUint32>(wc));
        at += used;
    }
    return out;
}

std::string SelStoredBytes(const wxString& text)
{
    const wxCharBuffer mb = text.mb_str(wxConvLibc);
    // Text the locale cannot convert gives an empty buffer and falls through to UTF-8. Empty text
    // takes the same way and stays "".
    if (mb.data() && mb.length())
        return std::string(mb.data(), mb.length());
    return text.utf8_string();
}

// The timeline is only bound here and shows the new source after the next sync(), while each list
// reloads at once. The timeline keeps the pointer, so state must outlive the binding.
bool ContextGui::set_sources(const PContextState& state)
{
    timeline.set_source(&state.timeline);
    lists[PSI_SUBJECT].set_source(&state.subjects);
    lists[PSI_ALBUM].set_source(&state.albums);
    lists[PSI_KEYWORD].set_source(&state.keywords);
    return lists[PSI_OWNER].set_source(&state.owners);
}

bool ContextGui::sync()
{
    timeline.sync();
    // Relies on PSI_OWNER being the last selector: the loop covers 0 to 2 and the owner list is
    // done last for its result.
    for (int i = PSI_SUBJECT; i < PSI_OWNER; i++)
        lists[i].sync();
    return lists[PSI_OWNER].sync();
}

// ---- MemoryTree ----------------------------------------------------------

struct MemoryTree::Node {
    wxString text;
    // Owned by the node and deleted with it; may be null.
    wxTreeItemData* data = nullptr;
    Node* parent = nullptr;
    // In display order; Delete frees them through their parent.
    std::vector<Node*> children;
    bool selected = false;
    bool bold = false;
};

// An item id is the node's address, so it dangles once the tree is emptied. An invalid id gives
// null.
MemoryTree::Node* MemoryTree::NodeOf(const wxTreeItemId& item)
{
    return static_cast<Node*>(item.GetID());
}

// The one place where nodes below the root are made, which keeps count right. parent must not be
// null; an index past the end appends.
wxTreeItemId MemoryTree::Insert(Node* parent, size_t index, const wxString& text,
                                wxTreeItemData* data)
{
    Node* node = new Node;
    node->text = text;
    node->data = data;
    node->parent = parent;
    // Lets the data object name its own item, as it can in the toolkit's tree.
    if (data)
        data->SetId(wxTreeItemId(node));
    index = std::min(index, parent->children.size());
    parent->children.insert(parent->children.begin() + static_cast<long>(index), node);
    count++;
    return wxTreeItemId(node);
}

// Replaces the whole tree, so ids handed out before are no longer valid.
wxTreeItemId MemoryTree::AddRoot(const wxString& text)
{
    DeleteAllItems();
    root = new Node;
    root->text = text;
    count = 1;
    return wxTreeItemId(root);
}

wxTreeItemId MemoryTree::AppendItem(const wxTreeItemId& parent, const wxString& text,
                                    wxTreeItemData* data)
{
    Node* p = NodeOf(parent);
    return Insert(p, p->children.size(), text, data);
}

wxTreeItemId MemoryTree::InsertItem(const wxTreeItemId& parent, const wxTreeItemId& previous,
                                    const wxString& text, wxTreeItemData* data)
{
    Node* p = NodeOf(parent);
    auto at = std::find(p->children.begin(), p->children.end(), NodeOf(previous));
    // The new item goes right after previous: found at place 2, it gives index 3. A previous that
    // is invalid or not a child of parent gives 0, the front.
    size_t index = at == p->children.end() ? 0 : static_cast<size_t>(at - p->children.begin()) + 1;
    return Insert(p, index, text, data);
}

wxTreeItemId MemoryTree::InsertItem(const wxTreeItemId& parent, size_t index,
                                    const wxString& text, wxTreeItemData* data)
{
    return Insert(NodeOf(parent), index, text, data);
}

// Frees a whole subtree, children first. It neither unlinks the node from its parent nor lowers
// count, so it suits only the emptying of the entire tree.
void MemoryTree::Delete(Node* node)
{
    for (Node* child : node->children)
        Delete(child);
    delete node->data;
    delete node;
}

void MemoryTree::DeleteAllItems()
{
    if (root)
        Delete(root);
    root = nullptr;
    count = 0;
}

wxTreeItemId MemoryTree::GetFirstChild(const wxTreeItemId& item, wxTreeItemIdValue& cookie) const
{
    cookie = reinterpret_cast<wxTreeItemIdValue>(0);
    return GetNextChild(item, cookie);
}

// The cookie holds the index of the next child. With two children, calls starting at cookie 0
// return child 0, then child 1, then an invalid id. Inserting ahead of that index during a walk
// makes a child come up twice.
wxTreeItemId MemoryTree::GetNextChild(const wxTreeItemId& item, wxTreeItemIdValue& cookie) const
{
    const Node* node = NodeOf(item);
    size_t index = reinterpret_cast<size_t>(cookie);
    if (!node || index >= node->children.size())
        return wxTreeItemId();
    cookie = reinterpret_cast<wxTreeItemIdValue>(index + 1);
    return wxTreeItemId(node->children[index]);
}

wxTreeItemId MemoryTree::GetNextSibling(const wxTreeItemId& item) const
{
    const Node* node = NodeOf(item);
    if (!node || !node->parent)
        return wxTreeItemId();
    const std::vector<Node*>& row = node->parent->children;
    // Nodes don't store their own place, so each step searches the row from its start; walking a
    // long row this way takes quadratic time.
    auto at = std::find(row.begin(), row.end(), node);
    if (at == row.end() || at + 1 == row.end())
        return wxTreeItemId();
    return wxTreeItemId(*(at + 1));
}

wxTreeItemId MemoryTree::GetItemParent(const wxTreeItemId& item) const
{
    const Node* node = NodeOf(item);
    return node && node->parent ? wxTreeItemId(node->parent) : wxTreeItemId();
}

bool MemoryTree::ItemHasChildren(const wxTreeItemId& item) const
{
    const Node* node = NodeOf(item);
    return node && !node->children.empty();
}

wxString MemoryTree::GetItemText(const wxTreeItemId& item) const
{
    const Node* node = NodeOf(item);
    return node ? node->text : wxString();
}

wxTreeItemData* MemoryTree::GetItemData(const wxTreeItemId& item) const
{
    const Node* node = NodeOf(item);
    return node ? node->data : nullptr;
}

// Visits a node before its children, so the selection comes out in display order from the top.
void MemoryTree::CollectSelected(const Node* node, wxArrayTreeItemIds* out) const
{
    if (node->selected)
        out->Add(wxTreeItemId(const_cast<Node*>(node)));
    for (const Node* child : node->children)
        CollectSelected(child, out);
}

size_t MemoryTree::GetSelections(wxArrayTreeItemIds& selection) const
{
    selection.Clear();
    if (root)
        CollectSelected(root, &selection);
    return selection.GetCount();
}

// With several items selected this is the topmost, not the one selected last.
wxTreeItemId MemoryTree::GetSelection() const
{
    wxArrayTreeItemIds all;
    return GetSelections(all) ? all[0] : wxTreeItemId();
}

// Leaves other items' selection as it is; a caller wanting a single selection calls UnselectAll
// first.
void MemoryTree::SelectItem(const wxTreeItemId& item, bool select)
{
    if (Node* node = NodeOf(item))
        node->selected = select;
}

void MemoryTree::UnselectAll()
{
    std::vector<Node*> todo;
    if (root)
        todo.push_back(root);
    // The order of visits doesn't matter here, so a plain work list replaces recursion.
    while (!todo.empty()) {
        Node* node = todo.back();
        todo.pop_back();
        node->selected = false;
        todo.insert(todo.end(), node->children.begin(), node->children.end());
    }
}

void MemoryTree::SetItemBold(const wxTreeItemId& item, bool bold)
{
    if (Node* node = NodeOf(item))
        node->bold = bold;
}

bool MemoryTree::IsBold(const wxTreeItemId& item) const
{
    const Node* node = NodeOf(item);
    return node && node->bold;
}

// ---- MemoryList ----------------------------------------------------------

void MemoryList::Set(const wxArrayString& list)
{
    items.assign(list.begin(), list.end());
    // Case is ignored, and the stable sort keeps entries that differ only in case, such as "b" and
    // "B", in the order given. Indices therefore follow the sorted order, not the caller's.
    if (sorted)
        std::stable_sort(items.begin(), items.end(),
                         [](const wxString& a, const wxString& b) { return a.CmpNoCase(b) < 0; });
    // picked runs parallel to items and must always have its length; the old flags would point at
    // other entries.
    picked.assign(items.size(), false);
}

wxArrayString MemoryList::GetStrings() const
{
    wxArrayString out;
    for (const wxString& s : items)
        out.Add(s);
    return out;
}

int MemoryList::GetSelections(wxArrayInt& selections) const
{
    selections.Clear();
    for (size_t i = 0; i < picked.size(); i++)
        if (picked[i])
            selections.Add(static_cast<int>(i));
    return static_cast<int>(selections.GetCount());
}

// The first match wins, which matters for duplicates and for searches that ignore case.
int MemoryList::FindString(const wxString& text, bool caseSensitive) const
{
    for (size_t i = 0; i < items.size(); i++)
        if (items[i].IsSameAs(text, caseSensitive))
            return static_cast<int>(i);
    return wxNOT_FOUND;
}

void MemoryList::SetSelection(int n)
{
    // Also swallows wxNOT_FOUND, so a FindString result can be passed on unchecked; the selection
    // then stays as it was.
    if (n < 0 || static_cast<size_t>(n) >= items.size())
        return;
    // A single-selection list drops the old pick first, but only after the range check has passed.
    if (!multiple)
        picked.assign(items.size(), false);
    picked[static_cast<size_t>(n)] = true;
}

void MemoryList::DeselectAll()
{
    picked.assign(items.size(), false);
}
