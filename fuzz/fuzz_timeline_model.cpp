// fuzz-link: bv_app
// Timeline model: arbitrary (subject, date text) pairs, one line each, filed
// through the timeline and straight into the tree, then every node's range
// walked from its start to its finish.
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bv_select.h"
#include "fuzz_db_util.h"
#include "ptimeline.h"

namespace {

std::vector<std::string> split_lines(const uint8_t* data, size_t size)
{
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < size && lines.size() <= 400; i++) {
        if (data[i] == '\n')
            lines.emplace_back();
        else if (data[i] != 0)
            lines.back() += static_cast<char>(data[i]);
    }
    return lines;
}

// Every node's range ends at its finish or at the end, within the events.
void walk(const TimelineTree& model, const TreeControlOps& tree, const wxTreeItemId& item,
          size_t events)
{
    const PTimeLink* end = model.GetFinish(item);
    size_t steps = 0;
    for (const PTimeLink* e = model.GetStart(item); e && e != end; e = e->NextEvent())
        if (++steps > events)
            std::abort();
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = tree.GetFirstChild(item, cookie); c.IsOk();
         c = tree.GetNextChild(item, cookie))
        walk(model, tree, c, events);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool once = (setlocale(LC_ALL, "C.UTF-8"), true);
    (void)once;
    dmessage_call = fuzzutil::abortOnAssert;
    const std::vector<std::string> lines = split_lines(data, size);
    PTimeline timeline;
    MemoryTree tree;
    TimelineTree model(&timeline);
    model.set_control(&tree);
    for (size_t i = 0; i + 1 < lines.size(); i += 2)
        timeline.InsertEvent(lines[i].c_str(), lines[i + 1].c_str());
    size_t events = 0;
    for (const PTimeLink* e = timeline.FirstEvent(); e; e = e->NextEvent())
        events++;
    model.sync();
    if (tree.GetCount())
        walk(model, tree, tree.GetRootItem(), events);
    // The raw texts filed as they are, without an event behind them.
    for (size_t i = 0; i + 1 < lines.size(); i += 2)
        model.add(PTFGetPeriod(lines[i + 1].c_str(), PTF_YEAR),
                  PTFGetPeriod(lines[i + 1].c_str(), PTF_MONTH), SelDisplayText(lines[i].c_str()),
                  nullptr);
    if (tree.GetCount())
        walk(model, tree, tree.GetRootItem(), events);
    return 0;
}
