// `varnholt user|group|import|export ...`: the accounts and groups of the
// embedded database or a Samba domain from the command line.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace varnholt::host
{

// args are the words after the program name, beginning with the family.
// Returns the exit code (ResultSentences.h: EAccountExit).
int RunAccountCommand(const std::vector<std::string>& args, std::istream& input, std::ostream& out,
                      std::ostream& err);

// The account commands' part of `varnholt --help`.
std::string AccountUsageText();

} // namespace varnholt::host
