// Start-up and shutdown of the application core, and its process-wide
// objects.
#ifndef BV_MAIN_H
#define BV_MAIN_H

class DBRecordList;

// The camera response records; the preferences file fills and saves it.
extern DBRecordList gCamResponse;
// The program name, "Brevantoria".
extern char gName[16];

#endif
