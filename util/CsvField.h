#pragma once

#include "util/PlainStr.h"

// Field-level rules of the CSV tables (CCsvFile). A value is quoted when it
// holds the separator, a double quote, a CR or a line feed: every double
// quote is doubled and the whole is put between double quotes. Quoting line
// breaks keeps each record on its own logical line, so a value can never
// forge extra rows; the reader takes a quoted field across line ends.

// True for the first byte of a line that holds no record (an empty line, or
// the end of the text): the readers skip such lines.
inline bool IsBlankLineStart(char ch) {
    return ch == '\0' || ch == '\n' || ch == '\r';
}

// True when QuoteField would change pszValue.
bool NeedsQuoting(const char* pszValue, const char* pszSeparator);

// Applies the quoting rule to strValue in place.
void QuoteField(CPlainStr& strValue, const char* pszSeparator);

// Takes the raw text of the field at pszCursor, quotes included, into
// strField and moves the cursor past it: behind the separator when one ended
// the field, one byte past a CR or line feed that ended it, else onto the
// terminating NUL. A double quote anywhere switches between inside and
// outside quotes; a separator inside quotes does not end the field. A CR or
// line feed ends the field, except inside a field that begins with a double
// quote, where it is part of the value.
void SplitField(const char*& pszCursor, CPlainStr& strField, const char* pszSeparator);

// Removes the quoting of QuoteField in place: a leading and a trailing
// double quote are dropped, then each doubled quote becomes one. A value
// without a double quote is left alone.
void UnquoteField(CPlainStr& strValue);

// True when the text ends (at its NUL) inside a field that began with a
// double quote and has not been closed: the record goes on at the next line.
bool EndsInsideQuotedField(const char* pszText, const char* pszSeparator);
