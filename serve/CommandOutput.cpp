#include "serve/CommandOutput.h"

#include <algorithm>
#include <cstdio>

namespace varnholt::host
{

std::string Utf8(std::u16string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        std::uint32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
        else if (cp >= 0xD800 && cp <= 0xDFFF)
            cp = 0xFFFD;
        if (cp < 0x80)
            out += static_cast<char>(cp);
        else if (cp < 0x800)
        {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
        else if (cp < 0x10000)
        {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
        else
        {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

std::string Printable(std::string text)
{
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
    if (records.empty())
        return;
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
