// How the account commands print: a table for people, JSON for scripts.
// Text leaves as UTF-8.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace varnholt::host
{

std::string Utf8(std::u16string_view text);

// Text for a terminal: control characters (which could move its cursor or
// change its settings) become "?".
std::string Printable(std::string text);

// One record: named fields in their order. A field is text, a number, a
// truth or a list of texts.
class CRecord
{
public:
    CRecord& Text(std::string name, std::string value);
    CRecord& Number(std::string name, std::uint64_t value);
    CRecord& Truth(std::string name, bool value);
    CRecord& List(std::string name, std::vector<std::string> values);

    struct CField
    {
        enum class EKind
        {
            Text,
            Number,
            Truth,
            List,
        };
        std::string name;
        EKind kind = EKind::Text;
        std::string text;
        std::vector<std::string> list;
    };
    const std::vector<CField>& Fields() const { return m_fields; }

private:
    std::vector<CField> m_fields;
};

// Records as columns under their field names (lists comma-separated), or as
// a JSON array of objects.
void PrintTable(std::ostream& out, const std::vector<CRecord>& records);
void PrintJsonArray(std::ostream& out, const std::vector<CRecord>& records);

// One record as "name: value" lines, or as one JSON object.
void PrintDetails(std::ostream& out, const CRecord& record);
void PrintJsonObject(std::ostream& out, const CRecord& record);

std::string JsonString(std::string_view text);

} // namespace varnholt::host
