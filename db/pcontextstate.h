// The displayed records of the main window: display list, selection,
// links to their catalog records, the value sets of the selectors and
// the timeline; and the snapshot of it that the undo history keeps.
#ifndef BV_PCONTEXTSTATE_H
#define BV_PCONTEXTSTATE_H

#include "abitmap.h"
#include "dbase.h"
#include "pdbase.h"
#include "pstrings.h"
#include "ptimeline.h"

enum { PCS_SOURCELEN = 1024, PCS_ALBUMLEN = 256 };

class PContextState {
public:
    PContextState();
    PContextState(const PContextState& other);
    virtual ~PContextState();
    PContextState& operator=(const PContextState& other);
    // Moves other's state here and leaves other cleared: its records move
    // with their links, so nothing is copied but the value sets.
    void Take(PContextState* other);

    void ClearRecords();
    void ClearRecords(const DBFieldInfo* fields, bool privateCopy);
    void ClearSets();
    void ClearState();
    void Catalog(const DBRecord* r, int n);

    bool SelectAll();
    void SelectNone();
    void SelectInverse();
    bool Select(int i, bool value);
    bool IsSelected(int i) const;
    int TotalSelected() const;
    bool NextSelected(int* i) const;

    int TotalCommon() const { return rcommon.GetSize(); }
    DBRecord* GetDBOrig(int i);
    void GetCommon(ABitMap* map) const;
    int FindL(const DBRecord& r) const;
    int FindI(const DBRecord& r) const;
    int FixLinks(bool force);
    void ReflectChange(const DBChangeList* change, bool undo);
    void SortDisplay();
    static bool TransferFields(DBRecord* dst, const DBRecord& src);
    // fresh, read from a file now at the place of the catalog record
    // kept, takes kept's own fields (subject, title, albums, keywords...)
    // and its older folders; what the file says stays fresh's.
    static void KeepOwnFields(DBRecord* fresh, const DBRecord& kept);

    const char* GetSource() const { return source; }
    void SetSource(const char* name);
    const char* GetAlbumShown() const { return albumShown; }
    void SetAlbumShown(const char* name);
    DBRecordList& Display() { return rdisp; }
    const DBRecordList& Display() const { return rdisp; }
    const DBFieldInfo* PrivateFields() const { return privateFields; }

    bool unique;
    DBRecordList rcommon;
    DBRecordList rdisp_link;
    DBFieldInfo* privateFields;
    PStringSet subjects;
    PTimeline timeline;
    PStringSet albums;
    PStringSet keywords;
    PStringSet owners;
    char source[PCS_SOURCELEN];
    DBRecordList rdisp;
    ABitMap selection;
    char albumShown[PCS_ALBUMLEN];

private:
    bool RelinkEqual(int j);
    bool RelinkByQuery(int j, bool force);
    void SortTracked(bool trackSelected, int t);
    bool SortByPointers();
};

// Sort comparison of two pointers to records.
int rptr_cmp(const void* a, const void* b);

class PCSnapshot : public PSnapshot {
public:
    PCSnapshot(PContextState* state, bool full);
    ~PCSnapshot() override {}
    void SetState(PContextState* state, bool full);
    bool Restore(const DBChangeList* change, bool undo) override;
    void DisplayMixed() override { mixed = true; }
    void FollowRewrite(const std::function<void(DBRecordList*)>& follow) override;
    void ClearState();
    PContextState* GetState() { return hasCopy ? &copy : nullptr; }
    // Records held by the redo's copy; 0 without one.
    long AfterSize() const;

private:
    PContextState* live;
    PContextState copy;
    // The display as the undo found it, for the redo to return to: the
    // change replayed onto the copy would show records twice whenever it
    // added catalog records in place of the displayed ones (an Add). Not
    // kept when that display also showed other changes' results.
    PContextState after;
    bool hasCopy;
    bool hasAfter;
    long afterSize = 0; // records of the display kept for the redo
    bool mixed = false; // the next undo finds other changes' results shown
};

#endif
