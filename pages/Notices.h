// The two fixed notices: a page for browsers that run no scripts, and the
// pop-up for areas that have no function yet.
#pragma once

#include <string_view>

class IPageSite;
class CRequestContext;

void WriteNoScriptPage(IPageSite& site, CRequestContext& ctxt);
void OpenUnderConstructionDialog(CRequestContext& ctxt, std::string_view dllName);
