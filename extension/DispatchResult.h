#pragma once

// The outcome of finding and calling a command. 1 and 5 are not used.
enum DispatchResult : int
{
    DispatchOk = 0,           // the handler was called and returned
    DispatchWrongCount = 2,   // a required value missing, or text left over
    DispatchNoCommand = 3,    // no command named, or not in the table
    DispatchException = 4,    // an exception left the handler
    DispatchBadListQuote = 6, // a faulty parameter-list text: quote or "="
    DispatchEmptyList = 7,    // a faulty parameter-list text: empty
    DispatchBadPair = 8,      // a pair that binds to no parameter, or twice; a zero byte
    DispatchWrongMethod = 9,  // a command taken by POST only, sent otherwise
};

// The HTTP status a failed dispatch is answered with.
unsigned StatusForDispatchResult(DispatchResult result);
