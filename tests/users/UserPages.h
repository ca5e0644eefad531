// What the user-action tests share: the expected launch scripts, a way to run
// one page operation into a fresh response, and the fixture with a fresh
// embedded store and an extension whose path is "/v".
#pragma once

#include "admin/AdminExtension.h"
#include "extension/RequestContext.h"
#include "pages/Encoders.h"
#include "tests/support/FakeRequest.h"
#include "tests/support/TestAccountStore.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

// The launch script of a pop-up with its four values encoded as a URL's
// query values (UrlEncodeValue has byte-exact tests of its own).
inline std::string DialogScript(const std::string& command, const std::string& dllName,
                                const std::string& title, const std::string& text,
                                const std::string& selection, const std::string& destination)
{
    return "<SCRIPT>\r\n"
           "var top = 200;\r\n"
           "var left = 200;\r\n"
           "this.name='Iamtheparentwindow';\r\n"
           "var child = this.open('" +
           dllName + "?MfcISAPICommand=" + command + "&Title=" + UrlEncodeValue(title) +
           "&Text=" + UrlEncodeValue(text) + "&Selection=" + UrlEncodeValue(selection) +
           "&Destination=" + UrlEncodeValue(destination) +
           "','confirmdialog', 'directories=0,location=0,menubar=0,width=400,height=150,top=' + top + ',left=' + left);\r\n"
           "</SCRIPT>\r\n";
}

inline std::string MessageScript(const std::string& title, const std::string& text,
                                 const std::string& selection, const std::string& destination)
{
    return DialogScript("MakeDialog", "/v", title, text, selection, destination);
}

// Runs operation(ctxt) with a page stream and returns all it wrote, header
// part included.
template <class Operation> std::string Capture(Operation operation)
{
    FakeRequest request("GET", "");
    CRequestContext ctxt(request.Block());
    ctxt.SetStream(std::make_unique<CPageStream>());
    operation(ctxt);
    return std::string(ctxt.Stream()->Data(), ctxt.Stream()->Length());
}

class UserActionsTest : public ::testing::Test
{
protected:
    UserActionsTest()
    {
        extension.SetDllName("/v", "/v");
        FakeRequest::ServerCreations = &creations;
    }
    ~UserActionsTest() override { FakeRequest::ServerCreations = nullptr; }

    CTestAccountStore store;
    CAdminExtension extension;
    // The web server's record of recent creations, as one server keeps it.
    varnholt::host::CCreationRecord creations;
};
