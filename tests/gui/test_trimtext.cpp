// Trimming of texts edited in place.

#include <gtest/gtest.h>

#include "trimtext.h"

namespace {

TEST(Trim, BlanksAtBothEndsOnly)
{
    const struct {
        const char* in;
        const char* out;
    } rows[] = {
        {"", ""},
        {"plain", "plain"},
        {"  two  words  ", "two  words"},
        {"\t\ttabbed\t", "tabbed"},
        {"\n\r\nlines\r\n", "lines"},
        {"\v\fform\f", "form"},
        {" \t\n\r\v\f ", ""},
        {"inner\tkept", "inner\tkept"},
        {"  Zürich – Köln  ", "Zürich – Köln"},
        // A no-break space is not a blank here.
        {"\xc2\xa0" "nbsp\xc2\xa0", "\xc2\xa0" "nbsp\xc2\xa0"},
        {"  日本語\n", "日本語"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(Trim(wxString::FromUTF8(r.in)), wxString::FromUTF8(r.out)) << r.in;
}

} // namespace
