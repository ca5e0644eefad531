// The extension object's life and the three exports, in the static library.
#include "admin/AdminExtension.h"
#include "tests/support/FakeRequest.h"

#include <cstring>
#include <gtest/gtest.h>

// Declared by hand with C linkage, so that the linker binds these names to the functions in the
// static library and not to those of a loaded module.
extern "C" BOOL GetExtensionVersion(HSE_VERSION_INFO* version);
extern "C" DWORD HttpExtensionProc(EXTENSION_CONTROL_BLOCK* ecb);
extern "C" BOOL TerminateExtension(DWORD flags);

namespace
{
// Needs a process in which no extension object is alive at this moment, which is why the other
// tests keep theirs in local scope.
TEST(Lifecycle, WithoutTheObjectTheExportsAnswerAlone)
{
    ASSERT_EQ(CServerBase::Current, nullptr);
    HSE_VERSION_INFO version{};
    // An arbitrary mark: if it is still there afterwards, the failed call has not written to the
    // structure.
    version.dwExtensionVersion = 77;
    EXPECT_FALSE(GetExtensionVersion(&version));
    EXPECT_EQ(version.dwExtensionVersion, 77u);
    FakeRequest request("GET", "MfcISAPICommand=Display&DllName=/x");
    EXPECT_EQ(HttpExtensionProc(&request.Block()), HSE_STATUS_ERROR);
    // The status is set although no header is sent, as there is no object to produce a page.
    EXPECT_EQ(request.Block().dwHttpStatusCode, 500u);
    EXPECT_EQ(request.HeaderCalls, 0);
    EXPECT_TRUE(TerminateExtension(HSE_TERM_MUST_UNLOAD));
}

TEST(Lifecycle, TheObjectRegistersItselfAndStartsEmpty)
{
    {
        CAdminExtension extension;
        EXPECT_EQ(CServerBase::Current, &extension);
        EXPECT_EQ(extension.GetDllName(), "");
        EXPECT_EQ(extension.CreateSubmitCount.load(), 0);

        HSE_VERSION_INFO version;
        // Filling the structure with a letter makes a field left unset, or a description without
        // its terminating zero, visible.
        std::memset(&version, 'x', sizeof version);
        EXPECT_TRUE(GetExtensionVersion(&version));
        EXPECT_EQ(version.dwExtensionVersion, 0x00040000u);
        EXPECT_STREQ(version.lpszExtensionDesc, "Argument Parser");

        EXPECT_TRUE(TerminateExtension(HSE_TERM_ADVISORY_UNLOAD));
        EXPECT_TRUE(TerminateExtension(HSE_TERM_MUST_UNLOAD));
        // Still present: a late request gets a full answer.
        FakeRequest request("GET", "MfcISAPICommand=Display&DllName=/x");
        EXPECT_EQ(HttpExtensionProc(&request.Block()), HSE_STATUS_SUCCESS);
        EXPECT_EQ(request.StatusLine, "200 OK");
    }
    // The destructor must clear the pointer, or the exports would go on using a dead object.
    EXPECT_EQ(CServerBase::Current, nullptr);
}
} // namespace
