// The two fixed notices: a page for browsers that run no scripts, and the
// pop-up for areas that have no function yet.
#pragma once

#include <string_view>

struct CPageSite;
class CRequestContext;

void WriteNoScriptPage(const CPageSite& site, CRequestContext& ctxt);
void OpenUnderConstructionDialog(CRequestContext& ctxt, std::string_view dllName);
