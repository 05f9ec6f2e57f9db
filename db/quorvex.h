// The catalog schema: the standard field table of image records, the
// search table, display formatters and small catalog helpers.
#ifndef BV_QUORVEX_H
#define BV_QUORVEX_H

#include <cstdint>

#include "dbase.h"

// Positions of the standard fields; PDBnfields doubles as "no field".
enum PDBFieldID {
    PDBFfile = 0,
    PDBFlocation,
    PDBFnbytes,
    PDBFhashval,
    PDBFformat,
    PDBFmodtime,
    PDBFcapdate,
    PDBFgmtdate,
    PDBFlatitude,
    PDBFlongitude,
    PDBFaltitude,
    PDBFbearing,
    PDBFsubject,
    PDBFtitle,
    PDBFowner,
    PDBFhistory,
    PDBFalbum,
    PDBFposition,
    PDBFcaption,
    PDBFkeyword,
    PDBFcomment,
    PDBFsource,
    PDBFmake,
    PDBFmodel,
    PDBFversion,
    PDBFquality,
    PDBFcrop,
    PDBForient,
    PDBFflip,
    PDBFredeye,
    PDBFspotexp,
    PDBFxsize,
    PDBFysize,
    PDBFxdensity,
    PDBFydensity,
    PDBFxangle,
    PDBFyangle,
    PDBFview,
    PDBFstonits,
    PDBFexptime,
    PDBFaperture,
    PDBFasa,
    PDBFflash,
    PDBFwhitebal,
    PDBFfocus,
    PDBnfields
};

class PDBFieldInfo : public DBFieldInfo {
public:
    PDBFieldInfo();
};

class PDBSearchFieldInfo : public DBFieldInfo {
public:
    PDBSearchFieldInfo();
};

extern PDBFieldInfo PDBFInfo;
extern PDBSearchFieldInfo PDBSFInfo;

// The field of r named as standard field id; the unset field when r's
// table lacks it.
const DBField& PDBgetField(const DBRecord& r, PDBFieldID id);

char* PDBformatFolder(char* buffer, int size, const DBField& value);
char* PDBformatDate(char* buffer, int size, const DBField& value);
char* PDBformatExposure(char* buffer, int size, const DBField& value);
char* PDBformatAperture(char* buffer, int size, const DBField& value);
char* PDBformatFlash(char* buffer, int size, const DBField& value);
// A white-balance code beyond EXIF's light sources: set by hand, the
// light source unknown.
enum { PDBwhiteBalManual = 0x10001 };
char* PDBformatWhiteBal(char* buffer, int size, const DBField& value);
char* PDBformatSource(char* buffer, int size, const DBField& value);
// "inf" from PDBFocusInfinity on, else the plain number.
char* PDBformatFocus(char* buffer, int size, const DBField& value);

// A Focus of this many metres or more is infinity: EXIF's own mark (a
// numerator of 0xFFFFFFFF), kept finite because the catalog, record text
// and their readers take only finite numbers.
extern const float PDBFocusInfinity;

// Sets q to find the catalog record of the image r describes: its identity
// ("File", "HashVal", "NBytes") and, unless identityOnly, its user data.
bool PCsetQuery(DBQuery* q, const DBRecord& r, bool identityOnly);

// Both records show their image in the same orientation.
bool PmatchOrient(const DBRecord& a, const DBRecord& b);

// Seconds since 1980-01-01 00:00:00 of a "YYYY:MM:DD hh:mm:ss" text; 0 when
// the text is not a valid date.
int64_t PsecsFromDate(const char* date);

#endif
