// The answers to a group chosen in the group list: each is a fixed launch
// script or the scripting notice, whatever the store holds.
#include "pages/Encoders.h"
#include "tests/groups/GroupPages.h"
#include "tests/support/PageRequest.h"

#include <gtest/gtest.h>

namespace
{
const std::string kNoScriptPage =
    FullPage("JavaScript not enabled",
             "<CENTER><P>Unable to process request, JavaScript must be enabled.</P>\r\n"
             "<P>Please enable JavaScript and click your 'back' to continue.</P></CENTER>\r\n");

const std::string kLocalGroupError = MessageLaunchScript(
    "/varnholt",
    "Title=Internal+Error&Text=%3cBR%3eAn+error+has+occured+getting+group+detail.%3cBR%3e%3cBR%3e&Selection=&Destination=GroupSelection");

const std::string kUnderConstruction = MessageLaunchScript(
    "/varnholt",
    "Title=Under+Construction&Text=%3cBR%3eThis+area+is+currently+under+construction.%3cBR%3e%3cBR%3e&Selection=&Destination=BACK");

const std::string kUnrecognised = MessageLaunchScript(
    "/varnholt",
    "Title=Unrecognised+request&Text=%3cBR%3eUnable+to+recognise+the+request+made.%3cBR%3e%3cBR%3e&Selection=&Destination=BACK");

struct CDetailCase
{
    const char* Buffer;
    const char* Selection;
    const std::string& Expected;
};

const CDetailCase kDetailCases[] = {
    // Without scripting the form arrives as it was written, whatever the scope.
    {"VOID", "VOID", kNoScriptPage},
    {"Local", "VOID", kNoScriptPage},
    {"Global", "VOID", kNoScriptPage},
    // A local group gets the error whatever its name, which never shows.
    {"Local", "Administrators", kLocalGroupError},
    {"Local", "a\"b\\c<d>&e", kLocalGroupError},
    {"Local", "void", kLocalGroupError},
    {"Local", "", kLocalGroupError},
    {"Global", "Domain Admins", kUnderConstruction},
    {"Global", "Void", kUnderConstruction},
    // The scope is matched byte for byte.
    {"local", "Administrators", kUnrecognised},
    {"LOCAL", "Administrators", kUnrecognised},
    {"global", "Domain Admins", kUnrecognised},
    {"GLOBAL", "Domain Admins", kUnrecognised},
    {"Local ", "Administrators", kUnrecognised},
    {"Globals", "Domain Admins", kUnrecognised},
    {"", "Administrators", kUnrecognised},
    {"VOID", "Administrators", kUnrecognised},
};

TEST(GroupDetail, AnswersEachScopeWithItsFixedResponse)
{
    CAdminExtension extension;
    extension.SetDllName("/varnholt", "/varnholt");
    for (const CDetailCase& c : kDetailCases)
    {
        const PageResponse response = RunGet(
            extension, std::string("MfcISAPICommand=GroupDetail&Buffer=") +
                           UrlEncodeValue(c.Buffer) + "&Selection=" + UrlEncodeValue(c.Selection));
        EXPECT_EQ(response.Status, 200u) << c.Buffer << "/" << c.Selection;
        EXPECT_EQ(response.Body, c.Expected) << c.Buffer << "/" << c.Selection;
        // Only the full page has a content header; a launch script is bare.
        EXPECT_EQ(response.HeaderText,
                  &c.Expected == &kNoScriptPage ? "Content-Type: text/html\r\n" : "")
            << c.Buffer << "/" << c.Selection;
    }
}

TEST(GroupDetail, NeedsBothValues)
{
    CAdminExtension extension;
    EXPECT_EQ(RunGet(extension, "MfcISAPICommand=GroupDetail&Buffer=Local").Status, 400u);
    EXPECT_EQ(RunGet(extension, "MfcISAPICommand=GroupDetail&Selection=Users").Status, 400u);
    EXPECT_EQ(
        RunGet(extension, "MfcISAPICommand=groupdetail&Buffer=Local&Selection=Users").Body,
        MessageLaunchScript(
            "",
            "Title=Internal+Error&Text=%3cBR%3eAn+error+has+occured+getting+group+detail.%3cBR%3e%3cBR%3e&Selection=&Destination=GroupSelection"));
}
} // namespace
