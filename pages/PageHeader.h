// The page header that opens every full page.
#pragma once

#include <string_view>

class CRequestContext;

void WritePageHeader(CRequestContext& ctxt, std::string_view title);
