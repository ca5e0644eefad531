// The script functions that keep the option boxes of the detail and creation
// forms apart: "must change password" excludes "cannot change" and "never
// expires".
#pragma once

#include <string_view>

inline constexpr std::string_view kOptionBoxScripts =
    "function MustChange()\r\n"
    "{\r\n"
    "\tif(document.MainForm.MustChangePass.checked)\r\n"
    "\t{\r\n"
    "\t\tif(document.MainForm.CannotChangePass.checked)\r\n"
    "\t\t\tdocument.MainForm.CannotChangePass.click();\r\n"
    "\t\tif(document.MainForm.NeverExpires.checked)\r\n"
    "\t\t\tdocument.MainForm.NeverExpires.click();\r\n"
    "\t}\r\n"
    "}\r\n"
    "function CannotChange()\r\n"
    "{\r\n"
    "\tif(document.MainForm.CannotChangePass.checked)\r\n"
    "\t{\r\n"
    "\t\tif(document.MainForm.MustChangePass.checked)\r\n"
    "\t\t\tdocument.MainForm.MustChangePass.click();\r\n"
    "\t}\r\n"
    "}\r\n"
    "function NeverExpire()\r\n"
    "{\r\n"
    "\tif(document.MainForm.NeverExpires.checked)\r\n"
    "\t{\r\n"
    "\t\tif(document.MainForm.MustChangePass.checked)\r\n"
    "\t\t\tdocument.MainForm.MustChangePass.click();\r\n"
    "\t}\r\n"
    "}\r\n";
