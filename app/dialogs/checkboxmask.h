// Check boxes of the option dialogs set from an option word and two masks
// that force bits on or off.
#ifndef BV_CHECKBOXMASK_H
#define BV_CHECKBOXMASK_H

class wxCheckBox;

// Sets box from bit n (taken modulo 32) of an option word: disabled and
// unchanged when the bit is in both masks, else enabled and checked from
// onMask, offMask or values, in that order.
void setCheckboxMask(wxCheckBox* box, int n, int onMask, int offMask, int values);

// The option word of n boxes, box i giving bits[i] when checked. Dialogs
// differ on disabled boxes: with disabledCount they give their state,
// without it they count as off.
int getCheckboxWord(wxCheckBox* const* boxes, const int* bits, int n, bool disabledCount);

#endif
