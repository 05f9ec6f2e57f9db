// What the viewer says about files it could not open or show: each file's
// name and the error its reader or the pipeline reported while it was
// tried, one line for all of them.
#ifndef BV_OPENFAILURE_H
#define BV_OPENFAILURE_H

#include <string>
#include <vector>

#include "dmessagecapture.h"
#include "quorvex.h"

// The errors said while a file is opened or drawn: the worst is its reason.
class FailureReasons : public DMessageWorst {};

// The line for one file: why, each folder path before name cut off (folder
// is the record's, which holds spaces the cut could not tell), led by name
// when it does not lead; "<name>: Image loading failure." without a why.
std::string FailureLine(const std::string& why, const std::string& folder,
                        const std::string& name);
// The line for the file of rec.
std::string FailureLine(const std::string& why, const DBRecord& rec);

// The files that failed in one open, told together.
class OpenFailures {
public:
    void Add(const DBRecord& rec, const std::string& why);
    void Clear();
    bool Empty() const { return lines.empty(); }
    // The names, for the file name label.
    std::string Names() const;
    // One file's line, or the count and each file's line.
    std::string Text() const;
    // The record of the one file that failed; null for none or several.
    const DBRecord* Only() const { return records.size() == 1 ? &records[0] : nullptr; }

private:
    std::vector<std::string> names, lines;
    std::vector<DBRecord> records;
};

#endif
