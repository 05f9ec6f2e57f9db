// n distinct texts, prefix followed by 0 .. n-1, and the list of pointers
// to them that DBRecord::SetField takes: long lists for the limits of
// stores and compares.
#ifndef BV_TESTS_SUPPORT_WORDLIST_H
#define BV_TESTS_SUPPORT_WORDLIST_H

#include <string>
#include <vector>

namespace bvtest {

struct WordList {
    WordList(const std::string& prefix, int n)
    {
        for (int k = 0; k < n; k++)
            words.push_back(prefix + std::to_string(k));
        for (const std::string& w : words)
            texts.push_back(w.c_str());
    }
    WordList(const WordList&) = delete; // texts point into this one's words
    WordList& operator=(const WordList&) = delete;
    const char** data() { return texts.data(); }
    int size() const { return (int)texts.size(); }

    std::vector<std::string> words;
    std::vector<const char*> texts; // into words, which never grows after
};

} // namespace bvtest

#endif
