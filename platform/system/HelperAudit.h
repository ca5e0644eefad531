// The account helper's own record of the writes it made or refused, to the
// system log (facility authpriv, tag varnholt-helper): the HTTP process
// writes the audit log, but one that has been taken over could leave out
// what it did; the helper, which does the writes, cannot be made to.
//
//   actor="ann" command=set-user target="bob" result=0
//
// The names are the caller's text: a quote, a backslash and every 16-bit
// unit outside printable ASCII are escaped (\" \\ \uXXXX), so that no name
// can end a field or a line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

std::string HelperAuditLine(std::u16string_view actor, std::string_view command,
                            std::u16string_view target, std::uint32_t result);

// Sends the line as one datagram to the system log's socket ("" for none);
// never blocks: a full socket loses the line.
void SendHelperAudit(const std::string& socketPath, const std::string& line);
