// fuzz-link: bv_picture
// Picture header reading with the typed-line parsers, format checking and the
// resolution string that follows.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <vector>

#include "header.h"

namespace {

// Parses the same bytes in three ways: getheader passes lines to eachLine, which tries every
// typed-line parser on them; checkheader starts over after a rewind; and str2resolu and globmatch
// take the input as one string. A resolution line is read only after a header call that did not
// fail, from where it left the stream.
int eachLine(char *line, void *)
{
    char id[32];
    char fmt[MAXFMTLEN];
    time_t t;
    int n = headidval(id, sizeof id, line) + formatval(fmt, line);
    n += dateval(&t, line) + gmtval(&t, line) + isbigendian(line);
    return n & 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    std::vector<uint8_t> buf(data, data + size);
    FILE *fp = fmemopen(buf.data(), buf.size(), "rb");
    if (fp == nullptr)
        return 0;
    int sl, ns;
    if (getheader(fp, eachLine, nullptr) >= 0)
        fgetresolu(&sl, &ns, fp);
    rewind(fp);
    char pattern[MAXFMTLEN] = "32-bit_rle_???e";
    if (checkheader(fp, pattern, nullptr) >= 0)
        fgetresolu(&sl, &ns, fp);
    fclose(fp);
    RESOLU r;
    std::vector<char> s(data, data + size);
    // The input may hold no NUL, which the string functions need.
    s.push_back('\0');
    if (str2resolu(&r, s.data())) {
        char out[RESOLU_BUFLEN];
        resolu2str(out, &r);
    }
    globmatch(s.data(), "32-bit_rle_rgbe");
    return 0;
}
