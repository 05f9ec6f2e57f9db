// Timeline tree: years, months and subject leaves filed from the events of
// the subject timeline, and the range of events under any node.
#include "bv_select.h"

#include <cstdint>
#include <cstring>

#include "ptimeline.h"

unsigned long PTFGetPeriod(const char* date, PTFResolution resolution)
{
    if (!date || strnlen(date, 19) < 19)
        return 0;
    if (resolution == PTF_MONTH)
        date += 5; // after "YYYY:"
    else if (resolution != PTF_YEAR)
        return 0;
    // Like atoi for the number at the place, but bounded: record text may
    // hold any digit run, and atoi's overflow is undefined.
    while (*date == ' ' || *date == '\t')
        date++;
    if (*date == '+')
        date++;
    unsigned long value = 0;
    for (; *date >= '0' && *date <= '9'; date++) {
        value = value * 10 + static_cast<unsigned long>(*date - '0');
        if (value > UINT32_MAX)
            return 0;
    }
    return value;
}

TimelineTree::TimelineTree(const PTimeline* timeline) : source(timeline) {}

TimelineTree::~TimelineTree()
{
    tree = nullptr;
    source = nullptr;
}

void TimelineTree::set_control(TreeControlOps* control)
{
    adapter.reset();
    tree = control;
}

bool TimelineTree::sync()
{
    if (!tree || !source)
        return false;
    selected.Clear();
    tree->DeleteAllItems();
    build_tree();
    return true;
}

void TimelineTree::build_tree()
{
    // The timeline hands out its events only through a non-const walk that
    // changes nothing.
    PTimeline* timeline = const_cast<PTimeline*>(source);
    for (const PTimeLink* e = timeline->FirstEvent(); e; e = e->NextEvent())
        add(e);
}

void TimelineTree::add(const PTimeLink* event)
{
    if (!event)
        return;
    const char* date = event->GetBeginDate();
    add(PTFGetPeriod(date, PTF_YEAR), PTFGetPeriod(date, PTF_MONTH),
        SelDisplayText(event->GetSubject()), event);
}

void TimelineTree::add(unsigned long year, unsigned long month, const wxString& subject,
                       const PTimeLink* event)
{
    wxTreeItemId yearItem = add(year);
    wxTreeItemId monthItem = add(yearItem, month);
    add(monthItem, subject, event);
}

const TimeLineFolder* TimelineTree::folder(const wxTreeItemId& item) const
{
    if (!tree || !item.IsOk())
        return nullptr;
    return dynamic_cast<const TimeLineFolder*>(tree->GetItemData(item));
}

unsigned TimelineTree::get_year(const wxTreeItemId& item) const
{
    const YearLeaf* y = dynamic_cast<const YearLeaf*>(folder(item));
    return y ? y->get_year() : 0;
}

unsigned TimelineTree::get_month(const wxTreeItemId& item) const
{
    const MonthLeaf* m = dynamic_cast<const MonthLeaf*>(folder(item));
    return m ? m->get_month() : 0;
}

wxTreeItemId TimelineTree::add(unsigned long yearNumber)
{
    // The toolkit's GetCount walks the whole tree: ask for the root.
    wxTreeItemId root = tree->GetRootItem();
    if (!root.IsOk())
        root = tree->AddRoot("Timeline");
    const unsigned year = static_cast<unsigned>(yearNumber);
    wxTreeItemIdValue cookie;
    wxTreeItemId child = tree->GetFirstChild(root, cookie);
    const wxString label = wxString::Format("%u", year);
    if (!child.IsOk())
        return tree->AppendItem(root, label, new YearLeaf(year));
    if (year < get_year(child))
        return tree->InsertItem(root, size_t(0), label, new YearLeaf(year));
    for (;;) {
        if (get_year(child) == year)
            return child;
        wxTreeItemId next = tree->GetNextChild(root, cookie);
        if (!next.IsOk())
            return tree->AppendItem(root, label, new YearLeaf(year));
        if (get_year(next) > year)
            return tree->InsertItem(root, child, label, new YearLeaf(year));
        child = next;
    }
}

wxTreeItemId TimelineTree::add(const wxTreeItemId& yearItem, unsigned long month)
{
    // Month number 0 (an undated event) wraps to a large index and files
    // under December with every out-of-range month.
    unsigned long wide = month - 1;
    const unsigned index = wide > 11 ? 11 : static_cast<unsigned>(wide);
    wxTreeItemIdValue cookie;
    wxTreeItemId child = tree->GetFirstChild(yearItem, cookie);
    const wxString& label = MonthLeaf::Month_en[index];
    if (!child.IsOk())
        return tree->AppendItem(yearItem, label, new MonthLeaf(index));
    if (index < get_month(child))
        return tree->InsertItem(yearItem, size_t(0), label, new MonthLeaf(index));
    for (;;) {
        if (get_month(child) == index)
            return child;
        wxTreeItemId next = tree->GetNextChild(yearItem, cookie);
        if (!next.IsOk())
            return tree->AppendItem(yearItem, label, new MonthLeaf(index));
        if (get_month(next) > index)
            return tree->InsertItem(yearItem, child, label, new MonthLeaf(index));
        child = next;
    }
}

static const char* subject_bytes(const PTimeLink* event)
{
    return event && event->GetSubject() ? event->GetSubject() : "";
}

// The month's leaf of the same subject: compared as the events' bytes, so
// that two subjects with one display text stay apart; as text when no
// event is given.
wxTreeItemId TimelineTree::subject_leaf(const wxTreeItemId& monthItem, const PTimeLink* event,
                                        const wxString& subject) const
{
    const char* bytes = subject_bytes(event);
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = tree->GetFirstChild(monthItem, cookie); c.IsOk();
         c = tree->GetNextChild(monthItem, cookie)) {
        const SubjLeaf* leaf = dynamic_cast<const SubjLeaf*>(tree->GetItemData(c));
        if (!leaf)
            continue;
        if (event ? strcmp(subject_bytes(leaf->timelink()), bytes) == 0
                  : leaf->get_subject() == subject)
            return c;
    }
    return wxTreeItemId();
}

wxTreeItemId TimelineTree::add(const wxTreeItemId& monthItem, const wxString& subject,
                               const PTimeLink* event)
{
    wxTreeItemId found = subject_leaf(monthItem, event, subject);
    if (found.IsOk())
        return found;
    return tree->AppendItem(monthItem, subject, new SubjLeaf(subject, event));
}

const PTimeLink* TimelineTree::GetStart(const wxTreeItemId& item) const
{
    if (!tree || !item.IsOk())
        return nullptr;
    wxTreeItemId at = item;
    while (tree->ItemHasChildren(at)) {
        wxTreeItemIdValue cookie;
        at = tree->GetFirstChild(at, cookie);
    }
    const SubjLeaf* leaf = dynamic_cast<const SubjLeaf*>(tree->GetItemData(at));
    return leaf ? leaf->timelink() : nullptr;
}

const PTimeLink* TimelineTree::GetFinish(const wxTreeItemId& item) const
{
    // Iterative climb: an item without a next sibling ends where its
    // parent's range ends.
    if (!tree)
        return nullptr;
    for (wxTreeItemId at = item; at.IsOk();) {
        wxTreeItemId parent = tree->GetItemParent(at);
        if (!parent.IsOk())
            return nullptr;
        wxTreeItemId next = tree->GetNextSibling(at);
        if (next.IsOk())
            return GetStart(next);
        at = parent;
    }
    return nullptr;
}

size_t TimelineTree::get_selection()
{
    selected.Clear();
    if (!tree)
        return 0;
    return tree->GetSelections(selected);
}

void TimelineTree::timeline_deselect()
{
    if (tree)
        tree->UnselectAll();
}
