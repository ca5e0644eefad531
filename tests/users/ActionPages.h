// What the tests of the user actions share: the expected launch scripts, a
// way to run one page operation into a fresh response, and the fixture with
// a fresh embedded store and an extension whose path is "/v".
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "extension/AdminExtension.h"
#include "extension/RequestContext.h"
#include "tests/support/FakeRequest.h"
#include "tests/support/TemporaryStore.h"
#include "tests/users/UserPages.h"

// The launch script of a pop-up of any of the three commands, its values
// encoded as the pop-up URL carries them.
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

// A message pop-up of the fixture's extension.
inline std::string Popup(const std::string& title, const std::string& text,
                         const std::string& selection, const std::string& destination)
{
    return MessageScript("/v", title, text, selection, destination);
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
    UserActionsTest() { extension.SetDllName("/v"); }

    // An ordinary account with a password, and the thread acting as it.
    void ActAsOrdinaryUser(const std::string& name)
    {
        store.Add(STestAccount(name).WithPassword(name + "-pass-1"));
        AccountTokenPtr token = store.LogOn(name, name + "-pass-1");
        ASSERT_TRUE(token);
        store.ActAs(token);
    }

    CTemporaryStore store;
    CAdminExtension extension;
};
