#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A Windows command line is one UTF-16 string that each program splits into
// its own arguments. Kept as the arguments a Linux process has (each in
// UTF-8 followed by a NUL), it shows, quotes and saves as a Linux one does.
// The split follows the rules CommandLineToArgvW documents, which the C
// run-time's start-up code shares: the program name ends at the first space
// or tab, or, quoted, at the next quote whatever comes before it; then
// spaces and tabs outside quotes part arguments, 2n backslashes before a
// quote give n and the quote toggles quoting, 2n+1 give n and a literal
// quote, other backslashes are literal, and a quote within quotes doubled
// is a literal quote that ends the quoting. A line that starts with a space
// has an empty program name; trailing blanks make no argument.
//
// A unit of UTF-16 that is half a surrogate pair without its other half
// becomes U+FFFD. The result is cut at SProcessDetails::kMaxArgsBytes, at
// the last whole character before it; the return value says whether it was
// cut.
bool WindowsArgsToUtf8(const uint16_t* pText, size_t nUnits, std::string& strArgs);
