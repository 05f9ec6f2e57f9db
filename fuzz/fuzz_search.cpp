// fuzz-link: bv_app
// Search conditions from arbitrary bytes tested on records read from
// arbitrary record text, and the Find Nearby radius. The first line holds
// the two conditions and the join, tab-separated (field, kind, value,
// upper bound, join, field, kind, value, upper bound); the rest is record
// text with its own name line. The join must act as AND or OR of the two
// conditions alone, and an accepted radius must give finite boxes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "dbase.h"
#include "dmessage.h"
#include "psearch.h"
#include "quorvex.h"

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

std::vector<std::string> split(const std::string& line)
{
    std::vector<std::string> parts(9);
    size_t k = 0, start = 0;
    for (size_t i = 0; i <= line.size() && k < parts.size(); i++)
        if (i == line.size() || line[i] == '\t') {
            parts[k++] = line.substr(start, i - start);
            start = i + 1;
        }
    return parts;
}

SearchTerms terms(const std::vector<std::string>& p)
{
    SearchTerms t;
    t.first = {p[0], std::atoi(p[1].c_str()) % 4, p[2], p[3]};
    t.conj = std::abs(std::atoi(p[4].c_str())) % 3;
    t.second = {p[5], std::atoi(p[6].c_str()) % 4, p[7], p[8]};
    return t;
}

void radius(const std::string& text, float lat)
{
    float km = 0;
    if (!parseRadius(text.c_str(), &km))
        return;
    check(std::isfinite(km) && km >= 0);
    float dlat = 0, dlon = 0;
    nearbyHalfSizes(km, lat, &dlat, &dlon);
    check(dlat >= 0 && dlat <= 90 && dlon >= 0 && dlon <= 180);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (int c = DMCmemory; c < DMCnclasses; ++c)
        dmessage_class_flags[c] = 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const size_t eol = text.find('\n');
    const std::string line = text.substr(0, eol);
    const std::vector<std::string> parts = split(line);
    SearchTerms both = terms(parts);
    SearchTerms first = both, second = both;
    first.conj = SC_NONE;
    second.first = both.second;
    second.conj = SC_NONE;
    SearchQuery q, q1, q2;
    const bool ready = q.SetQuery(&both);
    const bool ready1 = q1.SetQuery(&first);
    const bool ready2 = both.conj != SC_NONE && q2.SetQuery(&second);
    radius(parts[2], (float)std::atof(parts[3].c_str()));

    DBRecordList list(&PDBFInfo);
    DBFieldInfo columns(PDBFInfo);
    std::istringstream in(eol == std::string::npos ? "" : text.substr(eol + 1));
    char sep = 0;
    list.Read(&in, &sep, &columns);
    for (int i = 0; i < list.GetSize() && ready; i++) {
        const bool m = q.MatchQuery(list[i]);
        check(ready1);
        const bool m1 = q1.MatchQuery(list[i]);
        if (both.conj == SC_NONE)
            check(m == m1);
        else if (ready2)
            check(m == (both.conj == SC_AND ? m1 && q2.MatchQuery(list[i])
                                            : m1 || q2.MatchQuery(list[i])));
    }
    return 0;
}
