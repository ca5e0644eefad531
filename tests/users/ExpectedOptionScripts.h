// The script functions that the detail and creation forms both carry, as the
// tests expect them byte for byte.
#pragma once

inline constexpr const char* kExpectedOptionScripts =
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
