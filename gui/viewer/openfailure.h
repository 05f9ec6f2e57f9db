// What the viewer says about a file it could not open: the error message
// reported while it was being opened, when one was, with the file's name.
#ifndef BV_OPENFAILURE_H
#define BV_OPENFAILURE_H

#include <string>

#include "dmessage.h"

// The last error message of each class at one moment, to tell a message
// reported after it from one left over from an earlier failure.
struct MessageMark {
    std::string text[DMCwarning];
    const char* file[DMCwarning] = {};
    int line[DMCwarning] = {};
};

MessageMark MarkMessages();

// The most severe error reported since mark, "" when none was.
std::string MessageSince(const MessageMark& mark);

// The status text for name that failed: the message since mark (a
// leading folder path cut off), led by the name when it does not hold it,
// else "<name>: Image loading failure."
std::string OpenFailureText(const MessageMark& mark, const std::string& name);

#endif
