// What a page asks of the extension that serves it: the server, which
// frames a full page (the response's head before it, the end after it), and
// the extension path that its forms and scripts name, copied for the page.
// The pages know the extension by this alone.
#pragma once

#include <string>

class CServerBase;

struct CPageSite
{
    CServerBase& server;
    std::string dllName;
};
