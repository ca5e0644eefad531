/*
 * Writes rows of cells as CSV lines and reads CSV text back into records. ParseCsv makes one pass
 * over the bytes, with flags for being inside a quoted field, just behind one, or in a record that
 * has begun. Finished cells move into the current record and finished records into the result; the
 * first error ends the pass and discards them.
 */
#include "serve/CsvFile.h"

namespace varnholt::host
{

namespace
{
bool NeedsQuotes(const std::string& cell)
{
    if (cell.empty())
        return false;
    // front and back need a non-empty cell, which the return above guarantees.
    return cell.find_first_of(",\"\r\n") != std::string::npos || cell.front() == ' ' ||
           cell.back() == ' ';
}
} // namespace

std::string CsvLine(const CsvRow& cells)
{
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i)
    {
        if (i)
            line += ',';
        const std::string& cell = cells[i];
        if (!NeedsQuotes(cell))
        {
            line += cell;
            continue;
        }
        line += '"';
        // The cell a"b leaves as "a""b", which ParseCsv reads back as a"b.
        for (char c : cell)
            line += c == '"' ? std::string("\"\"") : std::string(1, c);
        line += '"';
    }
    return line + "\r\n";
}

std::optional<std::vector<CCsvRecord>> ParseCsv(std::string_view text, std::string& problem)
{
    std::vector<CCsvRecord> records;
    CCsvRecord record;
    std::string cell;
    std::size_t line = 1;
    record.line = 1;
    bool quoted = false;     // inside a quoted field
    bool afterQuote = false; // a quoted field just closed
    bool any = false;        // the record has begun
    auto endCell = [&]
    {
        record.cells.push_back(std::move(cell));
        // A moved-from string has an unspecified value, so it is cleared before the next cell.
        cell.clear();
        afterQuote = false;
    };
    auto endRecord = [&]
    {
        // On an empty line no character has set the flag, so no record arises. A line holding just
        // a comma yields two empty cells, the second one closed here.
        if (any)
        {
            endCell();
            records.push_back(std::move(record));
        }
        record = CCsvRecord();
        any = false;
    };
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (quoted)
        {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"')
            {
                cell += '"';
                ++i;
            }
            else if (c == '"')
            {
                quoted = false;
                afterQuote = true;
            }
            else
            {
                // A line end inside quotes belongs to the cell but still counts, so later line
                // numbers stay right.
                if (c == '\n')
                    ++line;
                cell += c;
            }
            continue;
        }
        // The CR of a CR LF pair is skipped and its LF ends the record, so the pair counts as one
        // line. A lone CR ends a record too.
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        if (c == '\n' || c == '\r')
        {
            endRecord();
            ++line;
            record.line = line;
            continue;
        }
        if (!any)
        {
            any = true;
            record.line = line;
        }
        if (c == ',')
            endCell();
        else if (afterQuote)
        {
            problem = "line " + std::to_string(line) + ": text after a closing quote";
            return std::nullopt;
        }
        else if (c == '"' && cell.empty())
            quoted = true;
        else
            cell += c;
    }
    if (quoted)
    {
        // This names the line where the record began, since the open quote has swallowed
        // everything up to the end of the text.
        problem = "line " + std::to_string(record.line) + ": a quote is never closed";
        return std::nullopt;
    }
    // Stores a last record that has no line end; after a line end it adds nothing.
    endRecord();
    return records;
}

} // namespace varnholt::host
