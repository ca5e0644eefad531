// The built varnholt.so as a web server sees it: loaded, called through its
// three exports, unloaded and loaded again.
#include "tests/support/FakeRequest.h"

#include <cstdio>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace
{
// Holds the library loaded for its own lifetime. RTLD_NOW resolves all functions at once, so a
// missing one fails the load and not a later call, and RTLD_LOCAL keeps the module's symbols from
// serving other libraries.
struct Module
{
    explicit Module(const char* path) : handle(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
    ~Module()
    {
        if (handle != nullptr)
            dlclose(handle);
    }
    // The cast is unchecked: T must be the exact pointer type of the export. An unknown name
    // yields null.
    template <typename T> T Find(const char* name)
    {
        return reinterpret_cast<T>(dlsym(handle, name));
    }
    void* handle;
};

// Returns the body by value, since the request that recorded it ends with this function.
std::string Request(Module& module, const std::string& query)
{
    auto proc = module.Find<PFN_HTTPEXTENSIONPROC>("HttpExtensionProc");
    FakeRequest request("GET", query);
    proc(&request.Block());
    return request.Body();
}

// The dialog's script contains the extension path, which makes this request a way to look at the
// module's state from outside.
const std::string kDialog =
    "MfcISAPICommand=MakeDialog&Title=t&Text=x&Selection=s&Destination=Next";

TEST(ModuleLoad, ExportsExactlyTheThreeEntryPoints)
{
    const std::string command = std::string("nm -D --defined-only ") + VARNHOLT_MODULE_PATH;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_TRUE(pipe);
    std::string symbols;
    char line[512];
    while (fgets(line, sizeof line, pipe.get()) != nullptr)
    {
        std::string text(line);
        // Each line of nm ends in the symbol name, so the text after the last blank is the name
        // with its line break.
        symbols += text.substr(text.rfind(' ') + 1);
    }
    // nm sorts by name, hence the alphabetical order. Any further exported symbol fails the
    // comparison.
    EXPECT_EQ(symbols, "GetExtensionVersion\nHttpExtensionProc\nTerminateExtension\n");
}

TEST(ModuleLoad, ReloadingStartsFromAFreshState)
{
    // The module is unloaded at the end of each round, so the second round would find "/varnholt"
    // in its first dialog if state outlived the unloading.
    for (int round = 0; round < 2; ++round)
    {
        Module module(VARNHOLT_MODULE_PATH);
        ASSERT_NE(module.handle, nullptr) << dlerror();
        HSE_VERSION_INFO version{};
        ASSERT_TRUE(module.Find<PFN_GETEXTENSIONVERSION>("GetExtensionVersion")(&version));
        EXPECT_STREQ(version.lpszExtensionDesc, "Argument Parser");

        // Freshly loaded, the extension path is empty.
        EXPECT_NE(Request(module, kDialog).find("\tthis.open('?MfcISAPICommand=Next"),
                  std::string::npos);
        Request(module, "MfcISAPICommand=Display&DllName=/varnholt");
        EXPECT_NE(Request(module, kDialog).find("\tthis.open('/varnholt?MfcISAPICommand=Next"),
                  std::string::npos);

        // Called while the library is still loaded; the destructor of module closes it afterwards.
        EXPECT_TRUE(
            module.Find<PFN_TERMINATEEXTENSION>("TerminateExtension")(HSE_TERM_MUST_UNLOAD));
    }
}
} // namespace
