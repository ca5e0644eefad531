#include "extension/CommandTable.h"

CommandTable::CommandTable(std::span<const CommandRow> commandRows)
    : rows(commandRows), slots(std::make_unique<CacheSlot[]>(commandRows.size()))
{
}

const ParameterList* CommandTable::CachedList(std::size_t row) const
{
    return slots[row].List.get();
}

void CommandTable::StoreList(std::size_t row, ParsedParameterList parsed)
{
    slots[row].List = std::move(parsed.List);
    slots[row].Text = std::move(parsed.Text);
    ++storedLists;
}
