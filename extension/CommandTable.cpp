#include "extension/CommandTable.h"

CommandTable::CommandTable(std::span<const CCommandRow> commandRows)
    : m_rows(commandRows), m_slots(std::make_unique<CCacheSlot[]>(commandRows.size()))
{
}

// Null until StoreList has filled the row's slot; the table keeps ownership.
const ParameterList* CommandTable::CachedList(std::size_t row) const
{
    return m_slots[row].list.get();
}

// Takes over the list and its text together, so both live equally long.
void CommandTable::StoreList(std::size_t row, CParsedParameterList parsed)
{
    m_slots[row].list = std::move(parsed.list);
    m_slots[row].text = std::move(parsed.text);
    ++m_storedLists;
}
