// Typed settings variables and their text form: "name = value" lines in
// blocks, used by database headers and the preferences file. A string is
// a bare word or quoted with either kind of quote; one holding both kinds
// is written as quoted pieces with nothing between them ('a"b'"c'd"), which
// read as one value.
#ifndef BV_DBHLINK_H
#define BV_DBHLINK_H

#include <istream>
#include <ostream>

enum DBHLKind { DBHLopaque = 0, DBHLint = 1, DBHLfloat = 2, DBHLstring = 3 };

// Writer and reader of an opaque variable: the number of values written or
// read, or a negative number on failure. The reader reads up to and
// including the line that closes its block.
typedef int (*DBHLWriter)(void* object, std::ostream* out, int depth);
typedef int (*DBHLReader)(void* object, std::istream* in);

// One variable bound to caller-owned storage, and the head of the chain of
// variables built before it (owned: destroying a link destroys the rest).
class DBHeaderLink {
public:
    DBHeaderLink(const char* name, int* values, int nelem, DBHeaderLink* next = nullptr);
    DBHeaderLink(const char* name, float* values, int nelem, DBHeaderLink* next = nullptr);
    // A list of strings packed in buf, each with its zero byte.
    DBHeaderLink(const char* name, char* buf, int bufsize, DBHeaderLink* next = nullptr);
    DBHeaderLink(const char* name, void* object, DBHLWriter writer, DBHLReader reader,
                 int capacity, DBHeaderLink* next = nullptr);
    ~DBHeaderLink();
    DBHeaderLink(const DBHeaderLink&) = delete;
    DBHeaderLink& operator=(const DBHeaderLink&) = delete;

    const char* GetName() const { return name; }
    int GetKind() const { return kind; }
    int GetCapacity() const { return capacity; }
    DBHeaderLink* Next() const { return next; }
    // Values set in this variable: 0 when empty, -1 after a failed read.
    int NValues() const { return nset; }
    void SetNValues(int n) { nset = n; }

    // Chain operations: this link and the rest of the chain.
    void Clear();
    int GetNSet() const;
    DBHeaderLink* FindVar(const char* varname);
    const DBHeaderLink* GetVar(const char* varname) const;
    int SetVal(int* values, int value);
    int SetVal(float* values, double value);
    int SetVal(char* buf, const char* text);
    long GetMaxLength() const;
    // Writes the variables in the order they were built.
    int WriteVars(std::ostream* out, int depth) const;
    int ScanVars(std::istream* in);
    DBHeaderLink* ScanVar(std::istream* in);

    // This link only.
    int WriteVar(std::ostream* out, int depth) const;
    int ReadVal(std::istream* in);
    const char* GetSVal(int i) const;
    static const char* GetSVal(const char* buf, int i);
    int FindSVal(const char* text) const;
    bool InsertSVal(const char* text, int i);
    void DeleteSVal(int i);

private:
    const char* name;
    int kind;
    int capacity;
    int nset = 0;
    void* data;
    DBHLWriter writer = nullptr;
    DBHLReader reader = nullptr;
    DBHeaderLink* next;

    void AppendNumber(double value);
    void AppendString(const char* text);
    int StringEnd(int count) const;
    int ReadNumbers(const char* line);
    int ReadStrings(const char* line, std::istream* in);
    int ReadOpaque(const char* line, std::istream* in);
    int WriteStrings(std::ostream* out, int depth) const;
    int WriteOpaque(std::ostream* out, int depth) const;
};

// Reads and compares characters with text; true when all of text matched.
bool MatchInput(std::istream* in, const char* text);
// Indentation of nested blocks.
void TabIn(std::ostream* out, int depth);

#endif
