// The Set Density command and its steps.

#include "pdensity.h"

#include <cfloat>
#include <cmath>


#include "dmessage.h"
#include "guiops.h"
#include "numread.h"
#include "pmainw.h"
#include "quorvex.h"

// Counted in UTF-8 bytes, not characters.
enum { TYPED_MAX = 4096 };

// A stored horizontal density the ratio can be taken from.
static bool UsableDensity(const DBField* value)
{
    if (!value || value->GetNV() < 1)
        return false;
    // Only the first value counts. Being above 0 is what lets applyDensity divide by it.
    const float x = value->GetFloat(0);
    return std::isfinite(x) && x > 0;
}

float defaultDensity(const PContextState& state, int fx)
{
    const DBRecordList& shown = state.Display();
    // The bound keeps a selection longer than the displayed list from reading past its end.
    for (int i = 0; state.NextSelected(&i) && i < shown.GetSize(); i++) {
        const DBField* x = shown[i].GetField(fx);
        if (UsableDensity(x))
            return x->GetFloat(0);
    }
    return 300.0f;
}

bool parseDensity(const wxString& text, float* density)
{
    const wxScopedCharBuffer bytes = text.utf8_str();
    if (bytes.length() > TYPED_MAX)
        return false;
    NumberRules rules;
    rules.before = NB_ANY;
    rules.after = NB_SPACE_TAB;
    double d = 0;
    // The range is tested while still a double, since converting one too large for a float is
    // undefined: 1e39 stops here.
    if (!readReal(bytes.data(), rules, &d) || d > FLT_MAX)
        return false;
    // Too small for a float reads as 0.
    const float f = (float)d;
    // Tested after narrowing: 1e-60 is above 0 as a double but not as a float.
    if (!(f > 0))
        return false;
    *density = f;
    return true;
}

bool applyDensity(DBRecord* record, int fx, int fy, float density)
{
    const DBField* x = record->GetField(fx);
    const DBField* y = record->GetField(fy);
    // With 200 by 100 stored and a new density of 300, YDensity becomes 100 * 300 / 200 = 150. It
    // is worked out before either store because it needs the old XDensity.
    float ynew = density;
    if (UsableDensity(x) && y)
        ynew = y->GetFloat(0) * density / x->GetFloat(0);
    const bool ok = record->SetField(fy, ynew);
    // The store comes before && ok, so XDensity is set even when YDensity was refused.
    return record->SetField(fx, density) && ok;
}

// Asks for the density; false on an empty answer or one that is no
// density (reported).
static bool AskDensity(float offered, float* density)
{
    // Stays empty when nothing is entered, and only that is tested, not what AskLine returns.
    wxString answer;
    asker().AskLine(_("Density"), _("Enter output print density (pixels per inch)"),
                    wxString::Format("%.1f", offered), &answer);
    if (answer.empty())
        return false;
    if (parseDensity(answer, density))
        return true;
    dmessagef(DMCinput, __FILE__, __LINE__, "Illegal value (%s) entered.",
              (const char*)answer.utf8_str());
    return false;
}

static void ShowDensityChange()
{
    gMain->ShowChange(SHOW_VIEWER | SHOW_INFO_FIELDS);
}

void setDensity(float density)
{
    if (!gMain)
        return;
    PContext* ctx = gMain->catalog();
    const DBFieldInfo* table = ctx->Display().GetFieldInfo();
    const int fx = DBFieldID::XlateID(table, &PDBFInfo, PDBFxdensity);
    const int fy = DBFieldID::XlateID(table, &PDBFInfo, PDBFydensity);
    // These tests come before the prompt, so no density is asked for that could not be stored.
    // RefuseChange is last because it reports its reason.
    if (fx < 0 || fy < 0 || ctx->TotalSelected() == 0 || gMain->RefuseChange())
        return;
    if (!(density > 0) && !AskDensity(defaultDensity(*ctx, fx), &density))
        return;
    // Opened only once the density is known, so a cancelled prompt leaves no change open.
    // ChangeRecord needs it open.
    gMain->NewChange("Set Density");
    // For a record that cannot be kept, ChangeRecord gives a copy, so the shown record stays as it
    // was.
    for (int i = 0; ctx->NextSelected(&i) && i < ctx->Display().GetSize(); i++)
        applyDensity(&gMain->ChangeRecord(i), fx, fy, density);
    const int count = gMain->CompleteChange();
    ShowDensityChange();
    // CompleteChange has already closed the change by now; with nothing recorded, no "Changed"
    // line is shown.
    if (count < 1)
        gMain->NoChange();
    else
        gMain->EchoAction("Changed", count);
}
