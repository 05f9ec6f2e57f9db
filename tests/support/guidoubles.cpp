/*
 * Stands in for the program's windows, viewer, questions and exchange commands, so code that calls
 * them through global pointers can run unattended. A typical call is turned into a text such as
 * "Select(3,1)" and appended to its double's list, then answered from public fields that a test
 * sets beforehand. Questions draw on queues that shrink as they are used, so the order in which a
 * test fills them must match the order in which the core asks. GuiDoubles ties the doubles
 * together: it points the globals at them when built and puts the earlier pointers back when
 * destroyed.
 */
#include "support/guidoubles.h"

#include <cstring>

#include "bv_events.h"
#include "guiids.h"
#include "picache.h"
#include "pimage.h"

namespace bvtest {

namespace {

std::string Text(const wxString& s)
{
    // The UTF-8 buffer is a temporary that lives until the end of this statement, so its text must
    // be copied into the string here rather than kept as a pointer.
    return std::string(s.utf8_str().data());
}

std::string Flag(bool b)
{
    return b ? "1" : "0";
}

} // namespace

int CallRecord::Count(const std::string& name) const
{
    int n = 0;
    // The opening parenthesis is part of the comparison, so a name can't match a longer one:
    // Count("CloseImage") compares 11 characters, and "CloseImages(1)" differs at the last of
    // them. Overloads noted under one name are counted together.
    for (const std::string& c : calls)
        n += c.compare(0, name.size() + 1, name + "(") == 0;
    return n;
}

std::string MenuRecord::Label(int id) const
{
    auto it = items.find(id);
    return it == items.end() ? "" : it->second.label;
}

bool MenuRecord::Enabled(int id) const
{
    auto it = items.find(id);
    return it == items.end() || it->second.enabled;
}

void MenuRecord::AddUndoRedo()
{
    items[ID_UNDO] = {"Undo\tCtrl-Z", true};
    items[ID_REDO] = {"Redo\tCtrl-Shift-Z", true};
}

// ------------------------------------------------------------ frame

RecordingFrame::RecordingFrame()
{
    AddUndoRedo();
}

void RecordingFrame::ShowMessage(const wxString& text, bool busy)
{
    messageLine = text;
    Note("ShowMessage(" + Text(text) + "," + Flag(busy) + ")");
}

void RecordingFrame::EchoAction(const wxString& verb, int n)
{
    Note("EchoAction(" + Text(verb) + "," + std::to_string(n) + ")");
}

// Modes go to their own list, not to calls. The list is mutable because the port declares this
// method const.
void RecordingFrame::ShowMode(const wxString& mode) const
{
    modes.push_back(Text(mode));
}

void RecordingFrame::SetTitle(const wxString& t)
{
    title = t;
    Note("SetTitle(" + Text(t) + ")");
}

void RecordingFrame::select_gui_update(bool highlight)
{
    Note("select_gui_update(" + Flag(highlight) + ")");
}

void RecordingFrame::set_path(const wxString& path)
{
    Note("set_path(" + Text(path) + ")");
}

void RecordingFrame::UpdateThumbSizeButtons(int denom)
{
    Note("UpdateThumbSizeButtons(" + std::to_string(denom) + ")");
}

void RecordingFrame::set_sort_options(int index, bool reverse)
{
    Note("set_sort_options(" + std::to_string(index) + "," + Flag(reverse) + ")");
}

void RecordingFrame::recent_setting_sync(const wxString& label, bool enable)
{
    Note("recent_setting_sync(" + Text(label) + "," + Flag(enable) + ")");
}

void RecordingFrame::SetMenuItem(int id, const wxString& label, bool enable)
{
    items[id] = {Text(label), enable};
}

// An id not seen before gets an entry here with an empty label, so Label() still gives "" while
// Enabled() reports the state set.
void RecordingFrame::EnableCommand(int id, bool enable)
{
    items[id].enabled = enable;
}

// ------------------------------------------------------------ browsers

void RecordingBrowser::set_tn_denom(int d)
{
    denom = d;
    Note("set_tn_denom(" + std::to_string(d) + ")");
}

// Clearing the map destroys the cells with the calls they noted, so pointers obtained from
// thumbnail() must not be used afterwards. The count is noted but no cells are made in advance.
void RecordingBrowser::clear_alloc_new_thumbs(int n)
{
    cells.clear();
    Note("clear_alloc_new_thumbs(" + std::to_string(n) + ")");
}

ThumbnailOps* RecordingBrowser::thumbnail(int i)
{
    // A cell comes into being the first time its index is asked for. Map entries don't move when
    // others are added, so the pointer holds until the cells are cleared.
    return i < 0 ? nullptr : &cells[i];
}

void RecordingListBrowser::Select(int i, bool on)
{
    Note("Select(" + std::to_string(i) + "," + Flag(on) + ")");
}

// ------------------------------------------------------------ viewer

RecordingImager::RecordingImager()
{
    AddUndoRedo();
}

void RecordingImager::OpenImager(int index)
{
    exists = true;
    Note("OpenImager(" + std::to_string(index) + ")");
}

// The viewer counts as existing after this call even when addResult is false. The overload with
// reconcile leaves exists as it was.
bool RecordingImager::AddImage(const DBRecord&)
{
    exists = true;
    Note("AddImage()");
    return addResult;
}

PImageRing* RecordingImager::MatchImage(const DBRecord&)
{
    Note("MatchImage()");
    return match;
}

bool RecordingImager::CloseImage(bool mayRefuse)
{
    Note("CloseImage(" + Flag(mayRefuse) + ")");
    return closeResult;
}

bool RecordingImager::AddImage(const DBRecord&, bool reconcile)
{
    Note("AddImage(" + Flag(reconcile) + ")");
    return addResult;
}

bool RecordingImager::makeHDR()
{
    Note("makeHDR()");
    return false;
}

bool RecordingImager::makePano(ParentWindow from)
{
    Note("makePano(" + std::to_string((int)from) + ")");
    return false;
}

void RecordingImager::SetMenuItem(int id, const wxString& label, bool enable)
{
    items[id] = {Text(label), enable};
}

bool RecordingImager::CloseImages(bool mayRefuse)
{
    Note("CloseImages(" + Flag(mayRefuse) + ")");
    return closeResult;
}

// ------------------------------------------------------------ asking

int RecordingAsker::NextAnswer()
{
    // An empty script means OK, so a test only has to list answers up to the last one that
    // matters.
    if (answers.empty())
        return QB_ANSWER_OK;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
}

// Callers come here only after an OK, so a cancelled question uses up an answer but no text, and
// the text stays for the next accepted question.
wxString RecordingAsker::NextText(const wxString& offered)
{
    if (texts.empty())
        return offered;
    const std::string text = texts.front();
    texts.pop_front();
    return wxString::FromUTF8(text.c_str());
}

int RecordingAsker::AskQuestion(const wxString& title, const wxString& message,
                                const wxString&, int shownButtons, int, const wxString[4])
{
    Note("AskQuestion(" + Text(title) + "," + Text(message) + "," +
         std::to_string(shownButtons) + ")");
    return NextAnswer();
}

int RecordingAsker::AskMessage(const MessageQuestion& box)
{
    Note("AskMessage(" + Text(box.title) + "," + Text(box.message) + "," +
         std::to_string(box.buttons) + ")");
    boxes.push_back(box);
    return NextAnswer();
}

// Takes nothing from the answer script. It also marks the progress box as gone without noting
// CloseProgress, so the next UpdateProgress notes a new OpenProgress.
int RecordingAsker::Alert(const wxString& text)
{
    Note("Alert(" + Text(text) + ")");
    progressShown = false;
    return QB_ANSWER_OK;
}

int RecordingAsker::AskLine(const wxString& title, const wxString& text, const wxString& initial,
                            wxString* answer)
{
    Note("AskLine(" + Text(title) + "," + Text(initial) + ")");
    prompt = text;
    offered = initial;
    const int id = NextAnswer();
    // On any other answer the caller's string is left untouched.
    if (id == QB_ANSWER_OK)
        *answer = NextText(initial);
    return id;
}

int RecordingAsker::AskText(const wxString& title, const wxString& text, const wxString& initial,
                            wxString* answer)
{
    Note("AskText(" + Text(title) + "," + Text(initial) + ")");
    prompt = text;
    offered = initial;
    const int id = NextAnswer();
    if (id == QB_ANSWER_OK)
        *answer = NextText(initial);
    return id;
}

int RecordingAsker::AskFieldValue(const wxString& title, const wxString& text,
                                  const wxArrayString* choices, const wxString& initial,
                                  bool removable, wxString* value, bool* remove)
{
    // The number of choices is noted as -1 when no list was passed, which keeps that apart from an
    // empty list, noted as 0.
    Note("AskFieldValue(" + Text(title) + "," + Text(initial) + "," +
         std::to_string(choices ? (int)choices->size() : -1) + "," + Flag(removable) + ")");
    prompt = text;
    offered = initial;
    // The parameter hides the member of the same name, hence this->. The old choices are dropped
    // even when no list is passed, so they never linger from an earlier question.
    this->choices.clear();
    for (size_t k = 0; choices && k < choices->size(); k++)
        this->choices.push_back(Text((*choices)[k]));
    const int id = NextAnswer();
    if (id == QB_ANSWER_OK) {
        *value = NextText(initial);
        *remove = removeAnswer;
    }
    return id;
}

int RecordingAsker::AskTimeAdjustment(TimeAdjustment* adjust)
{
    Note("AskTimeAdjustment(" + Text(adjust->dateLabel) + "," + Text(adjust->modeLabel) + ")");
    // Copied before the scripted fields go in, so lastTime shows what the core offered. The fields
    // are replaced whatever the answer turns out to be, including Cancel.
    lastTime = *adjust;
    if (!times.empty()) {
        adjust->fields = times.front();
        times.pop_front();
    }
    return NextAnswer();
}

int RecordingAsker::EditFields(DBFieldInfo*, int index, int* field)
{
    Note("EditFields(" + std::to_string(index) + ")");
    const int id = NextAnswer();
    *field = -1;
    // A scripted field is used up only on OK; otherwise the caller gets -1 and the entry waits for
    // a later question.
    if (id == QB_ANSWER_OK && !fields.empty()) {
        *field = fields.front();
        fields.pop_front();
    }
    return id;
}

int RecordingAsker::AnswerPath(const std::string& call, const PathQuestion& question,
                               const wxString& offered, wxString* path)
{
    // The callers pass the call text without its closing parenthesis, which is added here:
    // "AskFolder(Pick,/a" is noted as "AskFolder(Pick,/a)".
    Note(call + ")");
    paths.push_back(question);
    const int id = NextAnswer();
    if (id == QB_ANSWER_OK)
        *path = NextText(offered);
    return id;
}

int RecordingAsker::AskOpenPath(const PathQuestion& q, wxString* path)
{
    return AnswerPath("AskOpenPath(" + Text(q.title) + "," + Text(q.folder) + "," + Text(q.name),
                      q, q.folder + "/" + q.name, path);
}

int RecordingAsker::AskSavePath(PathQuestion* q, wxString* path)
{
    const int id = AnswerPath("AskSavePath(" + Text(q->title) + "," + Text(q->folder) + "," +
                                  Text(q->name),
                              *q, q->folder + "/" + q->name, path);
    // AnswerPath has already stored its copy of the question, so paths keeps the filter as offered
    // while the caller sees the scripted one.
    if (id == QB_ANSWER_OK && !filters.empty()) {
        q->filter = filters.front();
        filters.pop_front();
    }
    return id;
}

int RecordingAsker::AskFolder(const PathQuestion& q, wxString* path)
{
    return AnswerPath("AskFolder(" + Text(q.title) + "," + Text(q.folder), q, q.folder, path);
}

int RecordingAsker::AskPosition(int last, int current, int* position)
{
    Note("AskPosition(" + std::to_string(last) + "," + std::to_string(current) + ")");
    const int id = NextAnswer();
    // Any answer but Cancel yields a position: the next scripted one, or the current one when the
    // script is empty.
    if (id != QB_ANSWER_CANCEL) {
        *position = current;
        if (!positions.empty()) {
            *position = positions.front();
            positions.pop_front();
        }
    }
    return id;
}

bool RecordingAsker::UpdateProgress(const wxString& text, int percent)
{
    // Only the update that opens the box is noted; later ones just change the text and percent
    // fields, which keeps calls short during a long operation.
    if (!progressShown)
        Note("OpenProgress(" + Text(text) + ")");
    progressShown = true;
    progressText = text;
    progressPercent = percent;
    // A negative stopAt turns the percent test off. With stopAt 50, an update at 49 returns goOn
    // and one at 50 returns false.
    return !(stopAt >= 0 && percent >= stopAt) && goOn;
}

void RecordingAsker::CloseProgress()
{
    if (progressShown)
        Note("CloseProgress()");
    progressShown = false;
}

// The window layer's print options are only counted here: each is a
// token of its own, since programs that link the exchange layer have the
// real class under that name.
PrintOptions* RecordingExchange::NewPrintOptions()
{
    Note("NewPrintOptions()");
    liveOptions++;
    // The single char gives each token a distinct address. It is not a PrintOptions object, so it
    // must not be dereferenced, and it has to come back through DeletePrintOptions, which frees it
    // as the char it is.
    return reinterpret_cast<PrintOptions*>(new char);
}

void RecordingExchange::DeletePrintOptions(PrintOptions* options)
{
    Note("DeletePrintOptions()");
    liveOptions--;
    delete reinterpret_cast<char*>(options);
}

bool RecordingExchange::checkRecords(bool update, PContext* ctx)
{
    Note("checkRecords(" + Flag(update) + "," + Flag(ctx != nullptr) + ")");
    // The cancel answer travels through this global, apart from the return value. Without cancel
    // the global is left as it was.
    if (cancel)
        gConfirmResponse = 2;
    return changed;
}

bool RecordingExchange::Command(const std::string& call)
{
    Note(call);
    return result;
}

bool RecordingExchange::importRecords(const char* path)
{
    return Command("importRecords(" + std::string(path ? path : "null") + ")");
}

bool RecordingExchange::clipRecords(PCommand command)
{
    return Command("clipRecords(" + std::to_string(command) + ")");
}

bool RecordingExchange::printCmd(ParentWindow from)
{
    return Command("printCmd(" + std::to_string((int)from) + ")");
}

bool RecordingExchange::printPreviewCmd(ParentWindow from)
{
    return Command("printPreviewCmd(" + std::to_string((int)from) + ")");
}

bool RecordingExchange::printSetupCmd(ParentWindow from)
{
    return Command("printSetupCmd(" + std::to_string((int)from) + ")");
}

bool RecordingExchange::saveImage(DBRecord* rec, const _ImgStruct* img, const char* offered)
{
    // The record is copied before it may be renamed below, so savedRec holds it as the caller
    // passed it.
    savedRec = rec ? *rec : DBRecord();
    savedPixels.clear();
    offeredName = offered ? offered : "";
    savedWidth = img ? img->xres : 0;
    savedHeight = img ? img->yres : 0;
    savedSpace = img && img->csp ? *img->csp : _ImgColorSpace{};
    // Bytes of real pixels in a row, without the padding that rowsize may include. Three pixels of
    // 3 bytes with a rowsize of 12 keep 9 bytes a row, so two rows give 18 bytes, not 24.
    const size_t row = img ? (size_t)img->xres * ImgPixelSize(img->csp) : 0;
    for (int y = 0; img && y < img->yres; ++y) {
        // The signed cast widens the product before it can overflow and keeps the sign of the row
        // step.
        const unsigned char* p = img->img + (ptrdiff_t)y * img->rowsize;
        savedPixels.insert(savedPixels.end(), p, p + row);
    }
    if (!Command(std::string("saveImage(") + (img ? "pixels" : "file") + ")"))
        return false;
    if (rec && !savedFile.empty()) {
        // Splits at the last slash: "/tmp/out/a.tif" gives the file field "a.tif" and the location
        // field "/tmp/out".
        const size_t slash = savedFile.rfind('/');
        rec->SetField(PDBfieldIndex(*rec, PDBFfile), savedFile.substr(slash + 1).c_str());
        rec->SetField(PDBfieldIndex(*rec, PDBFlocation), savedFile.substr(0, slash).c_str());
    }
    return true;
}

bool RecordingExchange::chooseImage(char* buffer, int size, const DBRecord*)
{
    Note("chooseImage(" + std::to_string(size) + ")");
    // The path needs room for its terminator, so one of 10 bytes is refused with a size of 10 and
    // fits with 11. On refusal the buffer isn't written.
    if (!result || !buffer || size <= 0 || chosenPath.size() >= (size_t)size)
        return false;
    std::memcpy(buffer, chosenPath.c_str(), chosenPath.size() + 1);
    return true;
}

// ------------------------------------------------------------ installing

GuiDoubles::GuiDoubles(bool withImager)
    : frame(new RecordingFrame), savedMain(gMainWindow), savedImager(gImager),
      savedWindows(gGuiWindows), savedExchange(gExchange)
{
    if (withImager)
        imager = new RecordingImager;
    // The earlier pointers were saved in the initialiser list, before these lines replace them.
    // Without a viewer gImager becomes null, even if one was installed before.
    gMainWindow = frame;
    gImager = imager;
    gGuiWindows = &windows;
    gExchange = &exchange;
}

GuiDoubles::~GuiDoubles()
{
    // The globals are put back before the doubles are deleted, so they don't point at freed
    // objects. Nested instances must end in reverse order, or an outer set's pointers would be
    // restored too late.
    gMainWindow = savedMain;
    gImager = savedImager;
    gGuiWindows = savedWindows;
    gExchange = savedExchange;
    delete imager;
    delete frame;
}

} // namespace bvtest
