/*
 * Turns records of named fields into output, as aligned columns, "name: value" lines or JSON. A
 * caller chains the setters of a CRecord, each of which appends one field and returns the same
 * record, and hands the result to a print function. Number and truth values are turned into text
 * at once; the kind stored beside them tells the printers whether to read the text or the list,
 * and how JSON writes it. Output for people passes its values through Printable, while JSON
 * strings are escaped by JsonString.
 */
#include "serve/CommandOutput.h"

#include "platform/netapi/Utf8Text.h"

#include <algorithm>
#include <cstdio>

namespace varnholt::host
{

std::string Utf8(std::u16string_view text)
{
    std::string out;
    AppendWideAsUtf8(out, text);
    return out;
}

std::string Printable(std::string text)
{
    // The cast matters where char is signed: a UTF-8 byte from 0x80 up would be negative there,
    // count as less than 0x20, and turn every accented letter into question marks.
    std::replace_if(
        text.begin(), text.end(),
        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }, '?');
    return text;
}

CRecord& CRecord::Text(std::string name, std::string value)
{
    m_fields.push_back({std::move(name), CField::EKind::Text, std::move(value), {}});
    return *this;
}

CRecord& CRecord::Number(std::string name, std::uint64_t value)
{
    m_fields.push_back({std::move(name), CField::EKind::Number, std::to_string(value), {}});
    return *this;
}

CRecord& CRecord::Truth(std::string name, bool value)
{
    // PrintJsonField compares with "yes" to write true, so these words can only change together
    // with it.
    m_fields.push_back({std::move(name), CField::EKind::Truth, value ? "yes" : "no", {}});
    return *this;
}

CRecord& CRecord::List(std::string name, std::vector<std::string> values)
{
    m_fields.push_back({std::move(name), CField::EKind::List, {}, std::move(values)});
    return *this;
}

namespace
{
std::string Joined(const std::vector<std::string>& values)
{
    std::string text;
    for (const std::string& value : values)
        text += (text.empty() ? "" : ", ") + value;
    return text;
}

std::string Shown(const CRecord::CField& field)
{
    return field.kind == CRecord::CField::EKind::List ? Joined(field.list) : field.text;
}

// Columns are as wide as their widest value in bytes; for names of
// accented letters a little wider than they look.
void PrintRow(std::ostream& out, const std::vector<std::string>& cells,
              const std::vector<std::size_t>& widths)
{
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i)
    {
        line += cells[i];
        // The last cell gets no padding, so lines don't end in blanks. The others are filled to
        // the column width plus two: 3 bytes in a column of 5 get 4 blanks. The subtraction is
        // unsigned, so a width must never be less than its cell, which PrintTable ensures by
        // measuring every cell first.
        if (i + 1 < cells.size())
            line += std::string(widths[i] - cells[i].size() + 2, ' ');
    }
    out << line << "\n";
}

void PrintJsonField(std::ostream& out, const CRecord::CField& field)
{
    out << JsonString(field.name) << ":";
    switch (field.kind)
    {
    case CRecord::CField::EKind::Number:
        out << field.text;
        break;
    case CRecord::CField::EKind::Truth:
        out << (field.text == "yes" ? "true" : "false");
        break;
    case CRecord::CField::EKind::List:
    {
        out << "[";
        for (std::size_t i = 0; i < field.list.size(); ++i)
            out << (i ? "," : "") << JsonString(field.list[i]);
        out << "]";
        break;
    }
    default:
        out << JsonString(field.text);
    }
}
} // namespace

void PrintTable(std::ostream& out, const std::vector<CRecord>& records)
{
    // Without records not even a header appears, whereas PrintJsonArray still writes "[]".
    if (records.empty())
        return;
    // The first record alone names the columns. Later records are matched by position, not by
    // name, so all should add the same fields in the same order.
    const auto& first = records.front().Fields();
    std::vector<std::string> header;
    std::vector<std::size_t> widths;
    for (const auto& field : first)
    {
        header.push_back(field.name);
        widths.push_back(field.name.size());
    }
    std::vector<std::vector<std::string>> rows;
    for (const CRecord& record : records)
    {
        std::vector<std::string>& row = rows.emplace_back();
        // The second bound drops fields beyond the first record's, which keeps widths[i] in range.
        for (std::size_t i = 0; i < record.Fields().size() && i < widths.size(); ++i)
        {
            row.push_back(Printable(Shown(record.Fields()[i])));
            widths[i] = std::max(widths[i], row.back().size());
        }
    }
    PrintRow(out, header, widths);
    for (const auto& row : rows)
        PrintRow(out, row, widths);
}

void PrintJsonArray(std::ostream& out, const std::vector<CRecord>& records)
{
    out << "[";
    for (std::size_t i = 0; i < records.size(); ++i)
    {
        // The line break after the comma puts each object on a line of its own.
        out << (i ? ",\n " : "");
        PrintJsonObject(out, records[i]);
    }
    out << "]\n";
}

void PrintDetails(std::ostream& out, const CRecord& record)
{
    for (const auto& field : record.Fields())
        out << field.name << ": " << Printable(Shown(field)) << "\n";
}

void PrintJsonObject(std::ostream& out, const CRecord& record)
{
    out << "{";
    for (std::size_t i = 0; i < record.Fields().size(); ++i)
    {
        out << (i ? "," : "");
        PrintJsonField(out, record.Fields()[i]);
    }
    out << "}";
}

std::string JsonString(std::string_view text)
{
    std::string out = "\"";
    for (char c : text)
    {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\')
            out += std::string("\\") + c;
        else if (byte < 0x20)
        {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        }
        else
            out += c;
    }
    return out + "\"";
}

} // namespace varnholt::host
