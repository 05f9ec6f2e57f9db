// The record exchange commands of the main window's Edit menu: cut, copy,
// clear, clear inverse and delete files on the selected records, paste of
// record text, and copying file names and global positions. Clipboard
// text is UTF-8 both ways; text that is not counts as no text.
#ifndef BV_CLIPBOARD_H
#define BV_CLIPBOARD_H

#include <string>

#include "pcommands.h"

// Each answers whether it changed anything or put text on the clipboard.
// command: PC_CUT, PC_COPY, PC_CLEAR, PC_CLEAR_INVERSE or PC_DELETE_FILES.
bool clipRecords(PCommand command);
bool pasteRecords();
bool copyFilenames();
bool copyGlobalPositions();
bool checkGlobalPositions();

// The system clipboard as plain text; false when it cannot be opened or
// holds no usable text.
bool PutClipboardText(const std::string& utf8);
bool GetClipboardText(std::string* utf8);

#endif
