// A catalog of photos by file, length, title and key words, each record
// about 300 bytes so that a few thousand fill many pages: the fixture of
// the tests that add, retitle and delete records by the thousand.
#ifndef BV_TEST_TITLED_CATALOG_H
#define BV_TEST_TITLED_CATALOG_H

#include <gtest/gtest.h>

#include <string>

#include "dbaccess.h"
#include "open_file.h"
#include "support/msgcapture.h"
#include "support/tempfile.h"

// How a test's records differ from another test's: the file name's
// padding, the first length and the key words.
struct TitledShape {
    const char* file;  // the catalog's name in the test's folder
    char fill;
    int padding;
    int firstLength;
    const char* words[3];
};

class TitledCatalogTest : public ::testing::Test {
protected:
    enum { FILE_F, SIZE_F, TITLE_F, KEYWORDS_F, NFIELDS };

    explicit TitledCatalogTest(const TitledShape& shape) : shape(shape) {}

    bvtest::MessageCapture messages;
    bvtest::TempDir dir;
    std::string path;
    OpenFile db;

    void SetUp() override { path = dir.File(shape.file); }
    void TearDown() override { db.close(); }
    // Opens the catalog; a new file gets its four fields.
    void open()
    {
        db.open(path);
        DBHeader* header = db.header.get();
        if (header->GetNFields() == 0) {
            header->Field("File", DBDTstring, "File name", DBF_HASHKEY);
            header->Field("NBytes", DBDTint, "Length", DBF_HASHKEY);
            header->Field("Title", DBDTstring, "Title");
            header->Field("Keywords", DBDTstring, "Key words", DBF_ARRAY);
        }
    }
    // Record n, titled, with 1 to 3 of the shape's words.
    DBRecord rec(int n, const char* title)
    {
        DBRecord r(db.header.get());
        const std::string name =
            "/photos/" + std::string((size_t)shape.padding, shape.fill) + std::to_string(n) + ".jpg";
        r.SetField(FILE_F, name.c_str());
        r.SetField(SIZE_F, shape.firstLength + n);
        r.SetField(TITLE_F, title);
        r.SetField(KEYWORDS_F, shape.words, 1 + n % 3);
        return r;
    }

private:
    TitledShape shape;
};

#endif
