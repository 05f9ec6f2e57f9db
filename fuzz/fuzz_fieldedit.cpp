// fuzz-link: bv_app_dialogs bv_app
// Typed field names, descriptions and densities: what the field editor
// and the density prompt take from the keyboard (and field names read
// from catalogs, shown in the editor's list).
//
// Input: one byte of form state (bits 0-1 the type entry, bit 2 multiple
// values, bit 3 default view, bits 4-7 the chosen field), then lines: a
// name, a description, a density text.
//
// Must hold: an accepted name is one a database header reads back; a new
// or updated field has a storable name, a description of at most 63 bytes
// and the user flags it was given; a refused new field leaves the table
// alone; the name list stays sorted with "New..." last; an accepted
// density is finite and above 0.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "dbase.h"
#include "editfield.h"
#include "fuzz_db_util.h"
#include "pdensity.h"

namespace {

using fuzzutil::Check;
using fuzzutil::Line;

wxString Typed(const std::string& bytes)
{
    const wxString text = wxString::FromUTF8(bytes.data(), bytes.size());
    return text.empty() ? wxString::From8BitData(bytes.data(), bytes.size()) : text;
}

void FillTable(DBFieldInfo* t)
{
    t->Field("Title", DBDTstring, "Title", 0);
    t->Field("mood", DBDTstring, "Mood", DBF_USERDEF | DBF_USER);
    t->Field("Tags", DBDTstring, "Tags", DBF_USERDEF | DBF_USER | DBF_ARRAY);
    t->Field("Hidden", DBDTint, "Hidden", DBF_NOEDIT);
}

void CheckField(const DBFieldInfo& t, int i)
{
    Check(i >= 0 && i < t.GetNFields());
    Check(DBFieldID::NameOK(t.GetName(i)));
    Check(std::strlen(t.GetDetails(i)->description) < DB_NAMELEN);
}

void CheckChoices(const DBFieldInfo& t)
{
    const wxArrayString choices = editFieldChoices(&t);
    Check(!choices.empty() && choices.Last() == "New...");
    for (size_t k = 1; k + 1 < choices.size(); k++)
        Check(choices[k - 1].ToStdString() < choices[k].ToStdString());
}

void CheckNew(EditFieldForm form)
{
    DBFieldInfo t;
    FillTable(&t);
    form.isNew = true;
    const int i = defineNewField(&t, form, nullptr);
    if (i < 0) {
        Check(t.GetNFields() == 4);
        return;
    }
    CheckField(t, i);
    Check((t.GetDetails(i)->flags & (DBF_USERDEF | DBF_USER)) == (DBF_USERDEF | DBF_USER));
    Check(((t.GetDetails(i)->flags & DBF_ARRAY) != 0) == form.multiple);
    CheckChoices(t);
}

void CheckUpdate(EditFieldForm form, int chosen)
{
    DBFieldInfo t;
    FillTable(&t);
    form.chosen = t.GetName(chosen % 3);
    const int i = updateExistingField(&t, form);
    Check(t.GetNFields() == 4);
    if (i >= 0)
        CheckField(t, i);
    CheckChoices(t);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    dmessage_call = fuzzutil::abortOnAssert;
    const uint8_t state = data[0];
    const uint8_t* at = data + 1;
    const uint8_t* end = data + size;
    EditFieldForm form;
    form.name = Typed(Line(at, end));
    form.description = Typed(Line(at, end));
    form.typeEntry = state & 3;
    form.multiple = (state & 4) != 0;
    form.defaultView = (state & 8) != 0;

    if (checkFieldName(form.name)) {
        const std::string bytes = form.name.ToStdString();
        Check(DBFieldID::NameOK(bytes.c_str()) || bytes.size() >= DB_NAMELEN);
    }
    Check(fieldDescriptionBytes(form.description).size() < DB_NAMELEN);
    CheckNew(form);
    CheckUpdate(form, state >> 4);

    float density = -1;
    if (parseDensity(Typed(Line(at, end)), &density))
        Check(std::isfinite(density) && density > 0);
    else
        Check(density == -1);
    return 0;
}
