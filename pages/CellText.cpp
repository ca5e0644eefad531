#include "pages/CellText.h"

std::string CellText(std::string_view text)
{
    if (text.empty())
        return "<TABLE><TR><TH></TH></TR></TABLE>";
    return std::string(text);
}
