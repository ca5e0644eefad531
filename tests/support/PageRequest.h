// Runs one request through a CAdminExtension and returns what it sent.
#pragma once

#include "admin/AdminExtension.h"
#include "tests/support/FakeRequest.h"

#include <memory>
#include <string>

struct PageResponse
{
    DWORD Completion = 0;
    unsigned Status = 0;
    std::string StatusLine;
    std::string HeaderText;
    std::string Body;
};

// scriptName: the URL path under which the web server reaches the module.
PageResponse RunGet(CAdminExtension& extension, const std::string& query,
                    const std::string& scriptName = "/varnholt");
PageResponse RunPost(CAdminExtension& extension, const std::string& query, const std::string& body);

// The frame every full page has around its body.
std::string FullPage(const std::string& title, const std::string& body);
