// The fixed parts of the responses that the group commands write.
#pragma once

#include <string>

// The launch script of a message pop-up; values is the pop-up URL's query
// after "MakeDialog&", already encoded.
inline std::string MessageLaunchScript(const std::string& dllName, const std::string& values)
{
    return "<SCRIPT>\r\n"
           "var top = 200;\r\n"
           "var left = 200;\r\n"
           "this.name='Iamtheparentwindow';\r\n"
           "var child = this.open('" +
           dllName + "?MfcISAPICommand=MakeDialog&" + values +
           "','confirmdialog', 'directories=0,location=0,menubar=0,width=400,height=150,top=' + top + ',left=' + left);\r\n"
           "</SCRIPT>\r\n";
}
