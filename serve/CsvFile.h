// Comma-separated values as RFC 4180 writes them: fields with a comma, a
// quote, a line end or a blank at either end are quoted, quotes inside
// doubled; lines end in CRLF. Cells are kept as they are: one that begins
// with "=", "+", "-" or "@" is not altered, so an export reads back the
// same (a spreadsheet that opens the file may take such a cell for a
// formula).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnholt::host
{

using CsvRow = std::vector<std::string>;

// One record, with its line end.
std::string CsvLine(const CsvRow& cells);

struct CCsvRecord
{
    std::size_t line = 0; // where the record begins, from 1
    CsvRow cells;
};

// The records of text (CRLF or LF line ends; a last line may lack one;
// empty lines are skipped). nullopt with problem set (naming the line) for
// a quote left open or text after a closing quote.
std::optional<std::vector<CCsvRecord>> ParseCsv(std::string_view text, std::string& problem);

} // namespace varnholt::host
