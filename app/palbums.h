// Album membership of the selected records and their place in the display.
//
// A record's albums are three parallel lists of the standard table: Album
// (names), Position (its place in each album) and Caption (a text per
// album); entry i of each belongs together. A record may carry fewer
// positions or captions than albums; a missing one reads as 0 or "".
// Lists are read whole, however long; only a 129th album is refused.
//
// addAlbum and delAlbum edit records inside the change their caller has
// started (PMainWindow::NewChange) and leave completing it to the caller.
#ifndef BV_PALBUMS_H
#define BV_PALBUMS_H

#include <string>
#include <vector>

class DBField;
class DBRecord;
class PContext;

// A record joins no further album once it is in this many.
enum { ALBUM_MAX = 128 };

// 1 + the highest position any catalog record holds in album name; 0 when
// none holds one or no catalog is open. Never wraps past the int maximum.
int nextAlbumPosition(PContext* catalog, const char* name);

// Adds the selected records of gMain, in display order, to album name at
// consecutive positions after the album's highest (members renumbered).
// A newcomer takes the caption it has in the shown album, else that of its
// first album. A null or empty name does nothing.
void addAlbum(const char* name);

// Takes the selected records out of album name, with their position and
// caption there; a record's only album clears all three fields.
void delAlbum(const char* name);

// Moves the selected records as one block so that the first lands at
// display index position (negative: asked for), selects the block and
// sets hand order, which stores the shown album's positions. Nothing
// happens without a selection, with everything selected, on Cancel, or
// for a position past the last place the block fits.
void setPosition(int position);

// Moves the selected records as one block to display index position (0 to
// displayed - selected), selects the block and sets hand order. false,
// with nothing moved, without a selection, with everything selected or
// for a position out of range.
bool moveSelectedBlock(int position);

// Whether field f of r's own table takes a list of values of type (its
// declared type, or any when it declares none). A refused store would
// clear the field, so the album commands check first.
bool takesList(const DBRecord& r, int f, int type);

// Every value of f as text; a value that is no text reads as "".
std::vector<std::string> fieldTexts(const DBField& f);
// Stores texts as field f of r's own table, every value; an empty list
// clears the field. false when the record refuses them.
bool storeFieldTexts(DBRecord& r, int f, const std::vector<std::string>& texts);

#endif
