// Pages of the real module, varnholt.so, as a browser receives them through
// any host that mounts it at /varnholt.
#pragma once

#include <string>

namespace varnholt::host::test
{

// Tests compare this with the whole reply body, byte for byte, so the CRLF line ends, the tabs,
// the quote style and the missing line break after the last tag all matter; tidying the markup
// here breaks the comparison.
inline const std::string kMainMenu =
    "<html>\r\n<head>\r\n<title>NT Varnholt main selection</title>\r\n</head>\r\n<body>\r\n"
    "<CENTER>\r\n"
    "<P><FONT SIZE=+1>Please choose from the following:</FONT></P>\r\n"
    "<P>\r\n"
    "<TABLE CELLPADDING='1' COLS=1 WIDTH='100%'>\r\n"
    "<TR>\r\n"
    "\t<FORM NAME='MainForm' METHOD='GET' ACTION='/varnholt'>\r\n"
    "\t<INPUT TYPE='HIDDEN' NAME='MfcISAPICommand' VALUE='UserSelection'></INPUT>\r\n"
    "\t<TD ALIGN='CENTER'><INPUT TYPE='SUBMIT' WIDTH='150%' VALUE=' User Admin '></INPUT></TD>\r\n"
    "\t</FORM>\r\n"
    "</TR>\r\n"
    "<TR>\r\n"
    "\t<FORM NAME='MainForm' METHOD='GET' ACTION='/varnholt'>\r\n"
    "\t<INPUT TYPE='HIDDEN' NAME='MfcISAPICommand' VALUE='GroupSelection'></INPUT>\r\n"
    "\t<TD ALIGN='CENTER'><INPUT TYPE='SUBMIT' WIDTH='150%' VALUE='Group Admin'></INPUT></TD>\r\n"
    "\t</FORM>\r\n"
    "</TR>\r\n"
    "</TABLE>\r\n"
    "</P>\r\n"
    "</CENTER>\r\n"
    "</body></html>";

// Expected with status 501 when /varnholt is asked without a query. The gap between the b tags
// stays empty in that reply.
inline const std::string kNotImplemented =
    "<HEAD><TITLE>HTTP Error 501</TITLE></HEAD><BODY><H1>NOT IMPLEMENTED</H1>The server is "
    "unable to perform the method <b></b> at this time.</BODY>\r\n</body></html>";

// The slash stays encoded as %2F because the root's Location header is compared with this exact
// text.
inline const std::string kMenuTarget = "/varnholt?MfcISAPICommand=Display&DllName=%2Fvarnholt";

} // namespace varnholt::host::test
