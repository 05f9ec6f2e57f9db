// A menu bar built from a table of menu rows (mainids.h), shared by the
// main frame and the viewer so that both bars, and their tests, come from
// data.
#ifndef BV_MENUBAR_H
#define BV_MENUBAR_H

#include "mainids.h"

class wxMenuBar;

// The rows of a table, by kind; items start enabled unless Off.
namespace menurow {
constexpr MenuRow Item(int id, const char* label) { return {MR_ITEM, id, label, true, false, nullptr}; }
constexpr MenuRow Off(int id, const char* label) { return {MR_ITEM, id, label, false, false, nullptr}; }
constexpr MenuRow Check(int id, const char* label) { return {MR_CHECK, id, label, true, false, nullptr}; }
constexpr MenuRow Sub(int id, const char* label) { return {MR_SUBMENU, id, label, true, false, nullptr}; }
constexpr MenuRow Menu(const char* label) { return {MR_MENU, 0, label, true, false, nullptr}; }
constexpr MenuRow Sep() { return {MR_SEPARATOR, 0, nullptr, true, false, nullptr}; }
constexpr MenuRow End() { return {MR_END, 0, nullptr, true, false, nullptr}; }
} // namespace menurow

// A new bar of the count rows; every label and help text passes through
// the translation lookup. A submenu row opens a menu that the rows up to
// its end row fill.
wxMenuBar* MenuBarFromRows(const MenuRow* rows, int count);

#endif
