#include "bvcompat.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

/* Linux reports the mask in /proc since 4.7; reading it there leaves the
 * process's mask alone for threads that create files meanwhile. */
static int read_proc_umask(mode_t *mask)
{
    FILE *f = fopen("/proc/self/status", "r");
    char line[256];
    int found = 0;
    if (!f)
        return 0;
    while (!found && fgets(line, sizeof line, f)) {
        if (strncmp(line, "Umask:", 6) == 0) {
            char *end;
            unsigned long v = strtoul(line + 6, &end, 8);
            if (end != line + 6 && v <= 0777) {
                *mask = (mode_t)v;
                found = 1;
            }
        }
    }
    fclose(f);
    return found;
}

mode_t bv_created_file_mode(void)
{
    mode_t mask;
    if (!read_proc_umask(&mask)) {
        mask = umask(022);
        umask(mask);
    }
    return 0666 & ~mask;
}
