// Checked reading of typed numbers. One reader serves every place that
// takes a number from the user; each caller states its rules (which
// blanks, whether a fraction, whether more may follow), so what a field
// value, a search term, a density or a date field accepts is written where
// it is read.
//
// Under any rules:
//   1. A number is an optional sign, then a digit (a real may also start
//      with a point and a digit), read as strtol (base 10) or strtod read
//      it in the C locale: a real takes exponents and 0x hexadecimal forms.
//   2. "inf", "nan", blanks between sign and digits, and reals beyond
//      double are refused; an integer must fit an int.
//   3. Nothing is read past the text's NUL, and nothing is allocated.
#ifndef BV_NUMREAD_H
#define BV_NUMREAD_H

// Blanks a reader passes over.
enum NumberBlanks {
    NB_NONE,      // none
    NB_SPACE_TAB, // spaces and tabs
    NB_ANY        // any white space, as strtod skips it ("\n", "\r", ...)
};

// What a slash after a real means.
enum NumberFraction {
    NF_NONE,   // nothing: the slash is text after the number
    NF_ANY,    // a/b, whatever the quotient (1/0 is infinity, 0/0 NaN)
    NF_FINITE  // a/b with a divisor other than 0 and a finite quotient
};

struct NumberRules {
    NumberBlanks before = NB_NONE; // before the number (and the divisor)
    NumberBlanks after = NB_NONE;  // after the number (and the divisor)
    bool wholeText = true;         // false: whatever follows is left unread
    NumberFraction fraction = NF_NONE; // reals only
};

// Reads a base-10 integer at text. Returns the first byte after it and
// the blanks that may follow it (the text's end under wholeText); null
// when text is null or the rules take no number there (*value untouched).
const char* readInteger(const char* text, const NumberRules& rules, int* value);

// Reads a real; under a fraction rule also a/b, which gives the quotient
// in double precision. Returns as readInteger does.
const char* readReal(const char* text, const NumberRules& rules, double* value);

#endif
