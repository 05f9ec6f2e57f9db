// Starting a helper program (the desktop's folder viewer) without a shell
// and without waiting for it.
#ifndef BV_DETACHED_H
#define BV_DETACHED_H

#include <string>
#include <vector>

// Runs argv[0], found on PATH, with the arguments as they are (bytes, no
// shell, none taken for an option of ours), detached from the program.
// false when it could not be started (errno's text in *why).
bool StartDetached(const std::vector<std::string>& argv, std::string* why);

// What the commands start programs through; tests replace it.
extern bool (*gStartDetached)(const std::vector<std::string>& argv, std::string* why);

#endif
