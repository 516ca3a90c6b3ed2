#pragma once
// The serve rows of the net benchmark: quelvo-cli serve's handler on its HTTP server for a
// cached room, against a bare Winsock server that answers a fixed 302, measured in the
// same run (rates at 8 and 64 clients); players answered while 1,000 clients drip-feed
// requests; what idle connections cost; resident memory before and after a burst.
namespace quelvo::bench {

// Prints lines beginning "serve"; false when an answer was wrong.
bool RunServeBench(int requests);

}  // namespace quelvo::bench
