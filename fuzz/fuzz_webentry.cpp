// fuzz-link: bv_gui_exchange
// Records from arbitrary record text through export naming and the web
// album's entry names, info lines, title and head: every name is one path
// component or refused, and the page text passes a strict tokenizer that
// knows only the elements and quoted attributes the album writes.
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>

#include "dbase.h"
#include "dmessage.h"
#include "exportnames.h"
#include "fuzz_db_util.h"
#include "quorvex.h"
#include "webtext.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::setlocale(LC_ALL, "C.UTF-8");
    return 0;
}

namespace {

using fuzzutil::Check;

const std::set<std::string> kElements = {"HTML", "/HTML", "HEAD", "/HEAD", "TITLE", "/TITLE",
                                         "BODY", "/BODY", "H1", "/H1", "P", "/P", "IMG", "A",
                                         "/A", "BR", "b", "/b", "i", "/i", "br"};
const std::set<std::string> kAttributes = {"src", "alt", "align", "border", "href", "clear",
                                           "bgcolor"};

// Tags: a known name, then attributes name="value" (bgcolor=#hex alone
// unquoted); text between tags holds no quote-free markup. The head's
// comment is the one "<!" form allowed.
void CheckMarkup(const std::string& html)
{
    size_t i = 0;
    while ((i = html.find('<', i)) != std::string::npos) {
        if (html.compare(i, 2, "<!") == 0) {
            Check(html.compare(i, 24, "<! Web page created by B") == 0);
            i = html.find('>', i);
            continue;
        }
        size_t j = i + 1;
        while (j < html.size() && (isalnum((unsigned char)html[j]) || html[j] == '/'))
            ++j;
        Check(kElements.count(html.substr(i + 1, j - i - 1)) > 0);
        while (j < html.size() && html[j] == ' ') {
            const size_t eq = html.find('=', j);
            Check(eq != std::string::npos);
            const std::string name = html.substr(j + 1, eq - j - 1);
            Check(kAttributes.count(name) > 0);
            if (name == "bgcolor") {
                j = eq + 8;
                continue;
            }
            Check(html[eq + 1] == '"');
            const size_t close = html.find('"', eq + 2);
            Check(close != std::string::npos);
            for (size_t k = eq + 2; k < close; ++k)
                Check(html[k] != '<' && html[k] != '>');
            j = close + 1;
        }
        Check(j < html.size() && html[j] == '>');
        i = j;
    }
}

void Entry(const DBRecord& r)
{
    const DBField& f = PDBgetField(r, PDBFfile);
    const char* file = f.GetNV() && f.GetDT() == DBDTstring ? f.GetString(0) : "";
    std::string leaf;
    if (exportLeafName(file, &leaf))
        Check(!leaf.empty() && leaf.find('/') == std::string::npos && leaf != "..");
    std::string base, suffix;
    if (!webBaseName(file, &base, &suffix))
        return;
    WebEntry e;
    e.alt = base;
    e.file = file;
    e.inlinePath = "pimg/" + webPictureName(base, 'i', webImageHash(r), "jpg");
    e.linkedPath = "pimg/" + webPictureName(base, 'l', webImageHash(r), "jpg");
    e.copyPath = "pimg/" + webPictureName(base, 'o', webCopyHash(r), suffix);
    const std::string info = webInfoLines(r, 0x3fff, file);
    const unsigned char grey[3] = {200, 200, 200};
    const std::string title = r.GetField(PDBFtitle) ? r.GetField(PDBFtitle)->GetString(0) : "";
    for (bool copy : {false, true}) {
        e.copyIsLinked = copy;
        CheckMarkup(webPageHead(title, grey) + webEntryHtml(e, info) + webPageEnd(file));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    dmessage_call = fuzzutil::abortOnAssert;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::istringstream in(bytes);
    DBRecordList records(&PDBFInfo);
    for (int n = 0; n < 8 && in; ++n) {
        DBRecord& r = records.NewRecord();
        if (r.Read(&in, '\t') < 0)
            break;
        Entry(r);
    }
    return 0;
}
