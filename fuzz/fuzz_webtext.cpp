// fuzz-link: bv_gui_exchange
// fix4web, breakLine and the plain escaping over arbitrary bytes: the
// results are printable ASCII (breakLine adds only newlines), hold no
// markup character, and breaking keeps every word in order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "webtext.h"

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

void CheckEscaped(const std::string& text)
{
    for (unsigned char c : text)
        Check(c >= 0x20 && c < 0x7f && c != '<' && c != '>' && c != '"');
}

std::string Letters(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            out += c;
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string fixed = fix4web(bytes);
    CheckEscaped(fixed);
    CheckEscaped(htmlEscape(bytes));
    std::string broken = fixed;
    breakLine(broken);
    Check(Letters(broken) == Letters(fixed));
    for (unsigned char c : broken)
        Check(c == '\n' || (c >= 0x20 && c < 0x7f));
    std::string raw = bytes;
    breakLine(raw);
    Check(Letters(raw) == Letters(bytes));
    const std::string encoded = percentEncodePath(bytes);
    for (unsigned char c : encoded)
        Check(isalnum(c) || c == '%' || c == '-' || c == '.' || c == '_' || c == '~' || c == '/');
    return 0;
}
