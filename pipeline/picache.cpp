// Temporary stand-ins while the real bodies land.
#include "picache.h"

PFileMigration* PFMigrations = nullptr;
int gMaxMigrations = 64;

void POrient::SetRecord(const DBRecord*) { owidth = oheight = 1; hflip = vflip = xyswap = false; }
POrient& POrient::RotateCW(int) { return *this; }
POrient& POrient::HFlip() { return *this; }
POrient& POrient::VFlip() { return *this; }
void POrient::MapToCorrect(int* xo, int* yo, int x, int y) const { *xo = x; *yo = y; }
void POrient::MapToOrig(int* xo, int* yo, int x, int y) const { *xo = x; *yo = y; }
bool POrient::OrientImage(_ImgStruct*, const _ImgStruct*) const { return false; }
int PorientCode(const POrient&) { return 1; }

PFileMigration::PFileMigration(const char*, const char*, PFileMigration* n) : next(n) {}
PFileMigration::~PFileMigration() { delete next; }
bool PFileMigration::GetChange(char*, char*, const char*, const char*) { return false; }
PFileMigration* PFileMigration::AddMigration(const char*, const char*) { return nullptr; }
PFileMigration* PFileMigration::Promote(PFileMigration*) { return nullptr; }
PFileMigration* PFileMigration::Match(const char*) { return nullptr; }
PFileMigration* PFileMigration::Match(const char*, const char*) { return nullptr; }
bool PFileMigration::Migrate(char*, int, const char*) const { return false; }
int writeMigrations(void*, std::ostream*, int) { return 0; }
int readMigrations(void*, std::istream*) { return -1; }

int PlocateFile(char*, int, const DBRecord*) { return PLFnotFound; }
int PlocateFile(char*, int, DBRecord*, PlocateCB) { return PLFnotFound; }
void recordFilePath(DBRecord*, const char*) {}
void recordFileInfo(DBRecord*, const char*) {}
void recordImageInfo(DBRecord*, _ImgReader*) {}
void PgrokFile(DBRecord*, const char*) {}
void PgrokImage(DBRecord*, _ImgReader*) {}
float PsetInfo(_ImgInfo*, const DBRecord&) { return 0; }
