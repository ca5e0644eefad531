// Marks what libvarnholt-netapi.so offers to the programs that load it.
//
// The library is built with hidden visibility, so everything it defines stays
// inside it unless its declaration carries VARNHOLT_NETAPI_API: the account
// API the module calls, and the installation of a backend, the thread's
// identity, the name rules and the code page conversions that the host, the
// backends and the tests use. A declaration without the macro belongs to the
// library alone. Every process that loads the library (Apache's included)
// sees its exports, and the dynamic linker binds a name to the first library
// that exports it: a helper left visible could stand in for another
// library's function of the same name, or be replaced by it.
// ExportedSymbols.txt beside this header lists the exports; a test compares
// the built library with it.
#pragma once

#define VARNHOLT_NETAPI_API __attribute__((visibility("default")))
