// The record exchange commands of the main window's Edit menu: cut, copy,
// clear, clear inverse and delete files on the selected records, paste of
// record text, and copying file names and global positions. Clipboard
// text is UTF-8 both ways; text that is not counts as no text.
#ifndef BV_CLIPBOARD_H
#define BV_CLIPBOARD_H

#include <string>

// Commands of clipRecords.
enum ClipCommand { CLIP_CUT = 39, CLIP_COPY = 40, CLIP_CLEAR = 42, CLIP_CLEAR_INVERSE = 43,
                   CLIP_DELETE = 44 };

// Each answers whether it changed anything or put text on the clipboard.
bool clipRecords(int command);
bool pasteRecords();
bool copyFilenames();
bool copyGlobalPositions();
bool checkGlobalPositions();

// The system clipboard as plain text; false when it cannot be opened or
// holds no usable text.
bool PutClipboardText(const std::string& utf8);
bool GetClipboardText(std::string* utf8);

#endif
