// fuzz-link: bv_app
// The recent-value item lists built from a catalog header read from
// arbitrary bytes: every list stays within its submenu's id block, keeps
// its shared values, and no label carries a control character or a lone
// "&" (a mnemonic or an accelerator made from a value).
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_db_util.h"
#include "pdbase.h"
#include "psetfield.h"

static void checkLabel(const std::string& value)
{
    const wxString label = MenuLabelText(value.c_str());
    if (label.empty())
        std::abort();
    for (size_t k = 0; k < label.length(); k++) {
        const wxUniChar c = label[k];
        if (c < 0x20 || c == 0x7f)
            std::abort();
        if (c == '&' && (k + 1 >= label.length() || label[++k] != '&'))
            std::abort();
    }
}

static void checkList(const PDBHeader& h, const char* list, int maximum)
{
    const std::vector<std::string> common = {"Rome", "sea"};
    const std::vector<RecentItem> items = RecentItemList(&h, list, common, maximum);
    if (items.size() > SF_MAXITEMS)
        std::abort();
    size_t checked = 0;
    for (const RecentItem& item : items) {
        checked += item.checked;
        checkLabel(item.value);
    }
    if (checked != common.size())
        std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    dmessage_call = fuzzutil::abortOnAssert;
    std::stringstream file(std::string(reinterpret_cast<const char*>(data), size),
                           std::ios::in | std::ios::out | std::ios::binary);
    PDBHeader h;
    if (h.Attach(&file, true) <= 0)
        return 0;
    checkList(h, "RecentSubject", 7);
    checkList(h, "RecentOwner", 5);
    checkList(h, "RecentAlbum", 7);
    checkList(h, "RecentKeyword", 9);
    return 0;
}
