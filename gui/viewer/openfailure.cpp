#include "openfailure.h"

namespace {

std::string RecordOf(int cls)
{
    const char* kept = dmessage_record[cls];
    return kept ? std::string(kept) : std::string();
}

} // namespace

MessageMark MarkMessages()
{
    MessageMark mark;
    for (int cls = 0; cls < DMCwarning; ++cls) {
        mark.text[cls] = RecordOf(cls);
        mark.file[cls] = dmessage_file[cls];
        mark.line[cls] = dmessage_line[cls];
    }
    return mark;
}

std::string MessageSince(const MessageMark& mark)
{
    for (int cls = 0; cls < DMCwarning; ++cls) {
        const std::string text = RecordOf(cls);
        if (text.empty())
            continue;
        if (text != mark.text[cls] || dmessage_file[cls] != mark.file[cls] ||
            dmessage_line[cls] != mark.line[cls])
            return text;
    }
    return std::string();
}

std::string OpenFailureText(const MessageMark& mark, const std::string& name)
{
    std::string why = MessageSince(mark);
    if (why.empty())
        return name + ": Image loading failure.";
    // Readers lead with the whole path; the narrow status line keeps the
    // name and the reason.
    const size_t at = name.empty() ? std::string::npos : why.find("/" + name + ":");
    if (why[0] == '/' && at != std::string::npos && why.find(' ') > at)
        why.erase(0, at + 1);
    if (!name.empty() && why.find(name) == std::string::npos)
        return name + ": " + why;
    return why;
}
