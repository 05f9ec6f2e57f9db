// The "Sort by" choice of the main frame as a table: each entry's
// standard field, in choice order ("Hand" has none); and the steps of
// the thumbnail size.
#ifndef BV_PBROWSER_H
#define BV_PBROWSER_H

enum { SORT_CHOICES = 6 };

// Standard field of choice index i; -1 for "Hand" or an index out of range.
int SortChoiceField(int i);
// Choice index of a standard field; 0 ("Hand") for any other field.
int SortChoiceIndex(int field);

// Thumbnail size after steps towards larger (positive) or smaller
// (negative) sizes: list view, 8, 4, 2, 1; it stays at either end.
int ThumbSizeAfter(int current, int steps);

#endif
