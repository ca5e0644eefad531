// Marks what libvarnholt-isapi.so offers to the programs that load it.
//
// The library is built with hidden visibility, so everything it defines stays
// inside it unless its declaration carries VARNHOLT_ISAPI_API: the thread's
// last error, which the host and the module must share. Every process that
// loads the library (Apache's included) sees its exports.
// ExportedSymbols.txt beside this header lists them; a test compares the
// built library with it.
#pragma once

#define VARNHOLT_ISAPI_API __attribute__((visibility("default")))
