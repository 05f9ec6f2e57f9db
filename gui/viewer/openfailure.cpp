/*
 * Turns the errors of files that failed to open into one readable line. FailureLine shortens paths
 * in the reason to the bare file name and makes sure the line starts with that name. OpenFailures
 * collects one such line per file, with its name and record, and joins them on request.
 */
#include "openfailure.h"

#include <cstring>

namespace {

bool EndsAName(const std::string& text, size_t at)
{
    return at >= text.size() || std::strchr(":\"' ,;)", text[at]) != nullptr;
}

// Puts name for each whole path, not for a longer name it begins.
void ReplacePath(std::string* text, const std::string& path, const std::string& name)
{
    size_t at = text->find(path);
    while (at != std::string::npos) {
        if (EndsAName(*text, at + path.size())) {
            text->replace(at, path.size(), name);
            // Searching resumes after the inserted name, so a name that contains the path is not
            // replaced again.
            at += name.size();
        } else {
            at += 1;
        }
        at = text->find(path, at);
    }
}

// Drops the folder of each "/folder/name" that stands as a word of its own.
void CutFolders(std::string* text, const std::string& name)
{
    const std::string tail = "/" + name;
    size_t at = text->find(tail);
    while (at != std::string::npos) {
        size_t start = at;
        // Walks back to the start of the word. In "cannot open /a/b/x.pic: bad" it stops at the
        // first slash, and erasing up to the name leaves "cannot open x.pic: bad". A word that
        // starts without a slash is kept.
        while (start > 0 && !std::strchr(" \"'(", (*text)[start - 1]))
            --start;
        if ((*text)[start] == '/' && EndsAName(*text, at + tail.size())) {
            text->erase(start, at + 1 - start);
            at = start;
        }
        at = text->find(tail, at + 1);
    }
}

} // namespace

std::string FailureLine(const std::string& why, const std::string& folder,
                        const std::string& name)
{
    if (why.empty())
        return name.empty() ? "Image loading failure." : name + ": Image loading failure.";
    if (name.empty())
        return why;
    std::string line = why;
    // The known folder goes first, because CutFolders would stop at a space inside it.
    if (!folder.empty())
        ReplacePath(&line, folder + (folder.back() == '/' ? "" : "/") + name, name);
    CutFolders(&line, name);
    // A longer name that merely begins with this one does not count as leading.
    if (line.compare(0, name.size(), name) != 0 || !EndsAName(line, name.size()))
        line = name + ": " + line;
    return line;
}

static std::string FieldOf(const DBRecord& rec, PDBFieldID id)
{
    char text[1024] = "";
    PDBgetField(rec, id).Get(text, sizeof text, 0);
    return text;
}

std::string FailureLine(const std::string& why, const DBRecord& rec)
{
    return FailureLine(why, FieldOf(rec, PDBFlocation), FieldOf(rec, PDBFfile));
}

void OpenFailures::Add(const DBRecord& rec, const std::string& why)
{
    // The three lists grow together, so an index means the same file in each.
    names.push_back(FieldOf(rec, PDBFfile));
    lines.push_back(FailureLine(why, rec));
    records.push_back(rec);
}

void OpenFailures::Clear()
{
    names.clear();
    lines.clear();
    records.clear();
}

static std::string Joined(const std::vector<std::string>& parts, const char* between)
{
    std::string all;
    for (const std::string& p : parts)
        all += (all.empty() ? "" : between) + p;
    return all;
}

std::string OpenFailures::Names() const
{
    return Joined(names, ", ");
}

std::string OpenFailures::Text() const
{
    if (lines.size() < 2)
        return Joined(lines, "");
    // a reason's full stop before the separator would read ".;"
    std::vector<std::string> parts = lines;
    // The last line keeps its full stop, as no separator follows it.
    for (size_t i = 0; i + 1 < parts.size(); i++)
        if (!parts[i].empty() && parts[i].back() == '.')
            parts[i].pop_back();
    return std::to_string(lines.size()) + " files failed: " + Joined(parts, "; ");
}
